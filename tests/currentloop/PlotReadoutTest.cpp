// The numbers read off the response plot: the range of the present zoom level,
// the run whose curve the pointer is on, and the readout following the mouse
// without touching the plot's own drawing or zoom.

#include "currentloop/PlotAxes.h"
#include "currentloop/PlotPainter.h"
#include "currentloop/PlotReadout.h"
#include "currentloop/ResponsePlot.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>

using namespace currentloop;

namespace {

constexpr QSizeF kPlotSize{437, 206};
constexpr double kPeriodUs = 50;

TEST(PlotReadoutText, visibleRangeOfAView)
{
    const struct {
        PlotView view;
        const char* text;
    } cases[]{
        {fullView(0.5f), "0 to 9.95 ms, -1.50 to 1.50 A"},
        {{0, 50, 0.6f, -0.6f}, "0 to 2.5 ms, 0 to 0.60 A"},
        {fullView(0.0f), "0 to 9.95 ms, -0.20 to 0.20 A"},
        // Under 0.1 A high, a third decimal tells top from bottom.
        {{20, 6, 0.505f, -0.01f}, "1 to 1.3 ms, 0.495 to 0.505 A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visibleRangeText(c.view, kPeriodUs), QString::fromUtf8(c.text));
    EXPECT_EQ(pointText({25, 0.48f}, kPeriodUs), "1.25 ms, 0.480 A");
}

// A step from 0 to 1 A at sample 10, and a flat earlier run at 0.5 A.
struct Curves {
    std::array<float, kSampleCount> step{};
    std::array<float, kSampleCount> flat{};
    std::vector<ReadoutCurve> list;
    Curves()
    {
        for (int i = 10; i < kSampleCount; ++i)
            step[size_t(i)] = 1.0f;
        flat.fill(0.5f);
        list = {{"Latest run", Qt::green, step}, {"Earlier run 1", Qt::blue, flat}};
    }
};

TEST(PlotReadoutCurve, whichRunThePointerIsOn)
{
    const Curves curves;
    const PlotView view = fullView(0.5f);
    const PlotMapping mapping(view, kPlotSize);
    const struct {
        const char* what;
        QPointF pixel;
        std::optional<size_t> curve;
        int sample;
    } cases[]{
        {"on the latest run's flat top", mapping.toPixel(100.2f, 1.0f), 0, 100},
        {"on the earlier run", mapping.toPixel(60.4f, 0.5f), 1, 60},
        {"three pixels above a curve", mapping.toPixel(60, 0.5f) - QPointF(0, 3), 1, 60},
        {"half-way up the step's edge, between its samples", mapping.toPixel(9.5f, 0.5f), 0, 10},
        {"six pixels above any curve", mapping.toPixel(150, 1.0f) - QPointF(0, 6), std::nullopt, 0},
        {"on the zero line, far from both", mapping.toPixel(150, 0.0f), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto hit = curveAt(view, kPlotSize, c.pixel, curves.list);
        ASSERT_EQ(hit.has_value(), c.curve.has_value()) << c.what;
        if (!hit)
            continue;
        EXPECT_EQ(hit->curve, *c.curve) << c.what;
        EXPECT_EQ(hit->sample, c.sample) << c.what;
        EXPECT_EQ(hit->amps, curves.list[hit->curve].samplesA[size_t(c.sample)]) << c.what;
    }
    EXPECT_FALSE(curveAt(PlotView{}, kPlotSize, QPointF(10, 10), curves.list)) << "no view before a step test";
}

// The readout beside a plot, as the figures strip makes it.
struct ReadoutRig {
    bool idle = true;
    ResponsePlot plot{[this] { return idle; }};
    Curves curves;
    PlotReadout readout{plot, [this] { return curves.list; }, [] { return kPeriodUs; }};

    ReadoutRig()
    {
        plot.resize(kPlotSize.toSize());
        plot.showStepResponse(curves.step, 0.5f);
        plot.setEarlierCurves({{{curves.flat.begin(), curves.flat.end()}, Qt::blue}});
    }
    QString text(const char* name) const { return readout.findChild<QLabel*>(QString::fromUtf8(name))->text(); }
    QPointF pixelOf(float x, float y) const
    {
        return PlotMapping(plot.views().current(), QSizeF(plot.size())).toPixel(x, y);
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, plot.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&plot, &event);
    }
};

TEST(PlotReadoutStrip, followsThePointerAndTheZoomWithoutChangingThePlot)
{
    ReadoutRig rig;
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 9.95 ms, -1.50 to 1.50 A (zoom level 0)");
    EXPECT_EQ(rig.text("pointerReadout"), "\u2014");

    rig.plot.redraw();
    rig.plot.redraw();  // the second redraw has the curve's lasting pen
    const QImage before = rig.plot.drawing();
    rig.send(QEvent::MouseMove, rig.pixelOf(100, 1.0f), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(rig.text("pointerReadout"), "5.00 ms, 1.000 A");
    EXPECT_EQ(rig.text("curveReadout"), "Latest run: sample 100 (5 ms), 1.000 A");
    rig.plot.redraw();
    EXPECT_EQ(rig.plot.drawing(), before) << "the pointer alone draws nothing on the plot";
    EXPECT_EQ(rig.plot.views().level, 0);

    // A zoom: the range follows at once; a step back returns it.
    rig.send(QEvent::MouseButtonPress, rig.pixelOf(0, 0.6f), Qt::LeftButton, Qt::LeftButton);
    rig.send(QEvent::MouseMove, rig.pixelOf(50, 0), Qt::NoButton, Qt::LeftButton);
    rig.send(QEvent::MouseButtonRelease, rig.pixelOf(50, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 2.5 ms, 0 to 0.60 A (zoom level 1)");
    rig.send(QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 9.95 ms, -1.50 to 1.50 A (zoom level 0)");

    // While a test talks to the drive the mouse may not zoom, but the
    // numbers still read.
    rig.idle = false;
    rig.send(QEvent::MouseMove, rig.pixelOf(60, 0.5f), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(rig.text("curveReadout"), "Earlier run 1: sample 60 (3 ms), 0.500 A");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&rig.plot, &leave);
    EXPECT_EQ(rig.text("pointerReadout"), "\u2014");
    EXPECT_EQ(rig.text("curveReadout"), "\u2014");
}

// The wheel zooms one level in about the pointer and steps one level back;
// the readout follows each change at once, the pointer where it was.
TEST(PlotReadoutStrip, followsEveryWheelZoom)
{
    ReadoutRig rig;
    const QPointF at = rig.pixelOf(100, 0.0f);
    rig.send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const auto wheel = [&rig, at](int degreesEighths) {
        QWheelEvent event(at, rig.plot.mapToGlobal(at), {}, QPoint(0, degreesEighths), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&rig.plot, &event);
    };
    wheel(120);
    EXPECT_EQ(rig.plot.views().level, 1);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "1 to 8.95 ms, -1.20 to 1.20 A (zoom level 1)");
    // The point under the pointer stays, but for the view's edges falling on whole samples.
    EXPECT_EQ(rig.text("pointerReadout"), "4.99 ms, 0.000 A");
    wheel(60);   // half a notch: nothing yet
    EXPECT_EQ(rig.plot.views().level, 1);
    wheel(60);
    EXPECT_EQ(rig.plot.views().level, 2);
    wheel(-240);
    EXPECT_EQ(rig.plot.views().level, 0);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 9.95 ms, -1.50 to 1.50 A (zoom level 0)");

    rig.idle = false;   // a test talks to the drive: the wheel does nothing
    wheel(120);
    EXPECT_EQ(rig.plot.views().level, 0);
}

// A double click fits the curve one level in; its second release is not a
// click that would step back out again.
TEST(PlotReadoutStrip, aDoubleClickFitsTheCurve)
{
    ReadoutRig rig;
    const QPointF at = rig.pixelOf(100, 0.0f);
    rig.send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    rig.send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    rig.send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    rig.send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(rig.plot.views().level, 1);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 9.95 ms, -0.10 to 1.10 A (zoom level 1)");
    rig.send(QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(rig.text("visibleRangeReadout"), "0 to 9.95 ms, -1.50 to 1.50 A (zoom level 0)");
}

// The fixed grid's lines carry the values of the view drawn.
TEST(PlotAxesNumbers, theGridLinesValuesFollowTheView)
{
    const GridValues full = gridValues(fullView(0.5f), kPeriodUs);
    const QStringList amps{ampsAxisText(full.amps[0]), ampsAxisText(full.amps[1]), ampsAxisText(full.amps[2]),
                           ampsAxisText(full.amps[3]), ampsAxisText(full.amps[4])};
    EXPECT_EQ(amps, (QStringList{"1.5 A", "0.757 A", "0 A", "-0.743 A", "-1.5 A"}));
    EXPECT_EQ(msAxisText(full.ms[0]), "2.48 ms");
    EXPECT_EQ(msAxisText(full.ms[2]), "7.45 ms");

    const GridValues zoomed = gridValues({20, 6, 0.505f, -0.01f}, kPeriodUs);
    EXPECT_EQ(ampsAxisText(zoomed.amps[4]), "0.495 A");
    EXPECT_EQ(msAxisText(zoomed.ms[0]), "1.07 ms");
}

} // namespace
