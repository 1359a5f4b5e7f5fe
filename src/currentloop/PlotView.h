#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <span>

// The response plot's views and the zoom arithmetic, free of any widget so the
// rules can be checked with a table.
namespace currentloop {

// A step test records 200 samples, indices 0 to 199.
constexpr int kSampleCount = 200;
// Levels 0 to 14; level 0 is the full view of the last step test.
constexpr int kViewDepth = 15;
// A drag must span at least this many samples and this many amperes to zoom;
// anything smaller counts as a click and steps back.
constexpr float kMinZoomSamples = 5.0f;
constexpr float kMinZoomAmps = 0.005f;
// The full view spans three times the test current each way; a test at 0 A
// still gets a window of +-0.2 A.
constexpr float kFullViewSpanFactor = 3.0f;
constexpr float kZeroCurrentTop = 0.2f;

// One view: x is the sample index, y the current in amperes (upwards), so
// Height is always negative.
struct PlotView {
    qint16 Left = 0;
    qint16 Width = 0;
    float Top = 0;
    float Height = 0;

    friend bool operator==(const PlotView&, const PlotView&) = default;
};

// A point in plot coordinates.
struct PlotPoint {
    float x = 0;
    float y = 0;

    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

// Left 0, Width 199, Top 3 x testCurrent (0.2 at 0 A), Height -2 x Top.
PlotView fullView(float testCurrent);

// The release point of a drag, kept inside the view: at or beyond the right
// edge (Left + Width) it becomes that edge, at or before Left it becomes Left;
// likewise for the bottom (Top + Height) and the top.
PlotPoint clampToView(const PlotView& view, PlotPoint point);

// The view that a drag from start to end (end already clamped) zooms into, or
// nullopt when the rectangle is under 5 samples wide or under 0.005 A high.
// Left and Width are rounded to the nearest integer, halves to even, so 10.5
// to 16 gives Left 10 and Width 6.
std::optional<PlotView> zoomRectangle(PlotPoint start, PlotPoint end);

// One notch of the wheel: the view scaled by factor (below 1 zooms in) about
// the point under the pointer, which stays where it is. Left and Width are
// rounded halves to even; nothing when the result would be under 5 samples
// wide or 0.005 A high, as for a drag.
constexpr float kWheelZoomFactor = 0.8f;
std::optional<PlotView> zoomAbout(const PlotView& view, PlotPoint at, float factor);

// A double click: the view that fits the samples, zero and the test current
// across the whole record, with a tenth of their span (at least 0.01 A) above
// and below.
PlotView fittedView(std::span<const float> samples, float testCurrent);

// `stack` and `level` together: the view shown and the way back out.
struct PlotViews {
    std::array<PlotView, kViewDepth> stack{};
    qint16 level = 0;

    const PlotView& current() const { return stack[size_t(level)]; }
    // A new step test: its full view at level 0.
    void reset(const PlotView& full);
    // One level deeper. At the deepest level the new view replaces the deepest
    // one, so a drag still zooms, no sixteenth view is stored, and stepping
    // back still reaches a view that contains it.
    void zoomIn(const PlotView& view);
    // One level up; at the full view nothing changes.
    void stepBack();
    void backToFull() { level = 0; }
};

} // namespace currentloop
