/*
 * Builds the whole program against kr7040-sim. start() first runs the simulator, so that its
 * device path exists, and then builds the program with COM1 mapped to that path. A LinkEvents
 * recorder is attached to the new program's link. connectDirectly() then opens that line the way a
 * first Connect would, without the dialog.
 */
#include "ProgramRig.h"

#include "LineRig.h"

#include <utility>

namespace e2e {

namespace {
// As after the first Connect at 38400 baud.
constexpr int kProgramInterFrameDelayMs = 120;
} // namespace

ProgramRig::ProgramRig(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls) : boxes_(boxes), urls_(urls) {}

bool ProgramRig::start(const QStringList& simArguments, drivelink::PortMap ports)
{
    if (!sim.start(simArguments)) {
        errorText_ = sim.errorText();
        return false;
    }
    // Only COM1's entry is pointed at the simulator; the caller's other entries stay as given.
    ports.setExplicit(1, sim.devicePath());
    startWithoutSimulator(std::move(ports));
    return true;
}

void ProgramRig::startWithoutSimulator(drivelink::PortCatalog ports)
{
    // The old recorder watches the old program's link, so it goes first; replacing program_ on the
    // next line destroys that link.
    events_.reset();
    program_ = std::make_unique<app::Program>(boxes_, urls_, std::move(ports));
    events_ = std::make_unique<testing_support::LinkEvents>(program_->link);
    program_->window.show();
}

bool ProgramRig::connectDirectly()
{
    if (!openSimulatorLine(sim, link(), kProgramInterFrameDelayMs, &errorText_))
        return false;
    window().enableControlsForTuning();
    return true;
}

} // namespace e2e
