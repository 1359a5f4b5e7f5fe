// The strip under the Current Loop window's buttons: figures of the latest and
// earlier runs, the faded earlier curves, the sampling period kept in the
// settings, and the export, all against the simulated drive.

#include "WindowFixture.h"

#include "currentloop/FiguresStrip.h"
#include "currentloop/PlotPainter.h"
#include "currentloop/RunHistory.h"
#include "drivetasks/StepFigures.h"
#include "drive/Registers.h"
#include "link/ReplyCheck.h"
#include "report/TuningRuns.h"
#include "ui/FileDialogs.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QTableWidget>
#include <QDir>
#include <QTemporaryDir>

#include <utility>

using namespace currentloop_testing;
using currentloop::ExportKind;
using currentloop::ExportTarget;

namespace {

// The samples of the last step test, as the drive sent them: the link's last
// reply is the 200-register block.
std::vector<float> receivedSamples(const testing_support::LinkEvents& events)
{
    // The request the reply is checked against: a holding-register read of kStepSampleCount
    // registers from the step response buffer. Each raw register is cast to qint16 first, so
    // currents below zero come out negative rather than as large positive values.
    const drivelink::Request block{drivelink::reg::kDriveAddress, drivelink::reg::kReadHolding,
                                   drivelink::reg::StepResponseBuffer, drivelink::reg::kStepSampleCount};
    std::vector<float> samples;
    for (quint16 raw : drivelink::checkReply(block, events.lastReply()).registers)
        samples.push_back(drivelink::driveUnitsToAmps(qint16(raw)));
    return samples;
}


// Column indices of the run figures table, used by cellText. The order must match the table's own
// column order, or every figure check reads the wrong cell.
enum Column { RunColumn, RiseColumn, OvershootColumn, Settling2Column, Settling5Column, ErrorColumn, PeakColumn };

class FiguresStripTest : public CurrentLoopWindowTest {
protected:
    // The sampling period is a setting kept across windows, so a test that changes it would leak
    // it into the next one. SetUp and TearDown both reset it to the default.
    void SetUp() override
    {
        open();
        samplePeriod()->setValue(drivetasks::kDefaultSamplePeriodUs);
    }
    void TearDown() override { samplePeriod()->setValue(drivetasks::kDefaultSamplePeriodUs); }

    // Every control is looked up by object name. A renamed widget makes these return null, and the
    // tests then crash instead of failing.
    currentloop::FiguresStrip* strip() const
    {
        return window->findChild<currentloop::FiguresStrip*>(QStringLiteral("figuresStrip"));
    }
    QTableWidget* table() const { return window->findChild<QTableWidget*>(QStringLiteral("runFiguresTable")); }
    QDoubleSpinBox* samplePeriod() const
    {
        return window->findChild<QDoubleSpinBox*>(QStringLiteral("samplePeriodBox"));
    }
    QPushButton* clearEarlier() const
    {
        return window->findChild<QPushButton*>(QStringLiteral("clearEarlierRunsButton"));
    }
    QPushButton* exportButton() const { return window->findChild<QPushButton*>(QStringLiteral("exportButton")); }
    QPushButton* saveRuns() const { return window->findChild<QPushButton*>(QStringLiteral("saveRunsButton")); }
    QPushButton* openRuns() const { return window->findChild<QPushButton*>(QStringLiteral("openRunsButton")); }

    // The runs file dialogs answer with each of `paths` in turn, then cancel.
    struct AnsweringDialogs final : ui::FileDialogs {
        // Answers consumed front to back. asked counts every call, including those that cancel
        // once the list is used up.
        QStringList paths;
        int asked = 0;
        QString saveFileName(const QString&, const QString&, const QString&) override { return next(); }
        QString openFileName(const QString&, const QString&) override { return next(); }
        // An empty QString stands for a cancelled dialog.
        QString next()
        {
            ++asked;
            return paths.isEmpty() ? QString() : paths.takeFirst();
        }
    };
    // Resets the count so each save is counted on its own. The dialogs are handed to the strip
    // before the button is clicked.
    void saveRunsTo(const QStringList& paths)
    {
        dialogs.paths = paths;
        dialogs.asked = 0;
        strip()->setRunsFileDialogs(dialogs);
        click(saveRuns());
    }
    // Gives a single answer and leaves asked as it was. A second ask would be cancelled.
    void openRunsFrom(const QString& path)
    {
        dialogs.paths = {path};
        strip()->setRunsFileDialogs(dialogs);
        click(openRuns());
    }
    AnsweringDialogs dialogs;

