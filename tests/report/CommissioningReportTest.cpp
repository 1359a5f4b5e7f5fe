// The commissioning report against the simulated drive in virtual time: what
// it reads (and that it writes nothing), and its PDF read back as text with
// pdftotext: values in their units, raw values, decoded errors, the runs.

#include "RunSamples.h"

#include "report/CommissioningReport.h"
#include "support/DriveFixture.h"

#include "drive/RegisterMap.h"
#include "drive/Registers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using report_testing::sampleRun;
namespace reg = drivelink::reg;

namespace {

class CommissioningReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        rig.drive.setReg(reg::PeakCurrent, 3072);   // 3.00 A
        rig.drive.setReg(reg::FilterTime, 500);     // 0.5 ms
        rig.drive.setReg(reg::IdleCurrent, 60);     // 60 %
        rig.drive.setErrorRecord(0, 0x0001);        // Over Current
        rig.drive.setErrorRecord(5, 0x0118);        // Phase Error, Stall, and a high-byte bit without a name
        rig.drive.setErrorRecord(7, 0x0044);        // Under Voltage, Tracking Error: kept, not in the window
        rig.clearRecords();
    }

    report::ReportContent content(const report::DriveState& drive) const
    {
        report::ReportContent content;
        content.programVersion = QStringLiteral("1.0");
        content.madeAt = QDateTime(QDate(2026, 12, 17), QTime(12, 30), QTimeZone::utc());
        content.port = QStringLiteral("COM1");
        content.details = {QStringLiteral("Brandt & Sons"), QStringLiteral("Press 4, axis Y"),
                           QStringLiteral("KR-2026-00417"), QStringLiteral("86HS45 2-phase"),
                           QStringLiteral("Plant 3 <line 2> & packing"), QStringLiteral("R. Okafor")};
        content.settingsStored = QStringLiteral("Yes: stored at 12:28:00 UTC; no setting changed since.");
        content.drive = drive;
        content.runs = {sampleRun(20000, 200, 0.5, 0.3), sampleRun(1000, 200, 0.5)};
        return content;
    }

    // The PDF's text, laid out as on the page.
    QString pdfText(const QByteArray& pdf)
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            return {};
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pdf);
        file.close();
        QProcess process;
        process.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    testing_support::DriveRig rig;
    QTemporaryDir dir;
};

TEST_F(CommissioningReportTest, readsTheConfigurationAndErrorLogAndWritesNothing)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->configuration.valueOf(reg::PeakCurrent), 3072);
    EXPECT_EQ(drive->errors.values[5], 0x0118);
    EXPECT_TRUE(rig.drive.writes().isEmpty());
    EXPECT_EQ(rig.drive.frames().size(), qsizetype(reg::kBackedUpRegisters.size()) + 1)
        << "each configuration register, then the ten records in one read";
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(CommissioningReportTest, aDriveThatStopsAnsweringGivesNoStateAndSaysWhere)
{
    rig.drive.faults().answersLeft = 3;
    QString failure;
    EXPECT_FALSE(report::readDriveState(rig.link, &failure));
    EXPECT_EQ(failure, "MircoStep (32)");
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

TEST_F(CommissioningReportTest, pdfTextHoldsValuesInUnitsRawValuesErrorsAndRuns)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    const QString text = pdfText(report::reportPdf(content(*drive), QPageSize::A4)).simplified();
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QStringList expected{
        "KR7040 Commissioning Report", "Corvath Axivane for KR7040 1.0", "2026-12-17 12:30:00 UTC", "COM1",
        "Customer Brandt & Sons", "Machine or axis Press 4, axis Y", "Drive serial number KR-2026-00417",
        "Motor 86HS45 2-phase", "Plant 3 <line 2> & packing", "Technician R. Okafor",
        // the summary: the run at the drive's gains is the earlier one, and it overshoots
        "Gains the drive holds Kp 1000, Ki 200",
        "Step test at these gains Not met: overshoot 24.6 % (at most 5 %), steady-state error 0.0 % (within ±2 %)",
        "Settings stored in the drive Yes: stored at 12:28:00 UTC", "Error log Records holding errors: 0, 5, 7.",
        "Technician Customer Name R. Okafor Signature Date",
        // caption, value in its unit (on or off for a flag), register, raw value
        "Out Current (A) 3.00 A 31 3072", "Filter time (ms) 0.5 ms 81 500", "Idle Current (%) 60 % 78 60",
        "Idle Start Time (ms) 2000 ms 79 2000", "Kp 1000 0 1000", "Filter Enable off 80 0",
        "Phase Error Detection on 149 1",
        // the runs
        "Latest 2026-11-17 09:30:00 UTC 20000 200 0.50 A 50 \u00b5s", "Earlier 1 2026-11-17 09:30:00 UTC 1000 200",
        // the records decoded as the Error Log and axivane-cli decode them
        "0 16 0x0001 Over Current", "5 21 0x0118 Phase Error, Stall, unknown bit 0x0100",
        "7 23 0x0044 Under Voltage, Tracking Error", "1 17 0x0000 no error"};
    for (const QString& line : expected)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
}

