// Tools > Commissioning Report… through the main window's menu and the
// details dialog's widgets, against the simulated drive in virtual time.

#include "WindowRig.h"

#include "currentloop/CurrentLoopWindow.h"
#include "currentloop/RunHistory.h"
#include "drive/Registers.h"
#include "report/TuningRuns.h"
#include "support/Fakes.h"
#include "support/WhenShown.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace reg = drivelink::reg;
using window_testing::WindowRig;

// Each test starts with a connected simulated drive whose record of frames and writes is cleared,
// so the checks count only what the report itself does.
class ReportMenu : public ::testing::Test {
protected:
    ReportMenu()
    {
        // Save dialogs answer from `files`, not from the user.
        w.window->setFileDialogs(files);
        w.rig.drive.setReg(reg::PeakCurrent, 3072);
        w.rig.drive.setErrorRecord(0, 0x11);
        w.connectDrive();
        // Lets queued work from connecting finish before the records are cleared.
        QCoreApplication::processEvents();
        files.path = dir.filePath(QStringLiteral("report.pdf"));
        w.rig.clearRecords();
    }

    // Empties this session's run history, so runs added by one test do not reach the next.
    ~ReportMenu() override { currentloop::sessionRuns(currentloop::sessionOf(w.rig.link)) = {}; }

    // Fills the details dialog and presses Write Report….
    void runReport(const QString& runsFile)
    {
        // The handler runs when the details dialog appears. It reads the runs field's placeholder
        // and hint before filling in the fields and pressing OK.
        testing_support::WhenShown details(QStringLiteral("reportDetailsDialog"), [&](QWidget* dialog) {
            runsPlaceholder = dialog->findChild<QLineEdit*>(QStringLiteral("reportRunsFile"))->placeholderText();
            runsHint = dialog->findChild<QLabel*>(QStringLiteral("reportRunsHint"))->text();
            dialog->findChild<QLineEdit*>(QStringLiteral("reportSite"))->setText(QStringLiteral("Hall 2"));
            dialog->findChild<QLineEdit*>(QStringLiteral("reportTechnician"))->setText(QStringLiteral("J. Ruiz"));
            dialog->findChild<QLineEdit*>(QStringLiteral("reportRunsFile"))->setText(runsFile);
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("reportButtons"))->button(QDialogButtonBox::Ok)->click();
        });
        w.action("mnuCommissioningReport")->trigger();
    }

    QString savedRuns()
    {
        // The samples rise toward 0.5 with a time constant of ten samples and are rounded to steps
        // of 1/1024; at k = 10, 0.5·(1−e⁻¹) ≈ 0.316, which becomes 324/1024 ≈ 0.3164.
        report::TuningRun run{1000, 200, 0.5, 50, QDateTime::currentDateTimeUtc(), {}};
        for (int k = 0; k < report::kRunSampleCount; ++k)
            run.samplesA.push_back(float(std::round(0.5 * (1 - std::exp(-k / 10.0)) * 1024) / 1024));
        const QString path = dir.filePath(QStringLiteral("runs.json"));
        // saveRuns returns an empty string when it succeeds.
        EXPECT_EQ(report::saveRuns(path, {QDateTime::currentDateTimeUtc(), QStringLiteral("COM1"), {run}}), QString());
        return path;
    }

    // The step-response figure is drawn into the page, so its title is text
    // there (read back with pdftotext).
    bool holdsTheFigure() const
    {
        QProcess process;
        // With "-" as the output, pdftotext writes the PDF's text to standard output; the wait
        // gives up after 30 s.
        process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {files.path, QStringLiteral("-")});
        process.waitForFinished(30000);
        return process.readAllStandardOutput().contains("Current loop step response");
    }
    static bool canReadPdfText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

    // Holds the PDF and every runs file a test writes.
    QTemporaryDir dir;
    WindowRig w;
    // The report's PDF goes where this answers: each of `answers` in turn,
    // then `path`.
    testing_support::ScriptedFileDialogs files;
    // Both are filled by runReport from the dialog as it was shown.
    QString runsPlaceholder;
    QString runsHint;
};

