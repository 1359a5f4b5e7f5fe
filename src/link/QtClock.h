#pragma once

#include "Clock.h"

#include <QElapsedTimer>

namespace drivelink {

// The production clock: a wait sleeps in a nested event loop until the next
// event or the deadline, so timers, repaints and clicks keep running and the
// CPU stays idle.
class QtClock final : public Clock {
public:
    QtClock();
    void waitMs(int ms) override;
    qint64 nowMs() const override;
    QDate today() const override;

private:
    QElapsedTimer started_;
};

} // namespace drivelink
