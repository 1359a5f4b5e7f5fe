#include "ConfigurationCommands.h"

#include "AppTitle.h"
#include "BusyWhile.h"
#include "ConfigurationComparison.h"

#include "driveconfig/ConfigFile.h"
#include "driveconfig/DriveSession.h"
#include "driveconfig/DriveTransfers.h"
#include "driveconfig/SafetyBackups.h"
#include "ui/SafetyBackupPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace shell {

using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using drivelink::BoxIcon;
using driveconfig::Configuration;
using driveconfig::Difference;

namespace {

const QString kSaveTitle = QStringLiteral("Save Drive Configuration");
const QString kFileFilter = QStringLiteral("Drive configuration (*.json);;All files (*)");
const QString kSuggestedName = QStringLiteral("kr7040-configuration.json");
const QString kSuffix = QStringLiteral("json");
const QString kReadingCaption = QStringLiteral("Reading KR7040 configuration");
const QString kWritingCaption = QStringLiteral("Writing KR7040 configuration");
const QString kBackingUpCaption = QStringLiteral("Saving a backup of the KR7040 configuration");
const QString kSessionStartTitle = QStringLiteral("Back to Session Start");

void showBox(ShellServices& services, const QString& title, const QString& text, BoxIcon icon)
{
    services.tools.boxes.show({text, title, icon, BoxButtons::Ok, BoxAnswer::Ok, {}});
}

QString saveFailedText(const files::SaveOutcome& outcome)
{
    return QStringLiteral("%1\n\nThe configuration read from the drive is kept: choose another place to save it, "
                          "or Cancel to drop it.")
        .arg(outcome.message());
}

// "PeakCurrent (31), MircoStep (32)", or "none".
QString registerList(const QList<quint16>& registers)
{
    QStringList names;
    for (quint16 number : registers)
        names.append(QStringLiteral("%1 (%2)").arg(driveconfig::registerName(number)).arg(number));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// Every configuration register, four attempts each, under the progress window.
// A register that does not answer has had the link's communication error box.
std::optional<Configuration> readDrive(ShellServices& services)
{
    BusyWhile hourglass(services.pointer);
    services.waiting.showWaitingMessage(kReadingCaption);
    auto drive = driveconfig::readConfiguration(services.tools.link);
    services.waiting.hideWaitingMessage();
    return drive;
}

using Comparison = driveconfig::FileComparison;

// Asks for the file, checks all of it, reads the drive, then checks the file's
// input mode against the drive's. Empty when the user cancelled or something
// failed, which has been said.
std::optional<Comparison> compareWithFile(ShellServices& services, ui::FileDialogs& files, const QString& title)
{
    const QString path = files.openFileName(title, kFileFilter);
    if (path.isEmpty())
        return std::nullopt;
    auto comparison = driveconfig::compareWithFile(path, [&services] { return readDrive(services); });
    if (!comparison.fileError.isEmpty())
        showBox(services, title,
                QStringLiteral("%1\n\n%2\n\nNothing was written to the drive.")
                    .arg(QDir::toNativeSeparators(path), comparison.fileError),
                BoxIcon::Critical);
    if (!comparison.succeeded())
        return std::nullopt;
    return comparison;
}

// True when the user chose Write Changed Registers.
bool showComparison(const Comparison& comparison, ComparisonDialog::Purpose purpose, QWidget* owner)
{
    ComparisonDialog dialog(comparison.drive, comparison.file, QFileInfo(comparison.path).fileName(), purpose,
                            owner);
    return dialog.exec() == QDialog::Accepted;
}

// Each register written, with the value it read back: "Kp (0) = 1200, …".
QStringList writtenRegisters(const driveconfig::RestoreReport& report)
{
    QStringList written;
    for (quint16 number : report.written)
        written.append(QStringLiteral("%1 (%2) = %3")
                           .arg(driveconfig::registerName(number))
                           .arg(number)
                           .arg(report.writtenValues.value(number)));
    return written;
}

// What the drive confirmed, register by register: each written one with the
// value it read back, the one the load stopped at with what became of it, and
// those never sent. No value is named that was not sent. note names the backup
// made before the writes.
void reportStoppedLoad(ShellServices& services, const driveconfig::RestoreReport& report, const QString& title,
                       const QString& note)
{
    const QStringList written = writtenRegisters(report);
    services.tools.boxes.show({QStringLiteral("The load stopped: %1.\n\nWritten and read back: %2\nNot sent: %3")
                                   .arg(driveconfig::failedRegisterText(report),
                                        written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", ")),
                                        registerList(report.notSent())),
                               title, BoxIcon::Critical, BoxButtons::Ok, BoxAnswer::Ok, {}, note});
}

