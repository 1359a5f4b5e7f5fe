// The strip under the Current Loop window's buttons: figures of the latest and
// earlier runs, the faded earlier curves, the sampling period kept in the
// settings, and the export, all against the simulated drive.

#include "WindowFixture.h"

#include "currentloop/FiguresStrip.h"
#include "currentloop/RunHistory.h"
#include "currentloop/StepFigures.h"
#include "link/Registers.h"
#include "link/ReplyCheck.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QTableWidget>
#include <QDir>
#include <QTemporaryDir>

using namespace currentloop_testing;
using currentloop::ExportKind;
using currentloop::ExportTarget;

namespace {

// The samples of the last step test, as the drive sent them: the link's last
// reply is the 200-register block.
std::vector<float> receivedSamples(const drivelink::Link& link)
{
    const drivelink::Request block{drivelink::reg::kDriveAddress, drivelink::reg::kReadHolding,
                                   drivelink::reg::StepResponseBuffer, drivelink::reg::kStepSampleCount};
    std::vector<float> samples;
    for (quint16 raw : drivelink::checkReply(block, link.replyFrame()).registers)
        samples.push_back(drivelink::driveUnitsToAmps(qint16(raw)));
    return samples;
}


enum Column { RunColumn, RiseColumn, OvershootColumn, Settling2Column, Settling5Column, ErrorColumn, PeakColumn };

class FiguresStripTest : public CurrentLoopWindowTest {
protected:
    void SetUp() override
    {
        open();
        samplePeriod()->setValue(currentloop::kDefaultSamplePeriodUs);
    }
    void TearDown() override { samplePeriod()->setValue(currentloop::kDefaultSamplePeriodUs); }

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

    void stepTestWithKp(const QString& kp)
    {
        type(0, kp);
        click(manualTuning());
    }
    QString cellText(int row, int column) const { return table()->item(row, column)->text(); }

    // Export answers the save dialog with `target`, and counts the asks.
    int exportTo(std::optional<ExportTarget> target)
    {
        int asked = 0;
        strip()->setExportAsker([&asked, target](QWidget*) {
            ++asked;
            return target;
        });
        click(exportButton());
        return asked;
    }

    QTemporaryDir dir;
};

TEST_F(FiguresStripTest, stripSitsBelowTheButtonsAndTheWindowGrowsByIt)
{
    // 6765 x 4845 twips at 96 DPI: 451 x 323 pixels, the specified part.
    EXPECT_EQ(window->width(), 451);
    // The notice row (gains not read, line lost) comes first, then the strip.
    const QRect noticeRow = window->findChild<QWidget*>(QStringLiteral("noticeRow"))->geometry();
    EXPECT_EQ(noticeRow.top(), 323);
    EXPECT_EQ(strip()->geometry().top(), noticeRow.bottom() + 1);
    EXPECT_EQ(window->height(), strip()->geometry().bottom() + 1);
    EXPECT_LE(manualTuning()->geometry().bottom(), strip()->geometry().top());
    EXPECT_EQ(manualTuning()->geometry(), QRect(64, 280, 137, 35)); // 960, 4200, 2055 x 525 twips
    const QList<QWidget*> controls{samplePeriod(), clearEarlier(), exportButton(), table()};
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
    for (const char* kp : {"1000", "3000", "8000", "20000", "2500"})
        stepTestWithKp(QString::fromLatin1(kp));
    ASSERT_EQ(table()->rowCount(), 4);
    const QStringList kps{"2500", "20000", "8000", "3000"}; // 1000 has dropped out
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(cellText(row, RunColumn).startsWith("Kp " + kps[row] + " Ki 200\n0.5 A")) << row;
    EXPECT_TRUE(table()->item(1, RunColumn)->toolTip().startsWith("Earlier run 1: Kp 20000"));

    click(clearEarlier());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_TRUE(cellText(0, RunColumn).startsWith("Kp 2500"));
    EXPECT_FALSE(clearEarlier()->isEnabled());
    EXPECT_TRUE(exportButton()->isEnabled());
}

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
    plot()->redraw();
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
    const std::vector<float> samples = receivedSamples(rig.link);
    ASSERT_EQ(samples.size(), 200u);
    const auto f = currentloop::stepFigures(samples, 0.5, 50.0);
    ASSERT_TRUE(f.riseSamples.exists() && f.settling2Samples.exists());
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
    typeAndEnter(2, "0");
    click(manualTuning());
    for (int column : {RiseColumn, OvershootColumn, Settling2Column, Settling5Column, ErrorColumn}) {
        EXPECT_EQ(cellText(0, column), QStringLiteral("\u2014")) << column;
        EXPECT_TRUE(table()->item(0, column)->toolTip().contains("the test current is 0 A")) << column;
        EXPECT_EQ(table()->item(0, column)->data(Qt::AccessibleDescriptionRole), table()->item(0, column)->toolTip());
    }
    EXPECT_NE(cellText(0, PeakColumn), QStringLiteral("\u2014"));
}

TEST_F(FiguresStripTest, samplingPeriodScalesTheMillisecondsAndIsKeptForTheNextWindow)
{
    stepTestWithKp("1000");
    const QString at50 = cellText(0, RiseColumn);
    samplePeriod()->setValue(100.0);
    const QString at100 = cellText(0, RiseColumn);
    EXPECT_EQ(at50.section('\n', 0, 0), at100.section('\n', 0, 0)) << "the samples stay";
    EXPECT_NEAR(at100.section('\n', 1).section(' ', 0, 0).toDouble(),
                2 * at50.section('\n', 1).section(' ', 0, 0).toDouble(), 0.011);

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
    ASSERT_EQ(exportTo(ExportTarget{path, ExportKind::Csv}), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"run,Kp,Ki,test current (A),sampling period (us)",
                                            "latest,20000,200,0.5,50", "earlier 1,1000,200,0.5,50", "",
                                            "sample,time (ms),latest (A),earlier 1 (A)"}));
    ASSERT_EQ(lines.size(), 5 + 200 + 1); // and the final newline
    const QStringList last = lines[204].split(',');
    ASSERT_EQ(last.size(), 4);
    EXPECT_EQ(last[0], "199");
    EXPECT_EQ(last[1], "9.95");
    EXPECT_EQ(last[2].toDouble(), receivedSamples(rig.link).at(199))
        << "exact: samples are multiples of 1/1024 A";
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(FiguresStripTest, pngAtScreenSizeAndTwiceThat)
{
    stepTestWithKp("1000");
    const std::pair<ExportKind, QSize> cases[]{{ExportKind::Png, QSize(437, 206)},
                                               {ExportKind::PngDoubleSize, QSize(874, 412)}};
    for (const auto& [kind, size] : cases) {
        const QString path = dir.filePath(QStringLiteral("plot%1.png").arg(size.width()));
        exportTo(ExportTarget{path, kind});
        EXPECT_EQ(QImageReader(path).size(), size);
    }
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(FiguresStripTest, failedWriteSaysWhyAndCancelWritesNothing)
{
    stepTestWithKp("1000");
    const QString path = dir.filePath("missing-folder/runs.csv");
    exportTo(ExportTarget{path, ExportKind::Csv});
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_TRUE(rig.boxes.shown()[0].text.startsWith("Could not save " + path + "\n"));
    EXPECT_GT(rig.boxes.shown()[0].text.section('\n', 1).size(), 0) << "the reason follows";
    EXPECT_FALSE(QFile::exists(path));

    rig.boxes.clear();
    EXPECT_EQ(exportTo(std::nullopt), 1);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