    // Types the Kp into the first entry field and clicks the manual tuning button. That runs one
    // step test against the simulated drive and adds a run to the strip.
    void stepTestWithKp(const QString& kp)
    {
        type(0, kp);
        click(manualTuning());
    }
    // Assumes the cell holds an item. An empty cell returns null and crashes here.
    QString cellText(int row, int column) const { return table()->item(row, column)->text(); }

    // Export answers the save dialog with each of `answers` in turn, then
    // cancels, and counts the asks.
    int exportTo(QList<std::optional<ExportTarget>> answers)
    {
        int asked = 0;
        strip()->setExportAsker([&asked, answers](QWidget*, const QString&) -> std::optional<ExportTarget> {
            // k is the zero-based index of this ask. Asks past the end of answers cancel, so a
            // strip that asks again after a failure eventually stops. The returned count shows how
            // many times the strip asked.
            const qsizetype k = asked++;
            return k < answers.size() ? answers.at(k) : std::nullopt;
        });
        click(exportButton());
        return asked;
    }
    // Wraps a single answer. Passing std::nullopt gives one cancelled ask.
    int exportTo(std::optional<ExportTarget> target) { return exportTo(QList<std::optional<ExportTarget>>{target}); }
    QPushButton* exportVisibleButton() const
    {
        return window->findChild<QPushButton*>(QStringLiteral("exportVisibleRangeButton"));
    }
    void exportVisibleTo(const ExportTarget& target)
    {
        bool asked = false;
        strip()->setExportAsker([&asked, target](QWidget*, const QString&) -> std::optional<ExportTarget> {
            // std::exchange returns the old flag and sets it. The first ask gets the target, and
            // every later ask is cancelled.
            return std::exchange(asked, true) ? std::nullopt : std::optional(target);
        });
        click(exportVisibleButton());
    }
    // A left drag on the plot between two points of its present view.
    void zoomPlot(float x0, float y0, float x1, float y1)
    {
        // The mapping is built from the view shown now and the widget's size, so data coordinates
        // turn into pixels. Press, a move with the left button held, then release make one drag.
        const currentloop::PlotMapping mapping(plot()->views().current(), QSizeF(plot()->size()));
        mouse(plot(), QEvent::MouseButtonPress, mapping.toPixel(x0, y0), Qt::LeftButton, Qt::LeftButton);
        mouse(plot(), QEvent::MouseMove, mapping.toPixel(x1, y1), Qt::NoButton, Qt::LeftButton);
        mouse(plot(), QEvent::MouseButtonRelease, mapping.toPixel(x1, y1), Qt::LeftButton, Qt::NoButton);
    }
    // Returns the first bytes of the file, or an empty array when it cannot be opened. The export
    // test uses this to tell the written format by its signature.
    QByteArray fileStart(const QString& path, int bytes = 8) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
    }

    // A fresh temporary directory for each test, removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(FiguresStripTest, stripSitsBelowTheButtonsAndTheWindowGrowsByIt)
{
    // 6765 x 4845 twips at 96 DPI: 451 x 323 pixels, the window's own size;
    // its controls lie on a sheet, which is the window's size as laid out.
    const auto* sheet = window->findChild<QWidget*>(QStringLiteral("controlsSheet"));
    // At 96 DPI a pixel is 15 twips: 6765 / 15 = 451 and 4845 / 15 = 323.
    EXPECT_EQ(sheet->minimumWidth(), 451);
    // The notice row (gains not read, line lost) comes first, then the strip,
    // then the tuning assistant.
    const QRect noticeRow = window->findChild<QWidget*>(QStringLiteral("noticeRow"))->geometry();
    EXPECT_EQ(noticeRow.top(), 323);
    // QRect::bottom() is inclusive, so bottom() + 1 is the first row below the notice row. The
    // strip starts exactly there.
    EXPECT_EQ(strip()->geometry().top(), noticeRow.bottom() + 1);
    const auto* assistant = window->findChild<QWidget*>(QStringLiteral("tuningAssistant"));
    // The sheet ends right after the assistant, which follows the strip with no gap.
    EXPECT_EQ(sheet->minimumHeight(), strip()->geometry().bottom() + 1 + assistant->height());
    EXPECT_LE(manualTuning()->geometry().bottom(), strip()->geometry().top());
    // Each value divided by 15: 960 → 64, 4200 → 280, 2055 → 137, 525 → 35.
    EXPECT_EQ(manualTuning()->geometry(), QRect(64, 280, 137, 35)); // 960, 4200, 2055 x 525 twips
    const QList<QWidget*> controls{samplePeriod(), clearEarlier(), exportButton(), saveRuns(), openRuns(), table()};
    // Each strip control needs an accessible name and a tab stop, and must lie wholly inside the
    // strip.
    for (QWidget* control : controls) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << qPrintable(control->objectName());
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << qPrintable(control->objectName());
        EXPECT_TRUE(strip()->rect().contains(control->geometry())) << qPrintable(control->objectName());
    }
}

