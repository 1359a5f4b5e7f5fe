/*
 * Drives a sized ResponsePlot with synthetic Qt mouse events and inspects the images it draws.
 * PlotRig holds the widget and the idle flag it consults before handling input, and converts
 * sample-and-ampere coordinates into pixels through the current view. The mouse tests read the
 * zoom level and view from plot.views(); the rendering tests call redraw() and scan pixel colours
 * of drawing() or plotBackground().
 */
#include "currentloop/PlotPainter.h"
#include "currentloop/ResponsePlot.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <array>

using namespace currentloop;

namespace {

// The box's client area at 96 DPI: 6555 x 3090 twips.
constexpr int kPlotWidth = 437;
// At 96 DPI a pixel is 15 twips: 6555 / 15 = 437 and 3090 / 15 = 206.
constexpr int kPlotHeight = 206;

// A plot as the window holds it, with its own "link idle" switch.
struct PlotRig {
    bool idle = true;
    // idle is declared first, so it exists when the plot is built; the plot reads it through this,
    // so setting rig.idle takes effect on the next event.
    ResponsePlot plot{[this] { return idle; }};

    // The widget gets the box's pixel size so drawing() matches kPlotWidth by kPlotHeight, and a
    // flat response at level amperes so the curve lies on one row.
    explicit PlotRig(float testCurrent = 0.5f, float level = 1.0f)
    {
        plot.resize(kPlotWidth, kPlotHeight);
        std::array<float, kSampleCount> samples{};
        samples.fill(level);
        plot.showStepResponse(samples, testCurrent);
    }

    QPointF pixelOf(float x, float y) const
    {
        // Uses the view current at the time of the call, so after a zoom the same sample and
        // current map to a different pixel.
        return PlotMapping(plot.views().current(), QSizeF(plot.size())).toPixel(x, y);
    }
    void send(QEvent::Type type, QPointF pixel, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, pixel, plot.mapToGlobal(pixel), button, held, Qt::NoModifier);
        // sendEvent delivers the event synchronously, so the plot's state can be checked straight
        // after.
        QApplication::sendEvent(&plot, &event);
    }
    void press(float x, float y, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, pixelOf(x, y), button, button);
    }
    // A held move extends the drag; only a free move, with no button down, ends the rubber band in
    // the tests below.
    void moveHeld(float x, float y) { send(QEvent::MouseMove, pixelOf(x, y), Qt::NoButton, Qt::LeftButton); }
    void moveFree(float x, float y) { send(QEvent::MouseMove, pixelOf(x, y), Qt::NoButton, Qt::NoButton); }
    void release(float x, float y) { send(QEvent::MouseButtonRelease, pixelOf(x, y), Qt::LeftButton, Qt::NoButton); }
    void drag(float x0, float y0, float x1, float y1)
    {
        press(x0, y0);
        moveHeld(x1, y1);
        release(x1, y1);
    }
    void rightClick()
    {
        send(QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::RightButton, Qt::NoButton);
    }
    int level() const { return plot.views().level; }
};

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Whether the colour shows anywhere in column x between rows top and bottom.
bool columnHas(const QImage& image, int x, int top, int bottom, const QColor& color)
{
    for (int y = top; y <= bottom; ++y)
        if (image.pixelColor(x, y) == color)
            return true;
    return false;
}

int countOf(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

} // namespace

// In the full 0.5 A view, dragging samples 20 to 80 and 1.2 to 0.4 A gives Left 20, Width 60, Top
// 1.2 and Height -0.8, within what pixel rounding of the pointer allows.
TEST(ResponsePlotMouse, dragZoomsClickStepsBackRightClickGoesToTheFullView)
{
    PlotRig rig;
    rig.drag(20.0f, 1.2f, 80.0f, 0.4f);
    ASSERT_EQ(rig.level(), 1);
    EXPECT_NEAR(rig.plot.views().current().Left, 20, 1);
    EXPECT_NEAR(rig.plot.views().current().Width, 60, 1);
    EXPECT_NEAR(rig.plot.views().current().Top, 1.2, 0.02);
    EXPECT_NEAR(rig.plot.views().current().Height, -0.8, 0.03);

    rig.drag(30.0f, 1.0f, 60.0f, 0.6f);
    ASSERT_EQ(rig.level(), 2);
    rig.press(40.0f, 0.8f);
    rig.release(40.0f, 0.8f);
    EXPECT_EQ(rig.level(), 1) << "a click steps back one level";

    rig.drag(30.0f, 1.0f, 60.0f, 0.6f);
    rig.rightClick();
    EXPECT_EQ(rig.level(), 0);
    EXPECT_EQ(rig.plot.views().current(), fullView(0.5f));

    rig.press(40.0f, 0.8f);
    rig.release(40.0f, 0.8f);
    EXPECT_EQ(rig.level(), 0) << "a click at the full view changes nothing";
}

