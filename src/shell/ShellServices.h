#pragma once

#include "drive/Registers.h"
#include "ui/ToolContext.h"

#include <QString>

namespace shell {

// The progress window ("frmWaitingMessage") as the commands see it.
class WaitingMessage {
public:
    virtual ~WaitingMessage() = default;
    virtual void showWaitingMessage(const QString& caption) = 0;
    virtual void hideWaitingMessage() = 0;
};

// The application-wide mouse pointer (hourglass while a command works).
class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    virtual void setBusy(bool busy) = 0;
};

// The factory configuration Reset writes: 21 registers with their values in
// drive units, in the order they are written.
using DriveParameterTable = drivelink::reg::FactoryTable;

// What the main window hands to its commands. Everything outlives the commands.
struct ShellServices {
    ui::ToolContext tools;
    ui::UrlOpener& urls;
    WaitingMessage& waiting;
    BusyPointer& pointer;
    const DriveParameterTable& driveParameters;
    // Configurations keeps its copy of register 255 from one opening to the next.
    quint16& inputConfigWord;
};

} // namespace shell