TEST_F(FiguresStripTest, keepsTheLatestAndThreeEarlierRunsNewestFirst)
{
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_FALSE(exportButton()->isEnabled()) << "nothing to export before a step test";
    // Five tests, but the table holds only the latest run and three earlier ones. The first run,
    // Kp 1000, is the one pushed out.
    for (const char* kp : {"1000", "3000", "8000", "20000", "2500"})
        stepTestWithKp(QString::fromLatin1(kp));
    ASSERT_EQ(table()->rowCount(), 4);
    const QStringList kps{"2500", "20000", "8000", "3000"}; // 1000 has dropped out
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(cellText(row, RunColumn).startsWith("Kp " + kps[row] + " Ki 200\n0.5 A")) << row;
    // Row 0 is the latest run, so row 1 is earlier run 1.
    EXPECT_TRUE(table()->item(1, RunColumn)->toolTip().startsWith("Earlier run 1: Kp 20000"));

    // Clearing keeps only the latest run. The clear button is then disabled because there is
    // nothing earlier, while export stays possible.
    click(clearEarlier());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_TRUE(cellText(0, RunColumn).startsWith("Kp 2500"));
    EXPECT_FALSE(clearEarlier()->isEnabled());
    EXPECT_TRUE(exportButton()->isEnabled());
}

// Exact colour match over every pixel, stopping at the first hit. Anti-aliased edges never match,
// so a curve needs at least some pixels drawn in its plain colour.
bool holdsColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(FiguresStripTest, earlierRunsAreDrawnFadedInTheirLegendColoursUntilCleared)
{
    stepTestWithKp("1000");
    stepTestWithKp("20000");
    stepTestWithKp("3000");
    // Redrawn before reading the drawing, so the image holds every run added so far.
    plot()->redraw();
    // Kp 20000 is earlier run 0, Kp 1000 is earlier run 1, and the latest run, Kp 3000, uses the
    // curve colour.
    EXPECT_TRUE(holdsColour(plot()->drawing(), currentloop::earlierRunColor(0)));
    EXPECT_TRUE(holdsColour(plot()->drawing(), currentloop::earlierRunColor(1)));
    EXPECT_TRUE(holdsColour(plot()->drawing(), currentloop::colors::kCurve));

    click(clearEarlier());
    plot()->redraw();
    EXPECT_FALSE(holdsColour(plot()->drawing(), currentloop::earlierRunColor(0)));
    EXPECT_FALSE(holdsColour(plot()->drawing(), currentloop::earlierRunColor(1)));
}

TEST_F(FiguresStripTest, showsTheModulesFiguresOfTheSamplesReceived)
{
    stepTestWithKp("20000");
    const std::vector<float> samples = receivedSamples(rig.events);
    ASSERT_EQ(samples.size(), 200u);
    // The figures are worked out independently from the samples received, with 0.5 A and 50 µs a
    // sample. The table must then show the same numbers.
    const auto f = drivetasks::stepFigures(samples, 0.5, 50.0);
    ASSERT_TRUE(f.riseSamples.exists() && f.settling2Samples.exists());
    // At 50 µs a sample, one sample is 0.05 ms. For example, 12.0 samples read as "12.0 smp" and
    // "0.60 ms".
    EXPECT_EQ(cellText(0, RiseColumn), QStringLiteral("%1 smp\n%2 ms")
                                           .arg(*f.riseSamples.value, 0, 'f', 1)
                                           .arg(*f.riseSamples.value * 0.05, 0, 'f', 2));
    EXPECT_EQ(cellText(0, OvershootColumn), QStringLiteral("%1 %").arg(*f.overshootPercent.value, 0, 'f', 1));
    EXPECT_GT(*f.overshootPercent.value, 10.0) << "Kp 20000 rings";
    EXPECT_EQ(cellText(0, ErrorColumn), QStringLiteral("%1 %").arg(*f.steadyStateErrorPercent.value, 0, 'f', 1));
    EXPECT_TRUE(cellText(0, PeakColumn).startsWith(QString::number(*f.peakA.value, 'f', 3) + " A"));
}