TEST_F(CommissioningReportTest, summarySaysWhenNoRunWasAtTheDrivesGainsAndWhenTheyMetTheTargets)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent made = content(*drive);
    made.settingsStored.clear();
    made.runs = {sampleRun(20000, 200, 0.5, 0.3)};
    QString html = report::reportHtml(made);
    EXPECT_TRUE(html.contains("No step test in this report was run at these gains."));
    EXPECT_TRUE(html.contains("Not known to this report."));

    // The same run judged against an overshoot limit it keeps.
    made.runs = {sampleRun(1000, 200, 0.5)};
    made.targets.maxOvershootPercent = 30;
    html = report::reportHtml(made);
    EXPECT_TRUE(html.contains("<b>Met</b>: overshoot 24.6 % (at most 30 %)")) << html.toStdString();
}

// A report made in a session speaks in its summary of that session's runs
// alone; a run from another session or drive, even at the drive's gains, is
// listed apart under its port.
TEST_F(CommissioningReportTest, summarySpeaksOnlyOfTheRunsOfTheReportsSession)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent made = content(*drive);
    made.session = QStringLiteral("2026-12-17T12:00:00.000Z");
    made.targets.maxOvershootPercent = 30;
    report::TuningRun elsewhere = sampleRun(1000, 200, 0.5);
    elsewhere.port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    elsewhere.session = QStringLiteral("2026-12-17T11:00:00.000Z");
    made.runs = {elsewhere};
    QString html = report::reportHtml(made);
    EXPECT_TRUE(html.contains("No step test was made on this drive in this session.")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>Met</b>"));
    EXPECT_TRUE(html.contains("<h3>Step tests from other sessions</h3>"));
    EXPECT_TRUE(html.contains("COM1 (/dev/ttyUSB0)"));

    report::TuningRun here = sampleRun(20000, 200, 0.5, 0.3);
    here.session = made.session;
    made.runs = {here, elsewhere};
    html = report::reportHtml(made);
    EXPECT_TRUE(html.contains("No step test of this session on this drive was run at these gains."))
        << html.toStdString();

    here = elsewhere;
    here.session = made.session;
    made.runs = {here, elsewhere};
    EXPECT_TRUE(report::reportHtml(made).contains("<b>Met</b>: overshoot 24.6 % (at most 30 %)"));
}

