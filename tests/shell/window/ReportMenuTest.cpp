// Tools > Commissioning Report… through the main window's menu and the
// details dialog's widgets, against the simulated drive in virtual time.

#include "WindowRig.h"

#include "link/Registers.h"
#include "report/TuningRuns.h"
#include "support/Fakes.h"
#include "support/WhenShown.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace reg = drivelink::reg;
using window_testing::WindowRig;

class ReportMenu : public ::testing::Test {
protected:
    ReportMenu()
    {
        w.window->setFileDialogs(files);
        w.rig.drive.setReg(reg::PeakCurrent, 3072);
        w.rig.drive.setErrorRecord(0, 0x11);
        w.connectDrive();
        QCoreApplication::processEvents();
        files.path = dir.filePath(QStringLiteral("report.pdf"));
        w.rig.clearRecords();
    }

    // Fills the details dialog and presses Write Report….
    void runReport(const QString& runsFile)
    {
        testing_support::WhenShown details(QStringLiteral("reportDetailsDialog"), [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("reportSite"))->setText(QStringLiteral("Hall 2"));
            dialog->findChild<QLineEdit*>(QStringLiteral("reportTechnician"))->setText(QStringLiteral("J. Ruiz"));
            dialog->findChild<QLineEdit*>(QStringLiteral("reportRunsFile"))->setText(runsFile);
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("reportButtons"))->button(QDialogButtonBox::Ok)->click();
        });
        w.action("mnuCommissioningReport")->trigger();
    }

    QString savedRuns()
    {
        report::TuningRun run{1000, 200, 0.5, 50, QDateTime::currentDateTimeUtc(), {}};
        for (int k = 0; k < report::kRunSampleCount; ++k)
            run.samplesA.push_back(float(std::round(0.5 * (1 - std::exp(-k / 10.0)) * 1024) / 1024));
        const QString path = dir.filePath(QStringLiteral("runs.json"));
        EXPECT_EQ(report::saveRuns(path, {QDateTime::currentDateTimeUtc(), QStringLiteral("COM1"), {run}}), QString());
        return path;
    }

    QTemporaryDir dir;
    WindowRig w;
    // The report's PDF goes where this answers.
    testing_support::ScriptedFileDialogs files;
};

TEST_F(ReportMenu, readsTheDriveWritesNothingToItAndSavesThePdf)
{
    runReport(savedRuns());
    QFile pdf(files.path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
    EXPECT_EQ(files.asked, QStringList{"Commissioning Report"});
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    EXPECT_EQ(w.rig.drive.frames().size(), 21);
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
    EXPECT_TRUE(w.driveCommandsEnabled(true)) << "back on afterwards";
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
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    EXPECT_FALSE(QFile::exists(files.path));
}

TEST_F(ReportMenu, aDriveThatStopsAnsweringLeavesNoReport)
{
    w.rig.drive.faults().answersLeft = 5;
    runReport({});
    EXPECT_FALSE(QFile::exists(files.path));
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    EXPECT_FALSE(w.rig.boxes.shown().isEmpty()) << "the communication error";
}

} // namespace
