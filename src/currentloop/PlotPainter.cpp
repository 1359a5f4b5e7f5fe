/*
 * Renders the response plot: a background image with a two-ring frame, a beige field and a grid
 * scaled to the box, and each redraw's scene of earlier curves, the latest curve, the rubber band
 * and the zero and reference lines. PlotMapping converts between plot coordinates (sample index,
 * amperes) and pixels; the curve drawing and both paint functions use it and draw nothing when the
 * view has no extent. A curve is drawn as one straight segment between each pair of neighbouring
 * samples inside the view.
 */
#include "PlotPainter.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <vector>

namespace currentloop {

namespace {
// At the box's laid-out size of 437 x 206 the frame is one black and one grey
// pixel on each side of a 435 x 205 field, so it spans columns 0..438 and rows
// 0..208; a larger box (the window made larger) keeps those proportions.
struct FrameGeometry {
    int right;
    int bottom;
    int fieldWidth;
    int fieldHeight;
};
constexpr int kFieldLeft = 2;
constexpr int kFieldTop = 2;

FrameGeometry frameFor(QSize shown)
{
    // For the laid-out 437 x 206 this gives right 438, bottom 208 and a 435 x 205 field starting
    // at pixel (2, 2).
    return {shown.width() + 1, shown.height() + 2, shown.width() - 2, shown.height() - 1};
}

// A one-pixel outline inset pixels in from the frame's outer edge: inset 0 is the black ring,
// inset 1 the grey one.
void drawFrameRing(QPainter& painter, const FrameGeometry& frame, int inset, const QColor& color)
{
    const int left = inset;
    const int top = inset;
    const int right = frame.right - inset;
    const int bottom = frame.bottom - inset;
    painter.fillRect(left, top, right - left + 1, 1, color);
    painter.fillRect(left, bottom, right - left + 1, 1, color);
    painter.fillRect(left, top, 1, bottom - top + 1, color);
    painter.fillRect(right, top, 1, bottom - top + 1, color);
}
// One segment per sample step across the view; none reaches past the last sample.
void drawCurve(QPainter& painter, const PlotMapping& map, const PlotView& v,
               std::span<const float> samples, const QPen& pen)
{
    // last is the last segment's starting index, held below lastSample so i + 1 stays in range;
    // with 100 samples, Left 90 and Width 20 it is min(109, 98) = 98. Empty samples give last -2
    // and no segments.
    const int lastSample = int(samples.size()) - 1;
    const int first = std::max(0, int(v.Left));
    const int last = std::min(v.Left + v.Width - 1, lastSample - 1);
    std::vector<QLineF> segments;
    segments.reserve(size_t(std::max(0, last - first + 1)));
    for (int i = first; i <= last; ++i)
        segments.emplace_back(map.toPixel(float(i), samples[size_t(i)]),
                              map.toPixel(float(i + 1), samples[size_t(i + 1)]));
    painter.setPen(pen);
    painter.drawLines(segments.data(), int(segments.size()));
}
} // namespace

QImage plotBackground(QSize shown)
{
    // A box smaller than laid out still gets the full laid-out frame.
    shown = shown.expandedTo(kLaidOutPlotSize);
    const FrameGeometry frame = frameFor(shown);
    // The image keeps the fixed bitmap's white margin beyond the box, 18 pixels right and 5 below.
    const QSize extra(kBackgroundWidth - kLaidOutPlotSize.width(), kBackgroundHeight - kLaidOutPlotSize.height());
    QImage image(shown + extra, QImage::Format_RGB32);
    image.fill(colors::kOutside);
    QPainter painter(&image);
    drawFrameRing(painter, frame, 0, colors::kFrameOuter);
    drawFrameRing(painter, frame, 1, colors::kFrameInner);
    painter.fillRect(kFieldLeft, kFieldTop, frame.fieldWidth, frame.fieldHeight, colors::kField);
    for (int column : kGridColumns) {
        // Grid lines scale with the box; at the laid-out width column 218 stays at x 218.
        const int x = qRound(double(column) * shown.width() / kLaidOutPlotSize.width());
        painter.fillRect(x, kFieldTop, 1, frame.fieldHeight, colors::kGridColumn);
    }
    for (int row : kGridRows) {
        const int y = qRound(double(row) * shown.height() / kLaidOutPlotSize.height());
        painter.fillRect(kFieldLeft, y, frame.fieldWidth, 1, colors::kGridRow);
    }
    return image;
}

QPointF PlotMapping::toPixel(float x, float y) const
{
    // Linear in both axes; with Top 1.5, Height -3 and a 206-pixel box, 0 A lands at y 103 and
    // higher currents at smaller y.
    return {(double(x) - view_.Left) * size_.width() / view_.Width,
            (double(y) - view_.Top) * size_.height() / view_.Height};
}

PlotPoint PlotMapping::toPlot(QPointF pixel) const
{
    // The inverse of toPixel for the same view and size.
    return {float(view_.Left + pixel.x() * view_.Width / size_.width()),
            float(view_.Top + pixel.y() * view_.Height / size_.height())};
}

void paintCurves(QPainter& painter, QSizeF clientSize, const PlotView& view, std::span<const PlotCurve> curves)
{
    const PlotMapping map(view, clientSize);
    if (!map.drawable())
        return;
    // Antialiasing is off, so the lines are drawn as hard pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PlotCurve& curve : curves)
        drawCurve(painter, map, view, curve.samples, QPen(curve.color, 1, Qt::SolidLine));
}

void paintScene(QPainter& painter, QSizeF clientSize, const PlotScene& scene)
{
    const PlotView& v = scene.view;
    const PlotMapping map(v, clientSize);
    if (!map.drawable())
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Earlier curves go first so the latest run is drawn over them.
    paintCurves(painter, clientSize, v, scene.earlierCurves);
    drawCurve(painter, map, v, scene.samples, QPen(colors::kCurve, scene.curvePenWidth, Qt::SolidLine));

    if (scene.rubberBand) {
        const auto& [start, end] = *scene.rubberBand;
        painter.setPen(QPen(colors::kRubberBand, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // normalized() gives a positive width and height whichever way the drag went.
        painter.drawRect(QRectF(map.toPixel(start), map.toPixel(end)).normalized());
    }

    // The zero line and the reference line at the test current span the view's full width and are
    // drawn after the curves, on top of them.
    const float right = float(v.Left + v.Width);
    painter.setPen(QPen(colors::kZeroLine, 1, Qt::SolidLine));
    painter.drawLine(map.toPixel(float(v.Left), 0.0f), map.toPixel(right, 0.0f));
    painter.setPen(QPen(colors::kReferenceLine, 1, Qt::SolidLine));
    painter.drawLine(map.toPixel(float(v.Left), scene.testCurrent),
                     map.toPixel(right, scene.testCurrent));
}

} // namespace currentloop
