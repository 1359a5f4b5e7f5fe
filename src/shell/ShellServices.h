#pragma once

#include "ui/ToolContext.h"

#include <QString>

#include <array>

namespace shell {

// The progress window ("frmWaitingMessage") as the commands see it.
class WaitingMessage {
public:
    virtual ~WaitingMessage() = default;
    virtual void ShowWaitingMessage(const QString& caption) = 0;
    virtual void HideWaitingMessage() = 0;
};

// The application-wide mouse pointer (hourglass while a command works).
class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    virtual void setBusy(bool busy) = 0;
};

// Factory configuration: 21 values in the order Reset writes them; entry 2 is
// the output current in amperes and entry 19 the winding resistance in ohms,
// both sent times 1024.
using DriveParameterTable = std::array<float, 21>;

// What the main window hands to its commands. Everything outlives the commands.
struct ShellServices {
    ui::ToolContext tools;
    ui::UrlOpener& urls;
    WaitingMessage& waiting;
    BusyPointer& pointer;
    const DriveParameterTable& DriveParameters;
    // Configurations keeps its copy of register 255 from one opening to the next.
    double& InputConfigWord;
};

} // namespace shell
