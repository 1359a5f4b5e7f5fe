#pragma once

#include "link/Clock.h"

#include <QDate>
#include <QList>

#include <functional>

namespace testing_support {

// Virtual time: a wait returns at once after moving the clock forward, so a
// silent drive's eleven waits of 120 ms cost nothing and can be counted.
// Each wait still processes posted Qt events, and a test can hook a wait to
// click or type "while the drive is waited for".
class VirtualClock final : public drivelink::Clock {
public:
    void waitMs(int ms) override;
    qint64 nowMs() const override { return now_; }
    QDate today() const override { return today_; }

    void setToday(QDate date) { today_ = date; }
    void advance(qint64 ms) { now_ += ms; }

    // Every wait's length, in order.
    const QList<int>& waits() const { return waits_; }
    void clearWaits() { waits_.clear(); }
    // Waits of exactly ms (e.g. the 11 waits of 120 ms of a silent drive).
    int waitsOf(int ms) const { return int(waits_.count(ms)); }

    // Runs during every wait (after the clock moved), with the wait's length.
    // Return false to remove the hook.
    void onWait(std::function<bool(int ms)> hook) { hooks_.append(std::move(hook)); }
    // Runs once, during the n-th wait from now of length ms (n counts from 1).
    void duringWait(int ms, int n, std::function<void()> action);

private:
    qint64 now_ = 0;
    QDate today_{2026, 12, 17};
    QList<int> waits_;
    QList<std::function<bool(int)>> hooks_;
    bool inHooks_ = false;
};

} // namespace testing_support
