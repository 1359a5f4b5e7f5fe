#include "PlotPainter.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <vector>

namespace currentloop {

namespace {
// The frame: one black and one grey pixel on each side of a 435 x 205 field,
// so it spans columns 0..438 and rows 0..208.
constexpr int kFrameRight = 438;
constexpr int kFrameBottom = 208;
constexpr int kFieldLeft = 2;
constexpr int kFieldTop = 2;
constexpr int kFieldWidth = 435;
constexpr int kFieldHeight = 205;

void drawFrameRing(QPainter& painter, int inset, const QColor& color)
{
    const int left = inset;
    const int top = inset;
    const int right = kFrameRight - inset;
    const int bottom = kFrameBottom - inset;
    painter.fillRect(left, top, right - left + 1, 1, color);
    painter.fillRect(left, bottom, right - left + 1, 1, color);
    painter.fillRect(left, top, 1, bottom - top + 1, color);
    painter.fillRect(right, top, 1, bottom - top + 1, color);
}
// One segment per sample step across the view; none reaches past the last sample.
void drawCurve(QPainter& painter, const PlotMapping& map, const PlotView& v,
               std::span<const float> samples, const QPen& pen)
{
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

QImage plotBackground()
{
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    image.fill(colors::kOutside);
    QPainter painter(&image);
    drawFrameRing(painter, 0, colors::kFrameOuter);
    drawFrameRing(painter, 1, colors::kFrameInner);
    painter.fillRect(kFieldLeft, kFieldTop, kFieldWidth, kFieldHeight, colors::kField);
    for (int column : kGridColumns)
        painter.fillRect(column, kFieldTop, 1, kFieldHeight, colors::kGridColumn);
    for (int row : kGridRows)
        painter.fillRect(kFieldLeft, row, kFieldWidth, 1, colors::kGridRow);
    return image;
}

QPointF PlotMapping::toPixel(float x, float y) const
{
    return {(double(x) - view_.Left) * size_.width() / view_.Width,
            (double(y) - view_.Top) * size_.height() / view_.Height};
}

PlotPoint PlotMapping::toPlot(QPointF pixel) const
{
    return {float(view_.Left + pixel.x() * view_.Width / size_.width()),
            float(view_.Top + pixel.y() * view_.Height / size_.height())};
}

void paintCurves(QPainter& painter, QSizeF clientSize, const PlotView& view, std::span<const PlotCurve> curves)
{
    const PlotMapping map(view, clientSize);
    if (!map.drawable())
        return;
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

    paintCurves(painter, clientSize, v, scene.earlierCurves);
    drawCurve(painter, map, v, scene.samples, QPen(colors::kCurve, scene.curvePenWidth, Qt::SolidLine));

    if (scene.rubberBand) {
        const auto& [start, end] = *scene.rubberBand;
        painter.setPen(QPen(colors::kRubberBand, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(map.toPixel(start), map.toPixel(end)).normalized());
    }

    const float right = float(v.Left + v.Width);
    painter.setPen(QPen(colors::kZeroLine, 1, Qt::SolidLine));
    painter.drawLine(map.toPixel(float(v.Left), 0.0f), map.toPixel(right, 0.0f));
    painter.setPen(QPen(colors::kReferenceLine, 1, Qt::SolidLine));
    painter.drawLine(map.toPixel(float(v.Left), scene.testCurrent),
                     map.toPixel(right, scene.testCurrent));
}

} // namespace currentloop
