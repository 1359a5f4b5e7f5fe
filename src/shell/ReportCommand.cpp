/*
 * Runs Tools > Commissioning Report from start to finish. writeCommissioningReport holds the
 * link's command, shows ReportDetailsDialog to collect the job details and the runs source, asks
 * for a PDF path, and reads the drive state under the hourglass and the waiting message. It then
 * builds ReportContent and saves it, asking again for a path after a failed save without reading
 * the drive a second time. The dialog builds, fills and stores its six line edits from the
 * kDetailFields table.
 */
#include "ReportCommand.h"

#include "BusyWhile.h"

#include "currentloop/CurrentLoopWindow.h"
#include "driveconfig/DriveSession.h"
#include "report/CommissioningReport.h"
#include "report/TuningRuns.h"
#include "ui/UserSettings.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace shell {

using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using drivelink::BoxIcon;

namespace {

const QString kTitle = QStringLiteral("Commissioning Report");
const QString kPdfFilter = QStringLiteral("PDF (*.pdf)");
const QString kSuggestedName = QStringLiteral("kr7040-commissioning-report.pdf");
const QString kReadingCaption = QStringLiteral("Reading KR7040 for the report");
// The details the technician types, in the dialog's order.
struct DetailField {
    const char* objectName;
    const char* label;  // with its mnemonic
    const char* key;    // in the user's settings
    // Pointer to the ReportDetails member that details() fills and remember() reads back.
    QString report::ReportDetails::*field;
    bool perDrive = false;  // typed afresh for each session's drive
};
// The session whose drive the remembered serial number and motor describe.
const QString kSessionKey = QStringLiteral("Report/session");
// The table order is both the form's row order and the index into detailBoxes_; its size is fixed
// by ReportDetailsDialog::kDetailCount.
const std::array<DetailField, ReportDetailsDialog::kDetailCount> kDetailFields{{
    {"reportCustomer", "&Customer", "Report/customer", &report::ReportDetails::customer},
    {"reportMachine", "&Machine or axis", "Report/machine", &report::ReportDetails::machine},
    {"reportDriveSerial", "Drive serial &number", "Report/driveSerial", &report::ReportDetails::driveSerial, true},
    {"reportMotor", "M&otor", "Report/motor", &report::ReportDetails::motor, true},
    {"reportSite", "&Site", "Report/site", &report::ReportDetails::site},
    {"reportTechnician", "&Technician", "Report/technician", &report::ReportDetails::technician},
}};

QString withoutMnemonic(const char* label)
{
    // For example "Drive serial &number" becomes "Drive serial number", used as the accessible
    // name.
    return QString::fromUtf8(label).remove(QLatin1Char('&'));
}

void showBox(ShellServices& services, const QString& text, BoxIcon icon)
{
    services.tools.boxes.show({text, kTitle, icon, BoxButtons::Ok, BoxAnswer::Ok, {}});
}

QLineEdit* lineEdit(QWidget* parent, const QString& objectName, const QString& accessibleName, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setMinimumWidth(320);
    return edit;
}

// Where the report's runs came from: "4 of the 14 runs in tuning.json.",
// "The run of this session."; empty when there are none.
QString runsSourceText(size_t shown, size_t kept, const QString& runsFileName)
{
    // No runs shown gives an empty runsSource, whatever the file or the count of candidates.
    if (shown == 0)
        return {};
    if (!runsFileName.isEmpty())
        return QStringLiteral("%1 of the %2 runs in %3.").arg(shown).arg(kept).arg(runsFileName);
    // With no file, kept 1 gives the singular sentence; shown 4 of kept 14 gives "4 of the 14 runs
    // of this session.".
    return kept == 1 ? QStringLiteral("The run of this session.")
                     : QStringLiteral("%1 of the %2 runs of this session.").arg(shown).arg(kept);
}

} // namespace

