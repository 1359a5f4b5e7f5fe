#include "SafetyBackups.h"

#include "DriveTransfers.h"

#include "link/Link.h"

#include "files/BoundedRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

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

namespace {

struct DatedBackup {
    QString path;
    QDateTime savedAt;
};

// When a backup was made, by the time written inside it: a name says only
// what the clock said, and a clock can be set back. A file whose time cannot
// be read counts by its modification time.
QDateTime timeInside(const QString& path)
{
    if (const files::ReadOutcome read = files::readBounded(path)) {
        const QJsonValue saved = QJsonDocument::fromJson(read.bytes).object().value(QStringLiteral("saved"));
        if (const QDateTime at = QDateTime::fromString(saved.toString(), Qt::ISODate); at.isValid())
            return at;
    }
    return QFileInfo(path).lastModified();
}

// Oldest first; two of one second by name.
QList<DatedBackup> datedBackups(const QString& folder)
{
    const QDir dir(folder);
    QList<DatedBackup> backups;
    for (const QString& name : dir.entryList({kBackupPattern}, QDir::Files, QDir::Name))
        backups.append({dir.filePath(name), timeInside(dir.filePath(name))});
    std::stable_sort(backups.begin(), backups.end(),
                     [](const DatedBackup& a, const DatedBackup& b) { return a.savedAt < b.savedAt; });
    return backups;
}

// A name no file in folder has: the time's, or with "-2", "-3" ... after the
// change when the clock gives one again (set back, or two in a millisecond).
QString freeBackupPath(const QString& folder, const QDateTime& at, const QString& change)
{
    const QDir dir(folder);
    QString path = dir.filePath(backupFileName(at, change));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(backupFileName(at, QStringLiteral("%1-%2").arg(change).arg(n)));
    return path;
}

// Keeps the newest kKeptBackups by their time inside, the one just made
// always among them whatever time it carries.
void pruneBackups(const QString& folder, const QString& justMade)
{
    QList<DatedBackup> others = datedBackups(folder);
    others.removeIf([&justMade](const DatedBackup& backup) { return backup.path == justMade; });
    for (qsizetype k = 0; k + kKeptBackups - 1 < others.size(); ++k)
        QFile::remove(others.at(k).path);
}

} // namespace

QStringList backupFiles(const QString& folder)
{
    QStringList paths;
    for (const DatedBackup& backup : datedBackups(folder))
        paths << backup.path;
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
    outcome.path = freeBackupPath(folder, at, change);
    Configuration kept = configuration;
    kept.savedAt = at;
    if (const files::SaveOutcome saved = saveConfiguration(outcome.path, kept); !saved) {
        outcome.error = saved.message();
        return outcome;
    }
    pruneBackups(folder, outcome.path);
    return outcome;
}

BackupOutcome backUpDrive(drivelink::Link& link, const QString& change, const QString& folder,
                          const ReadProgress& progress)
{
    auto configuration = readConfiguration(link, nullptr, {}, progress);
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