// A table that runs onto the next page has its header row there too: the
// error log, pushed down by a longer and longer note on the runs, until it
// splits across two pages.
TEST_F(CommissioningReportTest, aTableSplitByAPageBreakHasItsHeaderOnEachPage)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent made = content(*drive);
    const QRegularExpression recordRow(QStringLiteral("\\b(1[6-9]|2[0-5])\\s+0x0"));
    bool split = false;
    for (int words = 100; words <= 1600 && !split; words += 50) {
        made.runsSource = QStringLiteral("Note. ").repeated(words);
        const QString text = pdfText(report::reportPdf(made, QPageSize::A4));
        if (text.isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        int pagesWithRecords = 0;
        for (const QString& page : text.split(QLatin1Char('\f'))) {
            if (!page.contains(recordRow))
                continue;
            ++pagesWithRecords;
            EXPECT_TRUE(page.simplified().contains("Record Register Value Errors")) << page.toStdString();
        }
        split = pagesWithRecords == 2;
    }
    EXPECT_TRUE(split) << "no note length split the table";
}

// Every page says whose drive it is and where the reader is, so a page that
// comes loose still belongs somewhere.
TEST_F(CommissioningReportTest, everyPageCarriesCustomerMachineSerialDateAndItsNumber)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    const QString text = pdfText(report::reportPdf(content(*drive), QPageSize::A4));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QStringList pages = text.split(QLatin1Char('\f'));
    if (pages.last().trimmed().isEmpty())
        pages.removeLast();
    ASSERT_GE(pages.size(), 3);
    for (int k = 0; k < pages.size(); ++k) {
        const QString page = pages[k].simplified();
        for (const QString& expected :
             {QStringLiteral("Customer: Brandt & Sons"), QStringLiteral("Machine: Press 4, axis Y"),
              QStringLiteral("Drive serial: KR-2026-00417"), QStringLiteral("Date: 2026-12-17"),
              QStringLiteral("page %1 of %2").arg(k + 1).arg(pages.size())})
            EXPECT_TRUE(page.contains(expected)) << "page " << k + 1 << ": " << expected.toStdString();
    }
}

// However far a note pushes the error log down, no page holds only one or
// two of its rows.
TEST_F(CommissioningReportTest, noPageHoldsOnlyOneOrTwoRowsOfATable)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent made = content(*drive);
    const QRegularExpression recordRow(QStringLiteral("\\b(1[6-9]|2[0-5])\\s+0x0"));
    for (int words = 100; words <= 1600; words += 50) {
        made.runsSource = QStringLiteral("Note. ").repeated(words);
        const QString text = pdfText(report::reportPdf(made, QPageSize::A4));
        if (text.isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        for (const QString& page : text.split(QLatin1Char('\f'))) {
            const qsizetype rows = page.count(recordRow);
            EXPECT_TRUE(rows == 0 || rows >= 3) << words << " words: " << rows << " rows on a page";
        }
    }
}