TEST_F(ReportMenu, readsTheDriveWritesNothingToItAndSavesThePdf)
{
    runReport(savedRuns());
    QFile pdf(files.path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
    EXPECT_EQ(files.asked, QStringList{"Commissioning Report"});
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    // One frame is read for each backed-up register, plus one more, and nothing is written.
    EXPECT_EQ(w.rig.drive.frames().size(), qsizetype(reg::kBackedUpRegisters.size()) + 1);
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
    // Drive commands are disabled while the report runs and are expected to be enabled again
    // afterwards.
    EXPECT_TRUE(w.driveCommandsEnabled(true)) << "back on afterwards";
}

TEST_F(ReportMenu, withoutARunsFileTheSessionsRunsGoInAndAChosenFileStillWins)
{
    // The figure checks need pdftotext, so without it the test is skipped, not failed.
    if (!canReadPdfText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    runReport({});
    EXPECT_FALSE(holdsTheFigure()) << "no run in the session, none in the report";
    EXPECT_EQ(runsPlaceholder, "none: the report holds no step test");

    currentloop::StepRun run;
    for (int k = 0; k < report::kRunSampleCount; ++k)
        run.samplesA.push_back(float(0.5 * (1 - std::exp(-k / 10.0))));
    run.kp = 1000;
    run.ki = 200;
    run.testCurrentA = 0.5;
    run.testedAt = QDateTime::currentDateTimeUtc();
    run.session = currentloop::sessionOf(w.rig.link);
    // The same run is added twice, so the placeholder expects a count of 2.
    currentloop::sessionRuns(currentloop::sessionOf(w.rig.link)).add(run);
    currentloop::sessionRuns(currentloop::sessionOf(w.rig.link)).add(run);
    runReport({});
    EXPECT_TRUE(holdsTheFigure());
    EXPECT_EQ(runsPlaceholder, "none: this session's runs (2)");
    EXPECT_TRUE(runsHint.contains("a runs file chosen here is used instead")) << runsHint.toStdString();
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());

    // The earlier PDF is removed so the final exists check sees only what this third report did.
    QFile::remove(files.path);
    const QString notRuns = dir.filePath(QStringLiteral("notes.json"));
    QFile file(notRuns);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "{}" is valid JSON but not a runs file, so the chosen file must be read and refused rather
    // than falling back on the session's runs.
    file.write("{}");
    file.close();
    runReport(notRuns);
    ASSERT_EQ(w.rig.boxes.shown().size(), 1) << "the chosen file is read, not the session's runs";
    EXPECT_TRUE(w.rig.boxes.shown()[0].text.contains("not a tuning-runs file"));
    EXPECT_FALSE(QFile::exists(files.path));
}

TEST_F(ReportMenu, aPlaceThatCannotTakeThePdfIsNamedAndAnotherIsAskedForWithoutReadingTheDriveAgain)
{
    // The first answer points into a directory that does not exist, so writing fails. The second
    // answer has no extension.
    const QString unwritable = dir.filePath(QStringLiteral("missing/report.pdf"));
    files.answers = {unwritable, dir.filePath(QStringLiteral("handover"))};
    runReport({});
    EXPECT_EQ(files.asked, (QStringList{"Commissioning Report", "Commissioning Report"}));
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    EXPECT_TRUE(w.rig.boxes.shown()[0].text.startsWith(unwritable + " was not written: "))
        << w.rig.boxes.shown()[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
    QFile pdf(dir.filePath(QStringLiteral("handover.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "a name without an extension gets .pdf";
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
    // Asking for a second place reuses what was already read, so the frame count is that of a
    // single read.
    EXPECT_EQ(w.rig.drive.frames().size(), qsizetype(reg::kBackedUpRegisters.size()) + 1) << "the drive was read once";
}

// The report shows no box when it is written: the status bar names it, and
// only the file that was written.
TEST_F(ReportMenu, theStatusBarNamesTheReportWritten)
{
    // Same failing first place as above; the panel must name only the file that was written.
    files.answers = {dir.filePath(QStringLiteral("missing/report.pdf")), dir.filePath(QStringLiteral("handover"))};
    runReport({});
    const auto* panel = w.window->findChild<QLabel*>(QStringLiteral("fileWrittenPanel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), "Saved " + QDir::toNativeSeparators(dir.filePath(QStringLiteral("handover.pdf"))));
    EXPECT_EQ(panel->accessibleName(), "File written");
}

TEST_F(ReportMenu, aBadRunsFileIsRefusedBeforeTheDriveIsAsked)
{
    const QString runs = dir.filePath(QStringLiteral("runs.json"));
    QFile file(runs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    runReport(runs);
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    EXPECT_EQ(w.rig.boxes.shown()[0].title, "Commissioning Report");
    EXPECT_TRUE(w.rig.boxes.shown()[0].text.contains("not a tuning-runs file")) << w.rig.boxes.shown()[0].text.toStdString();
    // Refusal comes before any frame reaches the drive.
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    EXPECT_FALSE(QFile::exists(files.path));
}

TEST_F(ReportMenu, aDriveThatStopsAnsweringLeavesNoReport)
{
    // The simulated drive answers five frames and then stops answering, partway through the
    // report's read.
    w.rig.drive.faults().answersLeft = 5;
    runReport({});
    EXPECT_FALSE(QFile::exists(files.path));
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    EXPECT_FALSE(w.rig.boxes.shown().isEmpty()) << "the communication error";
}

} // namespace

// Customer and machine are kept from one report to the next; the drive serial
// number and the motor belong to the session's drive and start empty in a new one.
TEST_F(ReportMenu, aNewSessionKeepsCustomerAndMachineButNotTheDrivesSerialAndMotor)
{
    const std::pair<const char*, const char*> typed[]{{"reportCustomer", "Brandt & Sons"},
                                                      {"reportMachine", "Press 4"},
                                                      {"reportDriveSerial", "KR-00417"},
                                                      {"reportMotor", "86HS45"}};
    // fillIn types all four fields and accepts, while look records what the dialog offers and
    // cancels.
    const auto fillIn = [&](QWidget* dialog) {
        for (const auto& [name, text] : typed)
            dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("reportButtons"))->button(QDialogButtonBox::Ok)->click();
    };
    QMap<QString, QString> offered;
    const auto look = [&](QWidget* dialog) {
        for (const auto& [name, text] : typed)
            offered[QLatin1String(name)] = dialog->findChild<QLineEdit*>(QLatin1String(name))->text();
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("reportButtons"))->button(QDialogButtonBox::Cancel)->click();
    };
    {
        // Each handler lives only to the end of its block, so the next block's handler is the one
        // that sees the next dialog.
        testing_support::WhenShown details(QStringLiteral("reportDetailsDialog"), fillIn);
        w.action("mnuCommissioningReport")->trigger();
    }
    {
        testing_support::WhenShown details(QStringLiteral("reportDetailsDialog"), look);
        w.action("mnuCommissioningReport")->trigger();
    }
    // Within one session, even the drive's serial number is offered again.
    EXPECT_EQ(offered.value("reportDriveSerial"), "KR-00417") << "the same session";

    // Disconnecting and connecting again starts a new session.
    w.action("mnuDisconnect")->trigger();
    w.connectDrive();
    {
        testing_support::WhenShown details(QStringLiteral("reportDetailsDialog"), look);
        w.action("mnuCommissioningReport")->trigger();
    }
    EXPECT_EQ(offered.value("reportCustomer"), "Brandt & Sons");
    EXPECT_EQ(offered.value("reportMachine"), "Press 4");
    EXPECT_TRUE(offered.value("reportDriveSerial").isEmpty());
    EXPECT_TRUE(offered.value("reportMotor").isEmpty());
}