TEST_F(FiguresStripTest, missingFiguresShowADashAndTheReason)
{
    // Entering 0 in the third field sets the test current to 0 A. That leaves rise, overshoot,
    // settling and error undefined, while the peak is still a measured value.
    typeAndEnter(2, "0");
    click(manualTuning());
    for (int column : {RiseColumn, OvershootColumn, Settling2Column, Settling5Column, ErrorColumn}) {
        EXPECT_EQ(cellText(0, column), QStringLiteral("\u2014")) << column;
        EXPECT_TRUE(table()->item(0, column)->toolTip().contains("the test current is 0 A")) << column;
        // The accessible description must carry the same reason as the tooltip, so screen readers
        // get it too.
        EXPECT_EQ(table()->item(0, column)->data(Qt::AccessibleDescriptionRole), table()->item(0, column)->toolTip());
    }
    EXPECT_NE(cellText(0, PeakColumn), QStringLiteral("\u2014"));
}

TEST_F(FiguresStripTest, samplingPeriodScalesTheMillisecondsAndIsKeptForTheNextWindow)
{
    stepTestWithKp("1000");
    const QString at50 = cellText(0, RiseColumn);
    // Changing the period rewrites the figures without a new test. The sample counts stay the same
    // and only the milliseconds change.
    samplePeriod()->setValue(100.0);
    const QString at100 = cellText(0, RiseColumn);
    EXPECT_EQ(at50.section('\n', 0, 0), at100.section('\n', 0, 0)) << "the samples stay";
    // Doubling from 50 to 100 µs doubles the ms. Each value is rounded to two decimals, so up to
    // 0.005 each side doubles to 0.01; the tolerance of 0.011 allows for that.
    EXPECT_NEAR(at100.section('\n', 1).section(' ', 0, 0).toDouble(),
                2 * at50.section('\n', 1).section(' ', 0, 0).toDouble(), 0.011);

    // Reopening the window reads the period from the settings, so 100 must survive the close.
    window->close();
    open();
    EXPECT_EQ(samplePeriod()->value(), 100.0);
}

// --- export ------------------------------------------------------------------------

