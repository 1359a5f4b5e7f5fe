/*
 * Tracks which tool window is open and whether a main command runs, and defers work until the
 * session is free. runMainCommand sets the flag around one command and afterwards hands the
 * callbacks queued meanwhile on to whenLineFree on a later turn of the event loop. CloseDeferral
 * uses the same queues to retry closing a window that was asked to close while the session was
 * busy.
 */
#include "Session.h"

#include <QTimer>
#include <QWidget>

#include <utility>

namespace ui {

Session::Session(drivelink::Link& link, QObject* parent) : QObject(parent), link_(link) {}

void Session::setOpenWindow(ToolWindow window)
{
    // Setting the same window again emits nothing.
    if (openWindow_ == window)
        return;
    openWindow_ = window;
    emit openWindowChanged(window);
}

void Session::runToolWindow(ToolWindow window, const std::function<void()>& run)
{
    // The previous window is restored afterwards, so a tool window run from inside another leaves
    // the outer one open again.
    const ToolWindow before = openWindow_;
    setOpenWindow(window);
    run();
    setOpenWindow(before);
}

bool Session::runMainCommand(const std::function<void()>& command)
{
    // Every wait services the event loop, so a click can arrive while another
    // command is talking to the drive; such a click is refused.
    if (busy())
        return false;
    mainCommandRunning_ = true;
    emit busyChanged(true);
    command();
    mainCommandRunning_ = false;
    // Emits busy() rather than false, so listeners get whatever busy() reports once the flag is
    // cleared.
    emit busyChanged(busy());
    if (!afterMainCommand_.empty()) {
        // Queued, so that the command's caller has unwound first.
        QTimer::singleShot(0, this, [this] {
            // The list is swapped out before the loop, so callbacks queued while these run land in
            // a fresh list, not the one being walked.
            auto waiting = std::exchange(afterMainCommand_, {});
            for (auto& fn : waiting)
                whenNotBusy(std::move(fn));
        });
    }
    return true;
}

void Session::whenNotBusy(std::function<void()> fn)
{
    // Only a running main command queues here; otherwise the callback goes to whenLineFree.
    if (mainCommandRunning_)
        afterMainCommand_.push_back(std::move(fn));
    else
        whenLineFree(std::move(fn));
}

CloseDeferral::CloseDeferral(QWidget& window, Session& session, Until until)
    : window_(&window), session_(session), until_(until)
{
}

bool CloseDeferral::waiting() const
{
    return until_ == Until::LineFree ? session_.commandHoldsLine() : session_.busy();
}

bool CloseDeferral::deferIfBusy()
{
    // While a retry is already queued, further close attempts are refused without queuing another.
    if (pending_)
        return true;
    if (!waiting())
        return false;
    pending_ = true;
    auto retry = [this, window = window_] {
        if (!window)
            return;
        // pending_ is cleared before close, so if the session is busy again the close can be
        // deferred afresh.
        pending_ = false;
        window->close();
    };
    if (until_ == Until::LineFree)
        session_.whenLineFree(retry);
    else
        session_.whenNotBusy(retry);
    return true;
}

} // namespace ui
