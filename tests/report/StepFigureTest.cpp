// The exported figure: one painter at any size, PNG and SVG, with its axes,
// units, target, legend and figures in words a reader finds.

#include "RunSamples.h"

#include "report/StepFigurePainter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using report_testing::sampleRun;

namespace {

const std::vector<report::TuningRun> kRuns{sampleRun(20000, 200, 0.5, 0.3), sampleRun(1000, 200, 0.5)};

TEST(StepFigure, pngAtAnyScaleIsTheSameDrawing)
{
    const QImage single = QImage::fromData(report::stepFigurePng(kRuns, 1), "PNG");
    const QImage twice = QImage::fromData(report::stepFigurePng(kRuns, 2), "PNG");
    EXPECT_EQ(single.size(), QSize(800, 580));
    EXPECT_EQ(twice.size(), QSize(1600, 1160));
    // Halved again, the large one looks like the small one: few pixels differ much.
    const QImage halved = twice.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(single.format());
    int differing = 0;
    for (int y = 0; y < single.height(); ++y)
        for (int x = 0; x < single.width(); ++x)
            differing += qGray(single.pixel(x, y)) - qGray(halved.pixel(x, y)) > 96;
    EXPECT_LT(differing, single.width() * single.height() / 50);
}

TEST(StepFigure, svgSaysWhatItShows)
{
    const QString svg = QString::fromUtf8(report::stepFigureSvg(kRuns));
    for (const char* text : {"Time (ms)", "Current (A)", "target 0.50 A", "Latest: Kp 20000, Ki 200, test current 0.50 A",
                             "Earlier 1: Kp 1000, Ki 200", "Rise 10-90 %", "Overshoot", "Peak"})
        EXPECT_TRUE(svg.contains(QLatin1String(text))) << text;
    EXPECT_TRUE(svg.contains("width=\"800\"")) << "drawn at the figure's own size";
}

TEST(StepFigure, aRunAtZeroAmperesStillGetsAScale)
{
    const std::vector<report::TuningRun> zero{sampleRun(1000, 200, 0)};
    const QString svg = QString::fromUtf8(report::stepFigureSvg(zero));
    EXPECT_TRUE(svg.contains("target 0.00 A"));
    EXPECT_TRUE(svg.contains(QStringLiteral("\u2014"))) << "figures the run lacks show as a dash";
}

} // namespace
