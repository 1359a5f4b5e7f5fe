#include "QtClock.h"

#include <QEventLoop>
#include <QTimer>

namespace drivelink {

QtClock::QtClock() { started_.start(); }

void QtClock::waitMs(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limitNs = qint64(ms) * 1'000'000;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // "More than ms milliseconds": the loop ends only once the deadline has
    // strictly passed. A precise timer may wake a hair early, hence the loop.
    // The time left is read once per turn: read twice, a busy machine could
    // pass the deadline between the two reads and ask for a negative timer,
    // which Qt refuses, leaving the loop with nothing to end it.
    for (;;) {
        const qint64 remainingNs = limitNs - elapsed.nsecsElapsed();
        if (remainingNs < 0)
            return;
        deadline.start(int(remainingNs / 1'000'000) + 1);
        loop.exec();
    }
}

qint64 QtClock::nowMs() const { return started_.elapsed(); }

QDate QtClock::today() const { return QDate::currentDate(); }

} // namespace drivelink
