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
    while (elapsed.nsecsElapsed() <= limitNs) {
        const qint64 remainingNs = limitNs - elapsed.nsecsElapsed();
        deadline.start(int(remainingNs / 1'000'000) + 1);
        loop.exec();
    }
}

qint64 QtClock::nowMs() const { return started_.elapsed(); }

QDate QtClock::today() const { return QDate::currentDate(); }

} // namespace drivelink