TEST_F(FiguresStripTest, csvHoldsEveryRunsHeaderAndSamples)
{
    stepTestWithKp("1000");
    stepTestWithKp("20000");
    const QString path = dir.filePath("runs.csv");
    // One ask, one file written.
    ASSERT_EQ(exportTo(ExportTarget{path, ExportKind::Csv}), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"run,Kp,Ki,test current (A),sampling period (us)",
                                            "latest,20000,200,0.5,50", "earlier 1,1000,200,0.5,50", "",
                                            "sample,time (ms),latest (A),earlier 1 (A)"}));
    // Four header lines plus the sample header, then 200 sample rows. Splitting on the trailing
    // newline adds one empty last element: 5 + 200 + 1 = 206.
    ASSERT_EQ(lines.size(), 5 + 200 + 1); // and the final newline
    // lines[5] is sample 0, so lines[204] is sample 199, at 199 × 0.05 = 9.95 ms.
    const QStringList last = lines[204].split(',');
    ASSERT_EQ(last.size(), 4);
    EXPECT_EQ(last[0], "199");
    EXPECT_EQ(last[1], "9.95");
    EXPECT_EQ(last[2].toDouble(), receivedSamples(rig.events).at(199))
        << "exact: samples are multiples of 1/1024 A";
    // A successful export shows no message box.
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(FiguresStripTest, figureAsPngAtItsSizeAndTwiceThatAndAsSvg)
{
    stepTestWithKp("1000");
    stepTestWithKp("20000");
    // The plain PNG is 800 × 580 and the double-size one is exactly twice that.
    const std::pair<ExportKind, QSize> cases[]{{ExportKind::Png, QSize(800, 580)},
                                               {ExportKind::PngDoubleSize, QSize(1600, 1160)}};
    for (const auto& [kind, size] : cases) {
        const QString path = dir.filePath(QStringLiteral("figure%1.png").arg(size.width()));
        exportTo(ExportTarget{path, kind});
        EXPECT_EQ(QImageReader(path).size(), size);
    }
    const QString svgPath = dir.filePath(QStringLiteral("figure.svg"));
    exportTo(ExportTarget{svgPath, ExportKind::Svg});
    QFile svg(svgPath);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    // The SVG carries the legend as text, with the latest run's gains, current and period, then
    // the earlier runs.
    EXPECT_TRUE(text.contains("Latest: Kp 20000, Ki 200, test current 0.50 A, 50 \u00b5s a sample"));
    EXPECT_TRUE(text.contains("Earlier 1: Kp 1000"));
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// --- runs file -----------------------------------------------------------------------

TEST_F(FiguresStripTest, savedRunsOpenAgainAsEarlierRuns)
{
    // Saving needs at least one run; opening a file does not.
    EXPECT_FALSE(saveRuns()->isEnabled()) << "nothing to keep before a step test";
    EXPECT_TRUE(openRuns()->isEnabled());
    stepTestWithKp("1000");
    stepTestWithKp("20000");
    const QString path = dir.filePath("runs.json");
    saveRunsTo({path});
    const auto saved = report::loadRuns(path);
    ASSERT_TRUE(saved) << saved.error.toStdString();
    EXPECT_EQ(saved.runs->port, "COM1");
    ASSERT_EQ(saved.runs->runs.size(), 2u);
    // The file lists runs oldest first, the reverse of the table's order.
    EXPECT_EQ(saved.runs->runs[0].kp, 1000) << "oldest first";
    EXPECT_EQ(saved.runs->runs[1].samplesA, receivedSamples(rig.events));
    EXPECT_EQ(saved.runs->runs[1].samplePeriodUs, 50);
    EXPECT_TRUE(saved.runs->runs[1].testedAt.isValid());

    // Next month: a new test, then last month's runs beside it.
    stepTestWithKp("3000");
    click(clearEarlier());
    // The period changes to 100 before opening. That shows whether an opened run uses its own
    // stored 50 µs or the current setting.
    samplePeriod()->setValue(100);
    openRunsFrom(path);
    // The latest run (Kp 3000) and the two opened runs, which all become earlier runs.
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_TRUE(cellText(0, RunColumn).startsWith("Kp 3000"));
    EXPECT_TRUE(cellText(1, RunColumn).startsWith("Kp 20000")) << "the file's newest is the newest earlier run";
    EXPECT_TRUE(cellText(2, RunColumn).startsWith("Kp 1000"));
    const auto figures = drivetasks::stepFigures(saved.runs->runs[1].samplesA, 0.5, 50);
    // The expected ms come from the saved samples at 50 µs, not at the 100 µs now set.
    EXPECT_TRUE(cellText(1, RiseColumn).endsWith(QStringLiteral("%1 ms").arg(*figures.msOf(figures.riseSamples).value, 0, 'f', 2)))
        << "an opened run keeps its own sampling period";
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// Each run keeps the line and session it ran in; a run opened from a file that
// came from another drive or session is marked, its line named, in the table
// and the plot readout.
TEST_F(FiguresStripTest, runsKeepTheirLineAndSessionAndRunsFromElsewhereAreMarked)
{
    // Sets the line name and session that new runs are stamped with. The saved run carries both
    // into the file.
    strip()->setSession(QStringLiteral("COM1 (/dev/ttyUSB0)"), QStringLiteral("A"));
    stepTestWithKp("1000");
    ASSERT_TRUE(strip()->runs().latest());
    EXPECT_EQ(strip()->runs().latest()->port, "COM1 (/dev/ttyUSB0)");
    EXPECT_EQ(strip()->runs().latest()->session, "A");
    const QString path = dir.filePath("runs.json");
    saveRunsTo({path});

    struct Case {
        const char* name;
        QString port;
        QString session;
        QString mark;  // in the run's tooltip; empty: none
    };
    // A run from the same line in another session is marked "another session"; one from another
    // line is marked "another drive". Either way the mark names the run's own line, not the
    // current one.
    const Case cases[]{
        {"same session", QStringLiteral("COM1 (/dev/ttyUSB0)"), QStringLiteral("A"), {}},
        {"another session on the line", QStringLiteral("COM1 (/dev/ttyUSB0)"), QStringLiteral("B"),
         QStringLiteral("\u2020 (COM1 (/dev/ttyUSB0), another session)")},
        {"another drive", QStringLiteral("COM2 (/dev/ttyUSB1)"), QStringLiteral("B"),
         QStringLiteral("\u2020 (COM1 (/dev/ttyUSB0), another drive)")},
    };
    for (const Case& c : cases) {
        strip()->setSession(c.port, c.session);
        // Earlier runs are cleared before each open, so the table always holds the latest run plus
        // the one opened run, in row 1.
        click(clearEarlier());
        openRunsFrom(path);
        ASSERT_EQ(table()->rowCount(), 2) << c.name;
        const QString tip = table()->item(1, RunColumn)->toolTip();
        EXPECT_EQ(cellText(1, RunColumn).contains(QStringLiteral("\u2020")), !c.mark.isEmpty()) << c.name;
        if (c.mark.isEmpty())
            EXPECT_FALSE(tip.contains(QStringLiteral("\u2020"))) << c.name;
        else
            EXPECT_TRUE(tip.contains(c.mark)) << c.name << ": " << tip.toStdString();
    }
}

TEST_F(FiguresStripTest, aRunsFileThatCannotBeWrittenIsNamedAndTheDialogAsksAgain)
{
    stepTestWithKp("1000");
    // A path inside a folder that does not exist cannot be written. The second answer has no
    // extension.
    const QString unwritable = dir.filePath("missing-folder/runs.json");
    saveRunsTo({unwritable, dir.filePath("runs")});
    // The failure is reported and the dialog asks once more. The second name is saved as
    // runs.json.
    EXPECT_EQ(dialogs.asked, 2);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown()[0].title, "Save Runs");
    EXPECT_TRUE(rig.boxes.shown()[0].text.startsWith(unwritable + " was not written: "))
        << rig.boxes.shown()[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
    const auto saved = report::loadRuns(dir.filePath("runs.json"));
    ASSERT_TRUE(saved) << "a name without an extension gets .json: " << saved.error.toStdString();
    EXPECT_EQ(saved.runs->runs.size(), 1u);
}

TEST_F(FiguresStripTest, aBadRunsFileIsRefusedAndNothingChanges)
{
    stepTestWithKp("1000");
    const QString path = dir.filePath("drive.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file carries the runs format and version, but its one run has a Kp of 0.
    file.write(R"({"format": "axivane-tuning-runs", "version": 1, "runs": [{"kp": 0}]})");
    file.close();
    openRunsFrom(path);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown()[0].title, "Open Runs");
    // The message ends with the run's position in the file and the field out of range.
    EXPECT_TRUE(rig.boxes.shown()[0].text.endsWith("run 1: \"kp\": 0 is outside 1 to 65535"))
        << rig.boxes.shown()[0].text.toStdString();
    // The refused file adds nothing: only the latest run remains.
    EXPECT_EQ(table()->rowCount(), 1);
}

// The form follows the extension typed, whatever type the dialog had selected.
TEST_F(FiguresStripTest, exportFormFollowsTheTypedExtension)
{
    stepTestWithKp("1000");
    // The eight-byte PNG file signature. SVG output is checked by its XML declaration and CSV by
    // its header's opening characters.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const struct {
        const char* name;
        ExportKind selected;
        QByteArray start;
    } cases[]{
        {"fig.png", ExportKind::Csv, png},
        {"fig.PNG", ExportKind::Svg, png},
        {"fig.svg", ExportKind::Png, "<?xml ve"},
        {"fig.csv", ExportKind::PngDoubleSize, "run,Kp,K"},
    };
    // Each case selects a type that disagrees with the name, including an upper-case .PNG. The
    // file is removed afterwards, so the next case starts empty.
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        EXPECT_EQ(exportTo(ExportTarget{path, c.selected}), 1) << c.name;
        EXPECT_EQ(fileStart(path), c.start) << c.name;
        QFile::remove(path);
    }
    // The PNG type at twice the size keeps its size for a .png name.
    const QString doubled = dir.filePath("twice.png");
    exportTo(ExportTarget{doubled, ExportKind::PngDoubleSize});
    EXPECT_EQ(QImageReader(doubled).size(), QSize(1600, 1160));
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// A save that succeeds shows no box: the status bar names the file. Each
// export's dialog is titled by what it exports; a cancelled one names nothing.
TEST_F(FiguresStripTest, eachExportIsTitledByWhatItExportsAndTheFileWrittenIsNamed)
{
    stepTestWithKp("1000");
    QStringList titles;
    const QString all = dir.filePath("all.csv");
    const QString visible = dir.filePath("visible.csv");
    // Three answers in turn: a CSV path, a cancel, then another CSV path. A fourth ask would take
    // from an empty list.
    QList<QString> answers{all, QString(), visible};
    strip()->setExportAsker([&](QWidget*, const QString& title) -> std::optional<ExportTarget> {
        titles << title;
        const QString path = answers.takeFirst();
        return path.isEmpty() ? std::nullopt : std::optional(ExportTarget{path, ExportKind::Csv});
    });
    click(exportButton());
    click(exportButton());
    click(exportVisibleButton());
    EXPECT_EQ(titles, (QStringList{"Export Step Tests", "Export Step Tests", "Export Visible Range"}));
    // The cancelled export wrote nothing, so only the two real files are named.
    EXPECT_EQ(rig.status.filesWritten(), (QStringList{all, visible}));
}

TEST_F(FiguresStripTest, exportRefusesAnExtensionOfNoFormAndAsksAgain)
{
    stepTestWithKp("1000");
    const QString refused = dir.filePath("fig.txt");
    const QString kept = dir.filePath("fig.csv");
    // The .txt name is refused without writing and the dialog asks again. Two asks in all, with
    // the second answer written.
    EXPECT_EQ(exportTo({ExportTarget{refused, ExportKind::Csv}, ExportTarget{kept, ExportKind::Csv}}), 2);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown()[0].title, "Export");
    EXPECT_TRUE(rig.boxes.shown()[0].text.startsWith("fig.txt is not a name Export can write"))
        << rig.boxes.shown()[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(refused));
    EXPECT_TRUE(QFile::exists(kept));
}

