#pragma once

#include "MessageBoxes.h"

#include "driveconfig/SafetyBackups.h"
#include "link/Link.h"

#include <QDir>
#include <QString>

#include <optional>

// The automatic backup before a change that overwrites much of the drive's
// configuration, as the program presents it: made without a word when it
// works; when it cannot be made, the technician decides whether to go on.
// Header-only, for the windows and commands that link driveconfig.
namespace ui {

// Whether to go on without the backup that failed (outcome); No is the default.
inline bool goOnWithoutBackup(drivelink::MessageBoxes& boxes, const driveconfig::BackupOutcome& outcome,
                              const QString& title)
{
    const QString question = QStringLiteral("The drive's configuration could not be saved before the change: %1.\n\n"
                                            "Go on without a backup?")
                                 .arg(outcome.error);
    return boxes.show({question, title, drivelink::BoxIcon::Warning, drivelink::BoxButtons::YesNo,
                       drivelink::BoxAnswer::No, {}})
           == drivelink::BoxAnswer::Yes;
}

// "Saving a backup: register 3 of 20", the progress a backup shows.
inline QString backupProgressText(int current, int total)
{
    return QStringLiteral("Saving a backup: register %1 of %2").arg(current).arg(total);
}

// The backup's path (empty when the technician went on without one), or
// nothing when the change must not go ahead. progress follows the reads.
inline std::optional<QString> backUpBeforeChange(drivelink::Link& link, drivelink::MessageBoxes& boxes,
                                                 const QString& change, const QString& title,
                                                 const driveconfig::ReadProgress& progress = {})
{
    const driveconfig::BackupOutcome outcome =
        driveconfig::backUpDrive(link, change, driveconfig::backupFolder(), progress);
    if (outcome)
        return outcome.path;
    if (!link.lineIsLost() && goOnWithoutBackup(boxes, outcome, title))
        return QString();
    return std::nullopt;
}

// The line under the message after the change.
inline QString backupNote(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("No backup was made of the configuration before the change.")
                          : QStringLiteral("The configuration the drive held before is saved in %1")
                                .arg(QDir::toNativeSeparators(path));
}

} // namespace ui