ReportDetailsDialog::ReportDetailsDialog(ui::FileDialogs& files, QWidget* owner, int sessionRunCount,
                                         QString session)
    : QDialog(owner), files_(files), session_(std::move(session))
{
    setObjectName(QStringLiteral("reportDetailsDialog"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    const QSettings settings = ui::userSettings();
    // The drive's serial number and motor belong to the session they were typed in.
    const bool sameSession = !session_.isEmpty() && settings.value(kSessionKey).toString() == session_;
    for (size_t k = 0; k < kDetailCount; ++k) {
        const DetailField& field = kDetailFields[k];
        // Fields that are not per drive are always restored from the settings.
        const bool kept = !field.perDrive || sameSession;
        detailBoxes_[k] = lineEdit(this, QString::fromUtf8(field.objectName), withoutMnemonic(field.label),
                                   kept ? settings.value(QString::fromUtf8(field.key)).toString() : QString());
    }
    // The runs of this session are the ones just made: an older file is only
    // offered when there are none.
    QString lastRuns = sessionRunCount > 0 ? QString() : settings.value(ui::kLastRunsFileKey).toString();
    // An empty path also fails this test, and so does a remembered file that has since gone, so
    // the box starts empty.
    if (!QFileInfo::exists(lastRuns))
        lastRuns.clear();
    runsFile_ = lineEdit(this, QStringLiteral("reportRunsFile"), QStringLiteral("Tuning runs file"), lastRuns);
    runsFile_->setPlaceholderText(
        sessionRunCount > 0
            ? QStringLiteral("none: this session's runs (%1)").arg(sessionRunCount)
            : QStringLiteral("none: the report holds no step test"));

    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
    browse->setObjectName(QStringLiteral("reportRunsBrowse"));
    browse->setAccessibleName(QStringLiteral("Browse for a tuning runs file"));
    // Without this, Enter typed in a line edit could press Browse instead of the dialog's Write
    // Report button.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        if (const QString path =
                files_.openFileName(QStringLiteral("Tuning Runs for the Report"), report::kRunsFileFilter);
            !path.isEmpty())
            runsFile_->setText(QDir::toNativeSeparators(path));
    });
    auto* runsRow = new QHBoxLayout;
    runsRow->addWidget(runsFile_);
    runsRow->addWidget(browse);

    auto* hint = new QLabel(
        sessionRunCount > 0
            ? QStringLiteral("Without a runs file the report holds the latest step tests of this session, as the "
                             "Current Loop window shows them; a runs file chosen here is used instead.")
            : QStringLiteral("The Current Loop window's Save Runs\u2026 keeps the step tests for the report."),
        this);
    hint->setObjectName(QStringLiteral("reportRunsHint"));
    hint->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("reportButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Write Report\u2026"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    for (size_t k = 0; k < kDetailCount; ++k)
        form->addRow(QString::fromUtf8(kDetailFields[k].label), detailBoxes_[k]);
    // A row of two widgets gets no buddy from the form: the label is made here.
    auto* runsLabel = new QLabel(QStringLiteral("Tuning &runs"), this);
    runsLabel->setBuddy(runsFile_);
    form->addRow(runsLabel, runsRow);
    form->addRow(hint);
    form->addRow(buttons);
}

report::ReportDetails ReportDetailsDialog::details() const
{
    report::ReportDetails details;
    for (size_t k = 0; k < kDetailCount; ++k)
        details.*kDetailFields[k].field = detailBoxes_[k]->text().trimmed();
    return details;
}

QString ReportDetailsDialog::runsFile() const
{
    // Trimmed, so a blank box yields an empty path, which the caller treats as no runs file.
    return QDir::fromNativeSeparators(runsFile_->text().trimmed());
}

void ReportDetailsDialog::remember() const
{
    QSettings settings = ui::userSettings();
    const report::ReportDetails typed = details();
    for (const DetailField& field : kDetailFields)
        settings.setValue(QString::fromUtf8(field.key), typed.*field.field);
    // The session is stored next to the details so that the next dialog can decide sameSession.
    settings.setValue(kSessionKey, session_);
}

