/*
 * Checks the plot-view arithmetic: the full view for a test current, clamping a release point into
 * a view, and turning a drag rectangle into a zoom or refusing it. It also covers the PlotViews
 * stack of zoom levels, wheel zoom about a point and the fitted view. A PlotView holds Left and
 * Width in samples, and Top with a negative Height in amperes, so its bottom is Top + Height.
 */
#include "currentloop/PlotView.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using testing_support::caseName;

using namespace currentloop;

namespace currentloop {
// gtest finds PrintTo by argument-dependent lookup, so these overloads sit in namespace
// currentloop beside the types they print and make failed comparisons readable.
void PrintTo(const PlotView& v, std::ostream* os)
{
    *os << "{Left " << v.Left << ", Width " << v.Width << ", Top " << v.Top << ", Height " << v.Height << "}";
}
void PrintTo(const PlotPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
} // namespace currentloop

TEST(FullView, spansThreeTimesTheTestCurrentEachWay)
{
    // Top is three times the test current and Height minus six times it: 0.5 A gives 1.5 and -3.0,
    // a view from 1.5 A down to -1.5 A.
    EXPECT_EQ(fullView(0.5f), (PlotView{0, 199, 1.5f, -3.0f}));
    EXPECT_EQ(fullView(5.0f), (PlotView{0, 199, 15.0f, -30.0f}));
    EXPECT_EQ(fullView(0.0f), (PlotView{0, 199, 0.2f, -0.4f})); // a 0 A test still gets +-0.2 A
}

struct ClampCase {
    PlotPoint release;
    PlotPoint stored;
};

class ReleaseClamp : public ::testing::TestWithParam<ClampCase> {};

// The full view of a 0.5 A test: x 0 to 199, y 1.5 down to -1.5.
TEST_P(ReleaseClamp, keepsTheReleasePointInsideTheView)
{
    // x is held between Left and Left + Width (0 to 199) and y between Top + Height and Top (-1.5
    // to 1.5); a point on an edge is left as it is.
    EXPECT_EQ(clampToView(fullView(0.5f), GetParam().release), GetParam().stored);
}

// Rows are named from their release point, so they must differ in it for gtest to get distinct
// names.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseClamp,
    ::testing::Values(ClampCase{{50.5f, 0.25f}, {50.5f, 0.25f}},    // inside: unchanged
                      ClampCase{{260.0f, 0.25f}, {199.0f, 0.25f}},  // beyond the right edge
                      ClampCase{{199.0f, 0.25f}, {199.0f, 0.25f}},  // on it
                      ClampCase{{-7.0f, 0.25f}, {0.0f, 0.25f}},     // left of the view
                      ClampCase{{50.0f, -2.0f}, {50.0f, -1.5f}},    // below the bottom edge
                      ClampCase{{50.0f, 1.6f}, {50.0f, 1.5f}},      // above the top
                      ClampCase{{300.0f, -9.0f}, {199.0f, -1.5f}}),
    [](const auto& info) { return caseName("x", info.param.release.x, "y", info.param.release.y); }); // bottom-right corner

TEST(ReleaseClamp, rightEdgeOfAZoomedViewIsLeftPlusWidth)
{
    const PlotView zoomed{20, 60, 1.0f, -0.5f};
    // The right edge is Left + Width, 20 + 60 = 80, and the bottom is 1.0 - 0.5 = 0.5, so 95 goes
    // to 80 and 0.2 to 0.5.
    EXPECT_EQ(clampToView(zoomed, {95.0f, 0.2f}), (PlotPoint{80.0f, 0.5f}));
}

struct ZoomCase {
    PlotPoint start;
    PlotPoint end;
    std::optional<PlotView> view;
};

class DragRectangle : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(DragRectangle, zoomsOnlyWhenWideAndHighEnough)
{
    EXPECT_EQ(zoomRectangle(GetParam().start, GetParam().end), GetParam().view);
}

// Left is the smaller x rounded, Width the x span rounded, Top the larger y and Height minus the y
// span, in either drag direction: 20.4 to 80.6 spans 60.2, so Width is 60. The 4.9-wide row would
// round to 5, which the 5-wide row accepts, so the width limit is applied to the unrounded span.
INSTANTIATE_TEST_SUITE_P(
    Table, DragRectangle,
    ::testing::Values(
        ZoomCase{{20.4f, 1.0f}, {80.6f, 0.5f}, PlotView{20, 60, 1.0f, -0.5f}},
        ZoomCase{{80.6f, 0.5f}, {20.4f, 1.0f}, PlotView{20, 60, 1.0f, -0.5f}}, // dragged up-left
        // 10.5 and 5.5 both go to the even neighbour.
        ZoomCase{{10.5f, 1.0f}, {16.0f, 0.5f}, PlotView{10, 6, 1.0f, -0.5f}},
        ZoomCase{{11.5f, 1.0f}, {17.0f, 0.5f}, PlotView{12, 6, 1.0f, -0.5f}},
        // Exactly 5 samples and 0.005 A is enough.
        ZoomCase{{10.0f, 0.005f}, {15.0f, 0.0f}, PlotView{10, 5, 0.005f, -0.005f}},
        ZoomCase{{10.0f, 1.0f}, {14.9f, -1.0f}, std::nullopt},   // 4.9 samples wide, however tall
        ZoomCase{{10.0f, 0.004f}, {150.0f, 0.0f}, std::nullopt}, // under 0.005 A high
        ZoomCase{{30.0f, 0.3f}, {30.0f, 0.3f}, std::nullopt}),
    [](const auto& info) { return caseName("from", info.param.start.x, info.param.start.y, "to", info.param.end.x, info.param.end.y); });  // a click

