#include "SafetyBackups.h"

#include "DriveTransfers.h"

#include "link/Link.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace driveconfig {

namespace {

const QString kBackupPattern = QStringLiteral("*_before-*.json");

} // namespace

// The program's own data folder (its AppDataLocation, "axivane" under the
// user's data folder) whichever of the program and the tool asks, so a backup
// made by axivane-cli reset is found beside those of the program.
QString backupFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("axivane/backups"));
}

QString backupFileName(const QDateTime& at, const QString& change)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral("Z_before-") + change
           + QStringLiteral(".json");
}

QStringList backupFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString& name : dir.entryList({kBackupPattern}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

BackupOutcome saveBackup(const Configuration& configuration, const QString& change, const QDateTime& at,
                         const QString& folder)
{
    BackupOutcome outcome;
    if (!QDir().mkpath(folder)) {
        outcome.error = QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(folder));
        return outcome;
    }
    outcome.path = QDir(folder).filePath(backupFileName(at, change));
    Configuration kept = configuration;
    kept.savedAt = at;
    if (const files::SaveOutcome saved = saveConfiguration(outcome.path, kept); !saved) {
        outcome.error = saved.message();
        return outcome;
    }
    const QStringList all = backupFiles(folder);
    for (qsizetype k = 0; k + kKeptBackups < all.size(); ++k)
        QFile::remove(all.at(k));
    return outcome;
}

BackupOutcome backUpDrive(drivelink::Link& link, const QString& change, const QString& folder,
                          const ReadProgress& progress)
{
    auto configuration = readConfiguration(link, nullptr, progress);
    if (!configuration) {
        BackupOutcome outcome;
        outcome.driveUnread = true;
        outcome.error = QStringLiteral("the drive did not answer while its configuration was read");
        return outcome;
    }
    configuration->port = link.port().deviceName();
    return saveBackup(*configuration, change, QDateTime::currentDateTimeUtc(), folder);
}

} // namespace driveconfig
