#pragma once

#include <QString>

namespace drivelink {

// What the link reports for panel 2 while a drive command runs, and after it.
inline const QString kStatusWait = QStringLiteral("Wait...");
inline const QString kStatusReady = QStringLiteral("Ready...");
// After the line to the drive was lost, in place of a "Wait..." that would never end.
inline const QString kStatusLineLost = QStringLiteral("Line lost");

} // namespace drivelink
