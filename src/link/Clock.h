#pragma once

#include <QDate>
#include <QtGlobal>

namespace drivelink {

// Time seam. Production sleeps in the event loop; tests use a virtual clock so
// that a silent drive's eleven waits cost no real time.
class Clock {
public:
    virtual ~Clock() = default;

    // Returns once more than ms milliseconds have passed, servicing window events
    // (timers, repaints, clicks) all the while without spinning the CPU.
    virtual void waitMs(int ms) = 0;
    virtual qint64 nowMs() const = 0;
    virtual QDate today() const = 0;
};

} // namespace drivelink
