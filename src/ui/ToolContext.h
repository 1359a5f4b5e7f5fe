#pragma once

#include "link/Clock.h"
#include "link/Link.h"
#include "ui/MessageBoxes.h"
#include "ui/StatusPanel.h"
#include "ui/Session.h"

#include <QString>

#include <functional>

class QWidget;

namespace ui {

// The lamp in the status panel (panel 2): a bitmap beside the executable.
class StatusLamp {
public:
    virtual ~StatusLamp() = default;
    // fileName as the window names it, e.g. "lamp01.bmp" or "Lamp02.bmp"; a
    // missing or unreadable bitmap leaves the panel's picture as it was.
    virtual void showLamp(const QString& fileName) = 0;
};

// Opening a URL with the user's default program (QDesktopServices in production).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no program could be started for it (no browser at all).
    virtual bool open(const QString& url) = 0;
};

// What every tool window is handed by the main window. All references outlive
// the windows.
struct ToolContext {
    drivelink::Link& link;
    drivelink::MessageBoxes& boxes;
    drivelink::StatusPanel& status;
    StatusLamp& lamp;
    Session& session;
    drivelink::Clock& clock;
    // Communication > Line Settings… shown over the tool window (which blocks
    // the main window's menu), for a window whose reads failed; none in a
    // context without a main window.
    std::function<void(QWidget* over)> lineSettings = {};
};

} // namespace ui