// A stepBack at level 0 stays at 0; two zoomIn calls reach level 2 and one stepBack returns level
// 1 with its view; backToFull returns the view reset was given.
TEST(PlotViews, clickStepsBackOneLevelAndNeverAboveTheFullView)
{
    PlotViews views;
    views.reset(fullView(0.5f));
    views.stepBack();
    EXPECT_EQ(views.level, 0);
    views.zoomIn({20, 60, 1.0f, -0.5f});
    views.zoomIn({30, 20, 0.8f, -0.2f});
    views.stepBack();
    EXPECT_EQ(views.level, 1);
    EXPECT_EQ(views.current(), (PlotView{20, 60, 1.0f, -0.5f}));
    views.backToFull();
    EXPECT_EQ(views.current(), fullView(0.5f));
}

TEST(PlotViews, aZoomBeyondTheDeepestLevelReplacesTheDeepestView)
{
    PlotViews views;
    views.reset(fullView(0.5f));
    // kViewDepth - 1 zooms from level 0 fill the stack to its deepest slot; each view gets its own
    // Left so they can be told apart.
    for (qint16 level = 1; level < kViewDepth; ++level)
        views.zoomIn({level, 100, 1.0f, -1.0f});
    ASSERT_EQ(views.level, kViewDepth - 1);
    const PlotView parent = views.stack[kViewDepth - 2];

    views.zoomIn({50, 7, 0.3f, -0.1f});

    EXPECT_EQ(views.level, kViewDepth - 1);
    EXPECT_EQ(views.current(), (PlotView{50, 7, 0.3f, -0.1f}));
    views.stepBack();
    EXPECT_EQ(views.current(), parent);
}

TEST(PlotViews, aStepTestStartsAgainAtTheFullView)
{
    PlotViews views;
    views.reset(fullView(0.5f));
    views.zoomIn({20, 60, 1.0f, -0.5f});
    views.reset(fullView(1.0f));
    EXPECT_EQ(views.level, 0);
    EXPECT_EQ(views.current(), fullView(1.0f));
}

// A notch of the wheel keeps the point under the pointer where it is and
// refuses, as a drag does, a view under 5 samples or 0.005 A.
TEST(WheelZoom, scalesTheViewAboutThePointer)
{
    // In the middle row each span shrinks to 0.8 of itself: Width 200 to 160, Left 100 - 100 x 0.8
    // = 20 so sample 100 stays put, and Top 1.5 x 0.8 = 1.2. The refused rows fall under the
    // limits after that shrink: 6 to 4.8 samples, 0.006 to 0.0048 A.
    const struct {
        const char* name;
        PlotView view;
        PlotPoint at;
        std::optional<PlotView> zoomed;
    } cases[]{
        {"aboutTheMiddle", {0, 200, 1.5f, -3.0f}, {100, 0}, PlotView{20, 160, 1.2f, -2.4f}},
        {"aboutTheLeftEdge", {0, 200, 1.5f, -3.0f}, {0, 1.5f}, PlotView{0, 160, 1.5f, -2.4f}},
        {"tooNarrow", {10, 6, 1.5f, -3.0f}, {12, 0}, std::nullopt},
        {"tooLow", {10, 100, 0.5f, -0.006f}, {12, 0.497f}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto zoomed = zoomAbout(c.view, c.at, kWheelZoomFactor);
        ASSERT_EQ(zoomed.has_value(), c.zoomed.has_value()) << c.name;
        if (!zoomed)
            continue;
        EXPECT_EQ(zoomed->Left, c.zoomed->Left) << c.name;
        EXPECT_EQ(zoomed->Width, c.zoomed->Width) << c.name;
        EXPECT_FLOAT_EQ(zoomed->Top, c.zoomed->Top) << c.name;
        EXPECT_FLOAT_EQ(zoomed->Height, c.zoomed->Height) << c.name;
    }
}

// Zoom 0 keeps its span of three times the test current; a double click
// fits the curve, zero and the test current with a tenth of their span spare.
TEST(FittedView, holdsTheCurveZeroAndTheTestCurrentWithAMargin)
{
    std::vector<float> rising(kSampleCount, 0.5f);
    rising[0] = 0;
    std::vector<float> overshooting(kSampleCount, 0.5f);
    overshooting[10] = 0.6f;
    overshooting[20] = -0.1f;
    const std::vector<float> flat(kSampleCount, 0.0f);
    // overshootAndUndershoot spans -0.1 to 0.6 A, 0.7 A, so Top is 0.6 + 0.07 = 0.67 and Height
    // -(0.7 + 0.14) = -0.84; a flat zero curve with a 0 A test has no span yet still gets plus and
    // minus 0.01 A.
    const struct {
        const char* name;
        std::vector<float> samples;
        float testCurrent;
        float top;
        float height;
    } cases[]{
        {"rising", rising, 0.5f, 0.55f, -0.6f},
        {"overshootAndUndershoot", overshooting, 0.5f, 0.67f, -0.84f},
        {"aboveTheTestCurrentsLine", rising, 1.0f, 1.1f, -1.2f},
        {"flatAtZero", flat, 0.0f, 0.01f, -0.02f},
    };
    for (const auto& c : cases) {
        const PlotView fitted = fittedView(c.samples, c.testCurrent);
        EXPECT_EQ(fitted.Left, 0) << c.name;
        EXPECT_EQ(fitted.Width, 199) << c.name;
        EXPECT_NEAR(fitted.Top, c.top, 1e-6) << c.name;
        EXPECT_NEAR(fitted.Height, c.height, 1e-6) << c.name;
    }
}