void writeCommissioningReport(ShellServices& services, ui::FileDialogs& files, QWidget* owner)
{
    auto command = services.tools.link.tryBeginCommand();
    // No command could be begun: the function returns without showing anything itself.
    if (!command)
        return;
    report::ReportContent content;
    // The runs the report chooses from once it knows the gains the drive holds.
    report::TuningRuns candidateRuns;
    QString runsFileName;
    {
        std::vector<report::TuningRun> sessionRuns = currentloop::sessionTuningRuns(services.tools.link);
        ReportDetailsDialog details(files, owner, int(sessionRuns.size()), currentloop::sessionOf(services.tools.link));
        if (details.exec() != QDialog::Accepted)
            return;
        // The details are remembered before the runs file is checked, so a refused runs file does
        // not lose what was typed.
        details.remember();
        content.details = details.details();
        if (const QString runsPath = details.runsFile(); !runsPath.isEmpty()) {
            auto runs = report::loadRuns(runsPath);
            if (!runs) {
                showBox(services,
                        QStringLiteral("%1\n\n%2\n\nNo report was written.").arg(QDir::toNativeSeparators(runsPath), runs.error),
                        BoxIcon::Critical);
                return;
            }
            candidateRuns = std::move(*runs.runs);
            runsFileName = QFileInfo(runsPath).fileName();
        } else {
            // newest first here, oldest first in a runs file
            candidateRuns.runs = {sessionRuns.rbegin(), sessionRuns.rend()};
        }
    }
    const auto askPath = [&files] {
        // Cancelling the save dialog yields an empty path, which stops the command before the
        // drive is read.
        return ui::withDefaultSuffix(files.saveFileName(kTitle, kSuggestedName, kPdfFilter), QStringLiteral("pdf"));
    };
    const QString firstPath = askPath();
    if (firstPath.isEmpty())
        return;

    std::optional<report::DriveState> drive;
    {
        // The hourglass lasts to the end of this block; the waiting message is hidden again right
        // after the read, whether or not it succeeded.
        BusyWhile hourglass(services.pointer);
        services.waiting.showWaitingMessage(kReadingCaption);
        drive = report::readDriveState(services.tools.link);
        services.waiting.hideWaitingMessage();
    }
    if (!drive)
        return;  // the link has shown its communication error; no report
    content.programVersion = QCoreApplication::applicationVersion();
    content.madeAt = QDateTime::currentDateTimeUtc();
    content.drive = std::move(*drive);
    // With a session the port, id and stored-settings sentence come from it; without one only the
    // port, taken from the link.
    if (const auto* session = driveconfig::currentSession(services.tools.link)) {
        content.port = session->port();
        content.session = session->id();
        content.settingsStored = session->storedSentence();
    } else {
        content.port = services.tools.link.port().deviceName();
    }
    // This must follow the drive reading, because the runs are picked by the gains the drive was
    // read to hold.
    content.runs = report::latestRuns(candidateRuns, report::heldGains(content.drive));
    // Shown counts the runs picked and kept counts all candidates, e.g. 4 of 14 from a file named
    // tuning.json.
    content.runsSource = runsSourceText(content.runs.size(), candidateRuns.runs.size(), runsFileName);
    // A place that cannot take the PDF costs no second reading of the drive:
    // the values read stay in hand and the dialog is asked again.
    bool firstAsk = true;
    QString error;
    const QString written = ui::saveUntilSavedOrCancelled(
        [&] { return std::exchange(firstAsk, false) ? firstPath : askPath(); },
        [&](const QString& path) {
            BusyWhile hourglass(services.pointer);
            // error is kept for the failure box below; an empty error counts as saved.
            error = report::saveReport(path, content, report::pageSizeFor(QLocale::system()));
            return files::SaveOutcome{error.isEmpty(), path, error};
        },
        [&](const files::SaveOutcome&) {
            showBox(services,
                    QStringLiteral("%1\n\nThe values read from the drive are kept: choose another place to save the "
                                   "report, or Cancel to drop it.")
                        .arg(error),
                    BoxIcon::Critical);
        });
    // Empty when the technician cancelled after a failed save; then nothing is announced.
    if (!written.isEmpty())
        services.tools.status.showFileWritten(written);
}

} // namespace shell
