#pragma once

#include "PlotView.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>
#include <span>
#include <utility>

class QPainter;

// Drawing of the response plot, apart from the widget so that it can be
// rendered into an image by tests and the benchmark.
namespace currentloop {

// The plot frame is a fixed bitmap of 455 x 211 pixels placed at the top-left
// corner; the box shows its top-left 437 x 206 pixels.
constexpr int kBackgroundWidth = 455;
constexpr int kBackgroundHeight = 211;
constexpr QSize kLaidOutPlotSize{437, 206};

namespace colors {
inline const QColor kField{236, 233, 216};
inline const QColor kFrameOuter{0, 0, 0};
inline const QColor kFrameInner{128, 128, 128};
inline const QColor kGridColumn{128, 128, 128};
inline const QColor kGridRow{107, 145, 148};
inline const QColor kOutside{255, 255, 255};
inline const QColor kCurve{28, 249, 105};
inline const QColor kRubberBand{23, 32, 3};
inline const QColor kZeroLine{39, 20, 100};
inline const QColor kReferenceLine{243, 81, 33};
} // namespace colors

// Grid lines, counted from the bitmap's top-left pixel: three columns and
// three rows divide the field into four equal parts each way.
constexpr std::array<int, 3> kGridColumns{109, 218, 327};
constexpr std::array<int, 3> kGridRows{51, 103, 154};

// The blank plot frame: beige field inside a two-pixel frame (black outside,
// grey inside), the grid, and white right of and below the frame. For a box
// larger than laid out, the same frame stretched to it, the grid still
// dividing the field in four each way.
QImage plotBackground(QSize shown = kLaidOutPlotSize);

// Maps a view onto the box's client area, as a picture box with a user scale
// does: (Left, Top) at the top-left pixel corner, (Left + Width, Top + Height)
// at the bottom-right one.
class PlotMapping {
public:
    PlotMapping(const PlotView& view, QSizeF clientSize) : view_(view), size_(clientSize) {}
    QPointF toPixel(float x, float y) const;
    QPointF toPixel(PlotPoint p) const { return toPixel(p.x, p.y); }
    PlotPoint toPlot(QPointF pixel) const;
    // A view without extent (before the first step test) cannot be drawn.
    bool drawable() const { return view_.Width != 0 && view_.Height != 0.0f; }

private:
    PlotView view_;
    QSizeF size_;
};

// A curve drawn behind the latest response: an earlier run, faded.
struct PlotCurve {
    std::span<const float> samples;       // amperes, one per sample index
    QColor color;
};

// What one redraw shows on top of the background.
struct PlotScene {
    std::span<const float> samples;      // the plot's samples, amperes
    PlotView view;
    float testCurrent = 0;                // level of the reference line
    std::optional<std::pair<PlotPoint, PlotPoint>> rubberBand; // where a drag started and is now
    int curvePenWidth = 2;                // pixels
    std::span<const PlotCurve> earlierCurves; // drawn first, 1 pixel wide
};

// Draws curves 1 pixel wide in their colours, as the earlier runs are drawn.
void paintCurves(QPainter& painter, QSizeF clientSize, const PlotView& view, std::span<const PlotCurve> curves);

// Draws the earlier curves, the curve, the dotted rubber band, the zero line and the reference
// line, in that order, over whatever the painter's device already holds.
// Segments that would reach past the last sample are left out.
void paintScene(QPainter& painter, QSizeF clientSize, const PlotScene& scene);

} // namespace currentloop
