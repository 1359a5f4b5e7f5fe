// Linked into a program for the start-up benchmark: at the first exposure of
// one of its windows, once that exposure has been painted, it prints the
// steady clock in nanoseconds and ends the program. Nothing else changes: the
// program's own main() runs as it always does.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

class FirstExposeProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done_ || event->type() != QEvent::Expose)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            return false;
        // A widget window paints and flushes inside its expose handler, so let
        // it handle the event first: the time taken is that of the first paint.
        watched->event(event);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(stdout);
        done_ = true;
        // exit(), not quit(): quit() would close the windows, which may ask first.
        QCoreApplication::exit(0);
        return true;
    }

private:
    bool done_ = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstExposeProbe(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
