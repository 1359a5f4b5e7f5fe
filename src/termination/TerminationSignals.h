#pragma once

#include <functional>
#include <memory>

// The seam between the operating system's requests to stop (SIGINT from
// Ctrl+C, SIGTERM from a kill or logging out, SIGHUP from a closed terminal)
// and a program that must first put the drive back. A signal never touches
// the drive from inside its handler: it becomes a call on the Qt event loop,
// which runs during every wait for the drive, so the exchange in flight ends
// first and the program decides between exchanges.
namespace termination {

class TerminationSignals {
public:
    virtual ~TerminationSignals() = default;
    // From now on each SIGINT, SIGTERM or SIGHUP calls received with its
    // number from the event loop, instead of ending the program. False when
    // they could not be caught (the program then ends on them as before).
    virtual bool listen(std::function<void(int signalNumber)> received) = 0;
};

// The platform's own: on POSIX a self-pipe written by the handler and read by
// a QSocketNotifier. Only one may listen at a time; destroying it gives the
// signals their default action back.
std::unique_ptr<TerminationSignals> platformTerminationSignals();

// "SIGINT", "SIGTERM", "SIGHUP"; "signal 12" for any other.
const char* signalName(int signalNumber);

} // namespace termination