TEST(ResponsePlotMouse, tooNarrowOrTooFlatDragStepsBack)
{
    PlotRig rig;
    rig.drag(20.0f, 1.2f, 80.0f, 0.4f);
    rig.drag(30.0f, 1.0f, 60.0f, 0.6f);
    ASSERT_EQ(rig.level(), 2);
    // 40 to 44 is 4 samples, under the 5-sample limit: a refused drag steps back one level as a
    // click does, and the flat drag after it steps from level 1 to 0.
    rig.drag(40.0f, 1.1f, 44.0f, 0.5f); // 4 samples wide, tall
    EXPECT_EQ(rig.level(), 1);
    rig.drag(25.0f, 0.9f, 70.0f, 0.9f); // wide, flat
    EXPECT_EQ(rig.level(), 0);
}

TEST(ResponsePlotMouse, releaseOutsideTheBoxIsClampedToTheRightAndBottomEdges)
{
    PlotRig rig;
    rig.press(150.0f, 0.5f);
    // The release lands 40 pixels right of and 30 below the widget, yet the view ends at sample
    // 199 and -1.5 A, the full view's edges.
    rig.send(QEvent::MouseButtonRelease, QPointF(kPlotWidth + 40, kPlotHeight + 30), Qt::LeftButton,
             Qt::NoButton);
    ASSERT_EQ(rig.level(), 1);
    const PlotView v = rig.plot.views().current();
    EXPECT_NEAR(v.Left + v.Width, 199, 1);
    EXPECT_NEAR(v.Top + v.Height, -1.5, 1e-5);
}

TEST(ResponsePlotMouse, ignoredWhileTheLinkIsBusy)
{
    PlotRig rig;
    rig.drag(20.0f, 1.2f, 80.0f, 0.4f);
    ASSERT_EQ(rig.level(), 1);
    // With the link busy the right click, drag and free move are all ignored, so the zoom stays at
    // level 1 and the earlier drag's rubber band remains.
    rig.idle = false;
    rig.rightClick();
    rig.drag(30.0f, 1.0f, 60.0f, 0.6f);
    rig.moveFree(10.0f, 0.0f);
    EXPECT_EQ(rig.level(), 1);
    EXPECT_TRUE(rig.plot.dragging()) << "even a move with no button leaves the rubber band";
}

TEST(ResponsePlotMouse, rubberBandStaysUntilThePointerMovesWithNoButton)
{
    PlotRig rig;
    rig.drag(20.0f, 1.2f, 80.0f, 0.4f);
    EXPECT_TRUE(rig.plot.dragging());
    rig.plot.redraw();
    EXPECT_GT(countOf(rig.plot.drawing(), colors::kRubberBand), 0);

    rig.moveFree(100.0f, 0.0f);
    EXPECT_FALSE(rig.plot.dragging());
    rig.plot.redraw();
    EXPECT_EQ(countOf(rig.plot.drawing(), colors::kRubberBand), 0);
}

TEST(ResponsePlotRendering, backgroundShowsTheFrameFieldAndGrid)
{
    // The widget is 437 by 206 pixels, columns 0 to 436 and rows 0 to 205, so the field row 206
    // and the frame from column 437 lie beyond what it shows.
    const QImage background = plotBackground();
    ASSERT_EQ(background.size(), QSize(kBackgroundWidth, kBackgroundHeight));
    EXPECT_EQ(pixel(background, 0, 0), colors::kFrameOuter);
    EXPECT_EQ(pixel(background, 1, 5), colors::kFrameInner);
    EXPECT_EQ(pixel(background, 5, 5), colors::kField);
    EXPECT_EQ(pixel(background, 436, 206), colors::kField); // the field's bottom-right pixel
    EXPECT_EQ(pixel(background, 437, 100), colors::kFrameInner); // the right frame the box does not show
    EXPECT_EQ(pixel(background, 438, 100), colors::kFrameOuter);
    EXPECT_EQ(pixel(background, 450, 100), colors::kOutside);
    EXPECT_EQ(pixel(background, 100, 210), colors::kOutside);
    for (int column : kGridColumns)
        EXPECT_EQ(pixel(background, column, 30), colors::kGridColumn) << column;
    for (int row : kGridRows)
        EXPECT_EQ(pixel(background, 30, row), colors::kGridRow) << row;
    EXPECT_EQ(pixel(background, 108, 30), colors::kField);
    EXPECT_EQ(pixel(background, 30, 52), colors::kField);

    // A redraw starts from the background: it shows wherever no line runs.
    PlotRig rig;
    // drawing() has the widget's size, not the background's, and keeps the frame and grid wherever
    // the curve and lines do not run.
    rig.plot.redraw();
    const QImage& image = rig.plot.drawing();
    ASSERT_EQ(image.size(), QSize(kPlotWidth, kPlotHeight));
    EXPECT_EQ(pixel(image, 0, 0), colors::kFrameOuter);
    EXPECT_EQ(pixel(image, 400, 190), colors::kField);
    for (int column : kGridColumns)
        EXPECT_EQ(pixel(image, column, 190), colors::kGridColumn) << column;
    EXPECT_EQ(pixel(image, 390, kGridRows[0]), colors::kGridRow);
    EXPECT_EQ(pixel(image, 390, kGridRows[2]), colors::kGridRow);
}

