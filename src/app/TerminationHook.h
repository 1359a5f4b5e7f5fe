#pragma once

#include "termination/StopRequest.h"
#include "termination/TerminationSignals.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace app {

// Logging out sends SIGTERM (a closed terminal SIGHUP, Ctrl+C SIGINT): the
// program does first what Stop does for a running tuning search, so the
// drive gets its own gains back, then quits with 128 + the signal. A second
// signal while the gains are written back is refused with a line on stderr.
class TerminationHook : public QObject {
public:
    explicit TerminationHook(std::unique_ptr<termination::TerminationSignals> signalSource);

    // Stop every running search, then quit once none runs.
    void stopThenQuit(int signalNumber);

private:
    void quitWhenNoSearchRuns();

    std::unique_ptr<termination::TerminationSignals> signalSource_;
    termination::StopRequest stop_;
    QTimer searchesEnded_;
};

} // namespace app
