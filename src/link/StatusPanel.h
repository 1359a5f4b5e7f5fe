#pragma once

#include <QString>

namespace drivelink {

// What the status panel shows while a drive command runs, and after it.
inline const QString kStatusWait = QStringLiteral("Wait...");
inline const QString kStatusReady = QStringLiteral("Ready...");
// After the line to the drive was lost, in place of a "Wait..." that would never end.
inline const QString kStatusLineLost = QStringLiteral("Line lost");

// Panel 2 of the main window's status bar, where exchanges report "Wait..." and "Ready...".
class StatusPanel {
public:
    virtual ~StatusPanel() = default;
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;
};

} // namespace drivelink