TEST(ResponsePlotRendering, curveZeroAndReferenceLinesInTheirColours)
{
    PlotRig rig(0.5f, 1.0f); // flat at 1 A; view +1.5 to -1.5 A
    rig.plot.redraw();
    const QImage& image = rig.plot.drawing();
    const int x = int(rig.pixelOf(30.0f, 0.0f).x());
    const int curveRow = int(rig.pixelOf(0.0f, 1.0f).y());
    const int zeroRow = int(rig.pixelOf(0.0f, 0.0f).y());
    const int referenceRow = int(rig.pixelOf(0.0f, 0.5f).y());
    // pixelOf's coordinates are truncated by int(), so each line is looked for one row above and
    // below the computed row.
    EXPECT_TRUE(columnHas(image, x, curveRow - 1, curveRow + 1, colors::kCurve));
    EXPECT_TRUE(columnHas(image, x, zeroRow - 1, zeroRow + 1, colors::kZeroLine));
    EXPECT_TRUE(columnHas(image, x, referenceRow - 1, referenceRow + 1, colors::kReferenceLine));
    EXPECT_EQ(pixel(image, x, 180), colors::kField) << "nothing drawn where no line runs";
}

TEST(ResponsePlotRendering, zeroTestCurrentPutsTheReferenceOnTheZeroLine)
{
    PlotRig rig(0.0f, 0.1f);
    EXPECT_EQ(rig.plot.views().current(), fullView(0.0f));
    rig.plot.redraw();
    const int zeroRow = int(rig.pixelOf(0.0f, 0.0f).y());
    // fullView(0) runs from 0.2 A to -0.2 A, so 0 A falls on row 206 / 2 = 103.
    EXPECT_EQ(zeroRow, kPlotHeight / 2);
    EXPECT_TRUE(columnHas(rig.plot.drawing(), 200, zeroRow - 1, zeroRow + 1, colors::kReferenceLine));
    EXPECT_FALSE(columnHas(rig.plot.drawing(), 200, 0, kPlotHeight - 1, colors::kZeroLine))
        << "the reference line is drawn last, over the zero line";
}

TEST(ResponsePlotRendering, zoomedViewDrawsOnlyTheSamplesInsideIt)
{
    std::array<float, kSampleCount> samples{};
    for (int k = 0; k < kSampleCount; ++k)
        samples[size_t(k)] = k < 100 ? -1.0f : 1.0f;
    PlotRig rig;
    rig.plot.showStepResponse(samples, 0.5f);
    rig.drag(150.0f, 1.4f, 199.0f, 0.2f); // the right half only, where the samples are +1 A
    ASSERT_EQ(rig.level(), 1);
    // The free move ends the rubber band, so its colour does not cover the curve pixels checked
    // below.
    rig.moveFree(160.0f, 0.0f);
    rig.plot.redraw();
    const QImage& image = rig.plot.drawing();
    const int row = int(rig.pixelOf(0.0f, 1.0f).y());
    EXPECT_TRUE(columnHas(image, 5, row - 1, row + 1, colors::kCurve));
    EXPECT_TRUE(columnHas(image, kPlotWidth - 5, row - 1, row + 1, colors::kCurve));
}

TEST(ResponsePlotRendering, nothingIsRedrawnWithoutATick)
{
    PlotRig rig;
    rig.plot.redraw();
    const QImage before = rig.plot.drawing();
    std::array<float, kSampleCount> other{};
    other.fill(-1.0f);
    // New samples, a new test current and a right click all leave drawing() as it was; only
    // redraw() changes the picture here.
    rig.plot.showStepResponse(other, 1.0f);
    rig.rightClick();
    EXPECT_EQ(rig.plot.drawing(), before);
}
