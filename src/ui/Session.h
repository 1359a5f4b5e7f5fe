#pragma once

#include "link/Link.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QWidget;

namespace ui {

// The tool windows the main window opens, one at a time.
enum class ToolWindow { None, CurrentLoop, Configurations, ErrorLog };

// The one owner of what the whole session is busy with: which tool window is
// open, and whether a command holds the line (a window's drive command, which
// holds the link's lease, or a command of the main window's menus, which may
// open a tool window and so lasts as long as that window).
class Session final : public QObject {
    Q_OBJECT
public:
    explicit Session(drivelink::Link& link, QObject* parent = nullptr);

    drivelink::Link& link() { return link_; }

    // --- the open tool window -------------------------------------------------
    ToolWindow openWindow() const { return openWindow_; }
    bool toolWindowOpen() const { return openWindow_ != ToolWindow::None; }
    // Runs a tool window from its load to its close with openWindow() naming it;
    // the only place that sets and clears it.
    void runToolWindow(ToolWindow window, const std::function<void()>& run);

    // --- commands ---------------------------------------------------------------
    // A drive command of a window holds the link's lease.
    bool commandHoldsLine() const { return link_.commandRunning(); }
    // The line is held, or a main-window command (and any window it opened) runs.
    bool busy() const { return mainCommandRunning_ || commandHoldsLine(); }
    // A main-window command (and any window it opened) runs.
    bool mainCommandRunning() const { return mainCommandRunning_; }
    // Runs a main-window command unless the session is busy; false when refused.
    bool runMainCommand(const std::function<void()>& command);
    // Runs fn once the line is free (at once when it is).
    void whenLineFree(std::function<void()> fn) { link_.whenIdle(std::move(fn)); }
    // Runs fn once the session is not busy: after the main-window command and
    // then after any drive command.
    void whenNotBusy(std::function<void()> fn);

    // The Current Loop window's state the response plot reads.
    bool linkIdle() const { return link_.linkIdle(); }

signals:
    void openWindowChanged(ui::ToolWindow window);
    void busyChanged(bool busy);

private:
    void setOpenWindow(ToolWindow window);

    drivelink::Link& link_;
    ToolWindow openWindow_ = ToolWindow::None;
    bool mainCommandRunning_ = false;
    std::deque<std::function<void()>> afterMainCommand_;
};

// Closing a window is never refused for a running command, but it must not cut
// into one: a close request that comes while the command runs is kept, and the
// window is asked to close again once the command has ended, under its own rule.
class CloseDeferral {
public:
    // Until which end a close waits: the window's own drive command, or (the
    // main window) anything the session is busy with.
    enum class Until { LineFree, NotBusy };

    CloseDeferral(QWidget& window, Session& session, Until until = Until::LineFree);

    // True when the close must wait; one close is then queued for later.
    bool deferIfBusy();
    bool pending() const { return pending_; }

private:
    bool waiting() const;

    QPointer<QWidget> window_;
    Session& session_;
    Until until_;
    bool pending_ = false;
};

} // namespace ui
