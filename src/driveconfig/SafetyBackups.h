#pragma once

#include "ConfigFile.h"
#include "DriveTransfers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace drivelink {
class Link;
}

// The configuration the drive held before a change that overwrites much of
// it (Reset, Load, Apply of suggested gains, axivane-cli reset and restore),
// saved by itself as a configuration file in the user's data folder, so a
// technician can go back to it with Load or restore. The newest 20 by the
// time inside them are kept, the one just made always among them.
namespace driveconfig {

constexpr int kKeptBackups = 20;

// "backups" in the program's data folder (the program's
// QStandardPaths::AppDataLocation, ~/.local/share/axivane, for the tool too;
// tests give each run a folder of its own through XDG_DATA_HOME).
QString backupFolder();

struct BackupOutcome {
    QString path;       // the file written
    QString error;      // empty when written; else why not, in one line
    bool driveUnread = false;  // the drive did not answer (the link has said so)
    explicit operator bool() const { return error.isEmpty() && !driveUnread; }
};

// "2026-12-17_19-20-05-123Z_before-reset.json": UTC to the millisecond, so
// two backups in one second do not collide. A name already taken (a clock
// set back) gets "-2", "-3" ... after the change.
QString backupFileName(const QDateTime& at, const QString& change);

// Saves a configuration read from the drive as a backup before `change`
// ("reset", "load", "apply-gains", "restore") into folder (made when missing),
// under a name no file there has, then removes all but the newest
// kKeptBackups backups there by the time inside them, never the new one.
BackupOutcome saveBackup(const Configuration& configuration, const QString& change, const QDateTime& at,
                         const QString& folder = backupFolder());

// Reads the drive's configuration (the reads of readConfiguration) and saves it
// as above. Nothing is written to the drive.
// progress follows the reads as readConfiguration's does.
BackupOutcome backUpDrive(drivelink::Link& link, const QString& change, const QString& folder = backupFolder(),
                          const ReadProgress& progress = {});

// The backups in folder, oldest first by the time inside them.
QStringList backupFiles(const QString& folder = backupFolder());

} // namespace driveconfig
