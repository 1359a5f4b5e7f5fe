/*
 * Starts kr7040-sim and opens its pseudo-terminal through the link at 38400 baud with a gap
 * between frames that the caller chooses. LineRig::start stops at the first step that fails and
 * keeps that step's reason.
 */
#include "LineRig.h"

namespace e2e {

namespace {
constexpr int kBaud = 38400;
} // namespace

bool openSimulatorLine(const SimProcess& sim, drivelink::Link& link, int interFrameDelayMs, QString* error)
{
    QString reason;
    if (!link.openPort(sim.devicePath(), kBaud, &reason)) {
        *error = QStringLiteral("%1: %2").arg(sim.devicePath(), reason);
        return false;
    }
    // The integer division 38400 / 1000 gives 38, the kilobaud figure the link is given.
    link.setKiloBaud(kBaud / 1000);
    link.setInterFrameDelayMs(interFrameDelayMs);
    return true;
}

bool LineRig::start(const QStringList& simArguments, int interFrameDelayMs)
{
    if (!sim.start(simArguments)) {
        errorText_ = sim.errorText();
        return false;
    }
    return openSimulatorLine(sim, link, interFrameDelayMs, &errorText_);
}

} // namespace e2e
