#pragma once

#include "link/StatusTexts.h"

#include <QString>

namespace drivelink {

// Panel 2 of the main window's status bar, where exchanges report "Wait..." and "Ready...".
class StatusPanel {
public:
    virtual ~StatusPanel() = default;
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;
    // A file the program has just written (an export, a report, a backup):
    // said beside panel 2, since a save that succeeds shows no box.
    virtual void showFileWritten(const QString& path) { (void)path; }
};

} // namespace drivelink