// The report names settings in plain English and as the window shows their
// options; the windows' own captions are not changed by it.
TEST_F(CommissioningReportTest, settingsReadAsTheWindowShowsThemInCorrectEnglish)
{
    rig.drive.setReg(reg::ActiveEna, 1);
    rig.drive.setReg(reg::PulseInputModeChoice, 3);
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    const QByteArray pdf = report::reportPdf(content(*drive), QPageSize::A4);
    const QString text = pdfText(pdf).simplified();
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const char* expected :
         {"Micro Step 1 32 1", "Amplitude 1 0 64 0", "Amplitude 2 0 68 0", "Amplitude 3 128 72 128",
          "Alarm Signal Active Low 151 0", "ENA Active Level Active High 150 1",
          "Input Settings Input Mode CW/CCW, Active Edge Falling, Direction Change"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n--- in ---\n" << text.toStdString();
    for (const char* slip : {"Mirco", "Ampitude", "active ENA", "Pulse input mode choice"})
        EXPECT_FALSE(text.contains(QLatin1String(slip))) << slip;
    EXPECT_EQ(reg::caption(reg::MircoStep), "Mirco Step") << "the window keeps its caption";

    // The figure is drawn, not pasted: its words are text, and the PDF holds no picture.
    EXPECT_TRUE(text.contains("Current loop step response"));
    EXPECT_FALSE(pdf.contains("/Subtype /Image"));
}

TEST_F(CommissioningReportTest, withoutRunsTheReportSaysSo)
{
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent noRuns = content(*drive);
    noRuns.runs.clear();
    EXPECT_TRUE(report::reportHtml(noRuns).contains("No step test is in this report."));
}

TEST_F(CommissioningReportTest, pageSizeFollowsTheLocaleAndTheFileIsWrittenWholeOrNotAtAll)
{
    EXPECT_EQ(report::pageSizeFor(QLocale(QLocale::English, QLocale::UnitedStates)), QPageSize::Letter);
    EXPECT_EQ(report::pageSizeFor(QLocale(QLocale::German, QLocale::Germany)), QPageSize::A4);
    EXPECT_EQ(report::pageSizeFor(QLocale(QLocale::English, QLocale::UnitedKingdom)), QPageSize::A4);

    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/report.pdf"));
    EXPECT_FALSE(report::saveReport(missing, content(*drive), QPageSize::A4).isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_EQ(report::saveReport(path, content(*drive), QPageSize::Letter), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
}

TEST_F(CommissioningReportTest, namesTheRecommendationAndTheRunOfTheGainsTheDriveHolds)
{
    rig.drive.setReg(reg::CurrentLoopProportionalGain, 1000);
    rig.drive.setReg(reg::CurrentLoopIntegralGain, 200);
    const auto drive = report::readDriveState(rig.link);
    ASSERT_TRUE(drive);
    report::ReportContent withSearch = content(*drive);
    withSearch.runs[0].recommended = true;
    const QString html = report::reportHtml(withSearch);
    EXPECT_TRUE(html.contains("Recommended by the gain search: Latest, Kp 20000, Ki 200.")) << html.toStdString();
    EXPECT_TRUE(html.contains("The drive holds Kp 1000, Ki 200: Earlier 1 was tested with them."));

    // Gains no run of the report was tested with, and no recommendation.
    rig.drive.setReg(reg::CurrentLoopIntegralGain, 300);
    const auto other = report::readDriveState(rig.link);
    ASSERT_TRUE(other);
    const QString without = report::reportHtml(content(*other));
    EXPECT_FALSE(without.contains("Recommended by"));
    EXPECT_TRUE(without.contains("The drive holds Kp 1000, Ki 300: no run in this report was tested with them."));
}

// A search of fourteen tests in a runs file, oldest first: Kp 1001 to 1014,
// Ki 200. The report shows four, newest first.
TEST(ReportRunChoice, theNewestTheRecommendationAndTheHeldGainsComeFirst)
{
    struct Case {
        const char* name;
        int runs;
        int recommendedKp;                      // 0: none marked
        std::optional<drivetasks::Gains> held;
        std::vector<double> shownKp;
    };
    const Case cases[]{
        {"no marks: the newest four", 14, 0, std::nullopt, {1014, 1013, 1012, 1011}},
        {"search kept its present gains' run", 14, 1003, drivetasks::Gains{1001, 200}, {1014, 1013, 1003, 1001}},
        {"the recommendation applied, and the newest", 14, 1014, drivetasks::Gains{1014, 200}, {1014, 1013, 1012, 1011}},
        {"held gains in no run", 14, 1005, drivetasks::Gains{4000, 200}, {1014, 1013, 1012, 1005}},
        {"fewer runs than rows", 3, 1002, drivetasks::Gains{1001, 200}, {1003, 1002, 1001}},
    };
    for (const Case& c : cases) {
        report::TuningRuns file;
        for (int k = 1; k <= c.runs; ++k) {
            file.runs.push_back(sampleRun(1000 + k, 200, 0.5));
            file.runs.back().recommended = 1000 + k == c.recommendedKp;
        }
        std::vector<double> shown;
        for (const report::TuningRun& run : report::latestRuns(file, c.held))
            shown.push_back(run.kp);
        EXPECT_EQ(shown, c.shownKp) << c.name;
    }
}

} // namespace