// How the question after the writes speaks of them: their number, or each
// register with the value it read back.
enum class WrittenNamed { ByCount, ByRegister };

QString writtenText(const driveconfig::RestoreReport& report, WrittenNamed named)
{
    if (named == WrittenNamed::ByCount)
        return QStringLiteral("%1 registers were written and read back.").arg(report.written.size());
    return QStringLiteral("Written and read back: %1.").arg(writtenRegisters(report).join(QStringLiteral(", ")));
}

// The Store command of Download to Drive, once the user agrees. note names
// the backup made before the writes.
void offerStore(ShellServices& services, const QString& written, const QString& title, const QString& note)
{
    const QString question =
        QStringLiteral("%1 Store them in the drive, so that it keeps them when it is switched off?").arg(written);
    if (services.tools.boxes.show({question, title, BoxIcon::Warning, BoxButtons::YesNo, BoxAnswer::No, {}, note})
        != BoxAnswer::Yes)
        return;
    bool stored = false;
    {
        BusyWhile hourglass(services.pointer);
        stored = driveconfig::storeDriveSettings(services.tools.link);
    }
    if (stored)
        showBox(services, kApplicationTitle, QStringLiteral("The loaded configuration is stored in the drive."),
                BoxIcon::Information);
}

// Writes the changes under the progress window, then says how it went.
void writeChanges(ShellServices& services, const QList<Difference>& changes, const QString& title,
                  const QString& backupPath, WrittenNamed named = WrittenNamed::ByCount)
{
    driveconfig::RestoreReport report;
    {
        BusyWhile hourglass(services.pointer);
        services.waiting.showWaitingMessage(kWritingCaption);
        report = driveconfig::writeChangedRegisters(services.tools.link, changes);
        services.waiting.hideWaitingMessage();
    }
    if (!report.complete())
        reportStoppedLoad(services, report, title, ui::backupNote(backupPath));
    else
        offerStore(services, writtenText(report, named), title, ui::backupNote(backupPath));
}

} // namespace

void saveDriveConfiguration(ShellServices& services, ui::FileDialogs& files)
{
    auto command = services.tools.link.tryBeginCommand();
    if (!command)
        return;
    const auto drive = readDrive(services);
    if (!drive)
        return;
    // A place that cannot take the file costs no second reading of the drive:
    // the values read stay in hand and the dialog is asked again.
    const QString written = ui::saveUntilSavedOrCancelled(
        [&files] { return ui::withDefaultSuffix(files.saveFileName(kSaveTitle, kSuggestedName, kFileFilter), kSuffix); },
        [&drive](const QString& path) { return driveconfig::saveConfiguration(path, *drive); },
        [&services](const files::SaveOutcome& outcome) {
            showBox(services, kSaveTitle, saveFailedText(outcome), BoxIcon::Critical);
        });
    if (!written.isEmpty())
        services.tools.status.showFileWritten(written);
}

