#pragma once

#include "SimProcess.h"
#include "app/Program.h"
#include "support/LinkFakes.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {

// The program joined as main() joins it, with COM1 on kr7040-sim's
// pseudo-terminal: for the end-to-end tests of the main window (with
// recording boxes) and the documentation's pictures (with the real ones).
class ProgramRig {
public:
    ProgramRig(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls);

    // Starts the simulator with these arguments, then the program with COM1 on
    // the simulator's line and the other entries of ports, the main window
    // shown. False, with errorText(), when the simulator did not start.
    bool start(const QStringList& simArguments = {}, drivelink::PortMap ports = {});
    // The program alone, its entries from ports, the main window shown; the
    // simulator is the test's to start, or not.
    void startWithoutSimulator(drivelink::PortCatalog ports);
    // Opens COM1 as the first Connect leaves it (38 kBd, 120 ms between
    // frames, the tuning controls on), without the dialog.
    bool connectDirectly();
    QString errorText() const { return errorText_; }

    SimProcess sim;
    // The program's pieces, once start() has made them.
    drivelink::QtClock& clock() const { return program_->clock; }
    drivelink::DevicePort& port() const { return program_->port; }
    drivelink::Link& link() const { return program_->link; }
    shell::MainWindow& window() const { return program_->window; }
    // What the link has reported since the program started.
    const testing_support::LinkEvents& events() const { return *events_; }

private:
    drivelink::MessageBoxes& boxes_;
    ui::UrlOpener& urls_;
    std::unique_ptr<app::Program> program_;
    std::unique_ptr<testing_support::LinkEvents> events_;
    QString errorText_;
};

} // namespace e2e
