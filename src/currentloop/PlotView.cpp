/*
 * Computes the plot's views: the whole run scaled to the test current, a view fitted to samples, a
 * zoom rectangle from a drag, a zoom about a point, and the stack of zoom levels that PlotViews
 * keeps. A view is Left and Width in sample indices with Top and Height in amperes, Top + Height
 * being the opposite edge. zoomRectangle and zoomAbout refuse views narrower than kMinZoomSamples
 * or shorter than kMinZoomAmps.
 */
#include "PlotView.h"

#include <algorithm>
#include <cmath>

namespace currentloop {

namespace {
// Nearest integer with halves to the even neighbour (the default rounding mode).
qint16 roundHalfEven(float value) { return qint16(std::nearbyint(value)); }
} // namespace

PlotView fullView(float testCurrent)
{
    float top = testCurrent * kFullViewSpanFactor;
    if (top == 0.0f)
        top = kZeroCurrentTop;
    // Symmetric about zero: with a top of 1.5 A the view runs from 1.5 to -1.5 A. The width of
    // kSampleCount - 1 ends the last segment at the last sample.
    return {0, qint16(kSampleCount - 1), top, -2.0f * top};
}

PlotPoint clampToView(const PlotView& view, PlotPoint point)
{
    const int right = view.Left + view.Width;
    if (point.x >= float(right))
        point.x = float(right);
    else if (point.x <= float(view.Left))
        point.x = float(view.Left);

    const float bottom = view.Top + view.Height;
    if (point.y <= bottom)
        point.y = bottom;
    else if (point.y >= view.Top)
        point.y = view.Top;
    return point;
}

std::optional<PlotView> zoomRectangle(PlotPoint start, PlotPoint end)
{
    const float dx = std::fabs(start.x - end.x);
    const float dy = std::fabs(start.y - end.y);
    // Written as a negated test so a NaN difference is refused too.
    if (!(dx >= kMinZoomSamples && dy >= kMinZoomAmps))
        return std::nullopt;
    // Top is the higher of the two currents and Height is minus the drag's height; Left and Width
    // are rounded halves to even.
    return PlotView{roundHalfEven(std::min(start.x, end.x)), roundHalfEven(dx),
                    std::max(start.y, end.y), -dy};
}

void PlotViews::reset(const PlotView& full)
{
    level = 0;
    stack[0] = full;
}

std::optional<PlotView> zoomAbout(const PlotView& view, PlotPoint at, float factor)
{
    const float width = float(view.Width) * factor;
    const float height = view.Height * factor;
    if (width < kMinZoomSamples || -height < kMinZoomAmps)
        return std::nullopt;
    PlotView zoomed;
    // Keeps at in the same place on screen: Left 0, Width 400, at.x 100 and factor 0.5 give Left
    // 50 and Width 200, and 100 is still a quarter of the way across.
    zoomed.Left = qint16(std::nearbyint(at.x - (at.x - float(view.Left)) * factor));
    zoomed.Width = qint16(std::nearbyint(width));
    zoomed.Top = at.y - (at.y - view.Top) * factor;
    zoomed.Height = height;
    return zoomed;
}

PlotView fittedView(std::span<const float> samples, float testCurrent)
{
    constexpr float kMarginShare = 0.1f;
    constexpr float kLeastMarginA = 0.01f;
    float low = std::min(0.0f, testCurrent);
    float high = std::max(0.0f, testCurrent);
    for (float sample : samples) {
        low = std::min(low, sample);
        high = std::max(high, sample);
    }
    // The range always takes in 0 and the test current; the margin is a tenth of the span, at
    // least 0.01 A.
    const float margin = std::max(kLeastMarginA, (high - low) * kMarginShare);
    return {0, qint16(kSampleCount - 1), high + margin, -(high - low + 2 * margin)};
}

void PlotViews::zoomIn(const PlotView& view)
{
    // At full depth the top entry is replaced instead of the stack growing.
    if (level < kViewDepth - 1)
        ++level;
    stack[size_t(level)] = view;
}

void PlotViews::stepBack()
{
    // Stepping back only lowers the level; level 0 is never passed.
    if (level > 0)
        --level;
}

} // namespace currentloop