void loadDriveConfiguration(ShellServices& services, ui::FileDialogs& files, QWidget* owner)
{
    auto command = services.tools.link.tryBeginCommand();
    if (!command)
        return;
    const auto comparison = compareWithFile(services, files, ComparisonDialog::kLoadTitle);
    if (!comparison || !showComparison(*comparison, ComparisonDialog::Purpose::Load, owner))
        return;
    // The comparison has just read the drive, under this same command.
    const auto backup = keepBackup(services, comparison->drive, QStringLiteral("load"), ComparisonDialog::kLoadTitle);
    if (!backup)
        return;
    writeChanges(services, comparison->changes, ComparisonDialog::kLoadTitle, *backup);
}

void compareDriveWithFile(ShellServices& services, ui::FileDialogs& files, QWidget* owner)
{
    auto command = services.tools.link.tryBeginCommand();
    if (!command)
        return;
    if (const auto comparison = compareWithFile(services, files, ComparisonDialog::kCompareTitle))
        showComparison(*comparison, ComparisonDialog::Purpose::Compare, owner);
}

std::optional<QString> keepBackup(ShellServices& services, const Configuration& drive, const QString& change,
                                  const QString& title)
{
    Configuration kept = drive;
    kept.port = services.tools.link.port().deviceName();
    const auto outcome = driveconfig::saveBackup(kept, change, QDateTime::currentDateTimeUtc());
    if (outcome) {
        services.tools.status.showFileWritten(outcome.path);
        return outcome.path;
    }
    if (ui::goOnWithoutBackup(services.tools.boxes, outcome, title))
        return QString();
    return std::nullopt;
}

std::optional<QString> backUpBeforeChange(ShellServices& services, const QString& change, const QString& title)
{
    driveconfig::BackupOutcome outcome;
    {
        BusyWhile hourglass(services.pointer);
        services.waiting.showWaitingMessage(kBackingUpCaption);
        outcome = driveconfig::backUpDrive(services.tools.link, change, driveconfig::backupFolder(),
                                           [&services](int current, int total) {
                                               services.waiting.showWaitingMessage(
                                                   QStringLiteral("%1: register %2 of %3")
                                                       .arg(kBackingUpCaption)
                                                       .arg(current)
                                                       .arg(total));
                                           });
        services.waiting.hideWaitingMessage();
    }
    if (outcome) {
        services.tools.status.showFileWritten(outcome.path);
        return outcome.path;
    }
    // A lost line has been said; there is nothing to go on with.
    if (!services.tools.link.lineIsLost() && ui::goOnWithoutBackup(services.tools.boxes, outcome, title))
        return QString();
    return std::nullopt;
}

void backToSessionStart(ShellServices& services, QWidget* owner)
{
    drivelink::Link& link = services.tools.link;
    const driveconfig::DriveSession* session = driveconfig::currentSession(link);
    const QString port = session ? session->port() : link.port().deviceName();
    if (!session || !session->startConfiguration()) {
        showBox(services, kSessionStartTitle,
                QStringLiteral("Nothing of the drive on %1 has been read in this session yet, so there is no "
                               "configuration to go back to. Nothing was written to the drive.")
                    .arg(port),
                BoxIcon::Warning);
        return;
    }
    auto command = link.tryBeginCommand();
    if (!command)
        return;
    const auto drive = readDrive(services);
    if (!drive)
        return;
    // Taken after the read: a register this session reads now for the first
    // time held at the start what it holds now, since nothing wrote it unread.
    const auto start = session->startConfiguration();
    const QString startName =
        QStringLiteral("the configuration of the drive on %1 at this session's start (%2)")
            .arg(session->port(), QLocale().toString(session->startedAt().toLocalTime(), QLocale::ShortFormat));
    ComparisonDialog dialog(*drive, *start, startName, ComparisonDialog::Purpose::Load, owner,
                            QStringLiteral("At session start"));
    dialog.setWindowTitle(kSessionStartTitle);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto backup = keepBackup(services, *drive, QStringLiteral("session-start"), kSessionStartTitle);
    if (!backup)
        return;
    writeChanges(services, driveconfig::differences(*drive, *start), kSessionStartTitle, *backup,
                 WrittenNamed::ByRegister);
}

} // namespace shell