// After a zoom to samples 40 to 100, the CSV holds those rows only and the
// figure's axes are the view's; Export still writes every sample.
TEST_F(FiguresStripTest, visibleRangeExportHoldsWhatTheZoomShows)
{
    stepTestWithKp("1000");
    // A drag from sample 40 at 0.6 A to sample 100 at 0.1 A gives a view of Left 40 and Width 60.
    zoomPlot(40, 0.6f, 100, 0.1f);
    ASSERT_EQ(plot()->views().current().Left, 40);
    ASSERT_EQ(plot()->views().current().Width, 60);

    const QString visible = dir.filePath("visible.csv");
    exportVisibleTo(ExportTarget{visible, ExportKind::Csv});
    QFile file(visible);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The header has three lines: the run header, one run and a blank. Then come the sample header
    // and rows 40 to 100 inclusive (61 of them), plus the empty element after the final newline.
    ASSERT_EQ(lines.size(), 4 + 61 + 1);
    EXPECT_EQ(lines[3], "sample,time (ms),latest (A)");
    EXPECT_TRUE(lines[4].startsWith("40,2,"));
    EXPECT_TRUE(lines[64].startsWith("100,5,"));

    const QString whole = dir.filePath("whole.png");
    const QString zoomed = dir.filePath("zoomed.png");
    exportTo(ExportTarget{whole, ExportKind::Png});
    exportVisibleTo(ExportTarget{zoomed, ExportKind::Png});
    EXPECT_EQ(QImageReader(zoomed).size(), QSize(800, 580));
    // The zoomed figure keeps the plain PNG size, but its content differs from the whole-range
    // figure.
    EXPECT_NE(QImage(zoomed), QImage(whole));
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(FiguresStripTest, failedWriteSaysWhyAndCancelWritesNothing)
{
    stepTestWithKp("1000");
    const QString path = dir.filePath("missing-folder/runs.csv");
    const QString elsewhere = dir.filePath("runs");
    // The failed place, then another one typed without a suffix: the same runs land there.
    EXPECT_EQ(exportTo({ExportTarget{path, ExportKind::Csv}, ExportTarget{elsewhere, ExportKind::Csv}}), 2);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_TRUE(rig.boxes.shown()[0].text.startsWith("Could not save " + path + "\n"));
    // The second line of the message gives the reason for the failure.
    EXPECT_GT(rig.boxes.shown()[0].text.section('\n', 1).size(), 0) << "the reason follows";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(elsewhere)) << "the asker adds the suffix; the strip saves where it is told";
    QFile::remove(elsewhere);

    rig.boxes.clear();
    // One ask, cancelled: no box, and after the earlier removal the directory stays empty.
    EXPECT_EQ(exportTo(std::nullopt), 1);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
