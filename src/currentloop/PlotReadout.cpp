/*
 * Turns pointer positions over the response plot into readout text: the time and current at the
 * pointer, the nearest sample of whichever curve passes within kCurveHitPixels, and the shown
 * range with the zoom level. PlotReadout connects to the plot's pointer and view signals. Each
 * pointer move maps the pixel through a PlotMapping of the current view, fetches the curves afresh
 * from its source and searches them with curveAt. refresh rewrites the range and, while the
 * pointer is still over the plot, replays its last position so the other two lines follow a new
 * view, new runs or a new period.
 */
#include "PlotReadout.h"

#include "PlotPainter.h"
#include "ResponsePlot.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace currentloop {

namespace {

// Shown in a value label when there is no pointer or no curve under it.
const QString kNoPointer = QStringLiteral("\u2014");

// Up to two decimals, trailing zeros dropped: 2.5 ms, 9.95 ms, 0 ms.
QString msText(double ms)
{
    // Fixed two decimals, then trailing zeros and a bare point trimmed: 2.50 becomes "2.5", 0.00
    // becomes "0", and -0.001 becomes "-0.00", then "-0", then "0".
    QString text = QString::number(ms, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// A sample index times microseconds per sample, in milliseconds: sample 50 at 50 µs is 2.5 ms.
double msOfSample(double sample, double samplePeriodUs) { return sample * samplePeriodUs / 1000.0; }

// The distance in pixels from p to the segment a-b.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // t is where p projects onto a-b, held within the segment; a segment of zero length measures
    // to a.
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    return QLineF(p, a + t * ab).length();
}

} // namespace

std::optional<CurveHit> curveAt(const PlotView& view, QSizeF plotSize, QPointF pixel,
                                std::span<const ReadoutCurve> curves)
{
    const PlotMapping mapping(view, plotSize);
    if (!mapping.drawable())
        return std::nullopt;
    // Only the pointer's position across, in samples, chooses the segments to test.
    const float x = mapping.toPlot(pixel).x;
    std::optional<CurveHit> best;
    // Starting at the limit means only segments within kCurveHitPixels can become a hit.
    double bestDistance = kCurveHitPixels;
    for (size_t c = 0; c < curves.size(); ++c) {
        const auto samples = curves[c].samplesA;
        const int last = int(samples.size()) - 1;
        // A curve needs two samples to have a segment.
        if (last < 1)
            continue;
        // The segments either side of the pointer: a steep edge passes the
        // pointer between two samples far above and below it.
        const int from = std::clamp(int(std::floor(x)) - 1, 0, last - 1);
        // Three segments around the pointer, starting at floor(x) - 1 to floor(x) + 1, held to
        // valid starts; x = 10.3 tests the segments starting at 9, 10 and 11.
        const int to = std::clamp(int(std::floor(x)) + 1, 0, last - 1);
        for (int i = from; i <= to; ++i) {
            const double distance = distanceToSegment(pixel, mapping.toPixel(float(i), samples[size_t(i)]),
                                                      mapping.toPixel(float(i + 1), samples[size_t(i + 1)]));
            // A distance equal to the limit counts while nothing has hit yet, but an equal
            // distance never replaces a hit, so earlier curves and earlier segments win ties.
            if (distance <= bestDistance && !(best && distance == bestDistance)) {
                bestDistance = distance;
                // The sample reported is the one nearest the pointer across, not an end of the
                // segment that hit.
                const int nearest = std::clamp(int(std::lround(x)), 0, last);
                best = CurveHit{c, nearest, samples[size_t(nearest)]};
            }
        }
    }
    return best;
}

QString visibleRangeText(const PlotView& view, double samplePeriodUs)
{
    const double bottom = double(view.Top) + double(view.Height);
    const double top = view.Top;
    // top - bottom is the view's height in amperes; under 0.1 A it gets three decimals.
    const int decimals = top - bottom < 0.1 ? 3 : 2;
    // A view from the zero line reads "0 to 0.60 A".
    const auto amps = [decimals](double value) {
        const QString text = QString::number(value, 'f', decimals);
        // Comparing the parsed value catches both "0.00" and "-0.00".
        return text.toDouble() == 0 ? QStringLiteral("0") : text;
    };
    return QStringLiteral("%1 to %2 ms, %3 to %4 A")
        .arg(msText(msOfSample(view.Left, samplePeriodUs)), msText(msOfSample(view.Left + view.Width, samplePeriodUs)),
             amps(bottom), amps(top));
}

QString pointText(PlotPoint point, double samplePeriodUs)
{
    // Fixed decimals here, two for ms and three for A, without msText's trimming.
    return QStringLiteral("%1 ms, %2 A")
        .arg(msOfSample(point.x, samplePeriodUs), 0, 'f', 2)
        .arg(point.y, 0, 'f', 3);
}

PlotReadout::PlotReadout(const ResponsePlot& plot, CurvesSource curves, PeriodSource samplePeriodUs,
                         QWidget* parent)
    : QWidget(parent), plot_(plot), curves_(std::move(curves)), samplePeriodUs_(std::move(samplePeriodUs))
{
    setObjectName(QStringLiteral("plotReadout"));
    setAccessibleName(QStringLiteral("Plot readout"));
    // Each row pairs a caption with a value label named for lookup, plain text and selectable with
    // the mouse.
    const auto addRow = [this](QGridLayout* grid, int row, const QString& caption, const QString& objectName) {
        auto* title = new QLabel(caption, this);
        auto* value = new QLabel(kNoPointer, this);
        value->setObjectName(objectName);
        value->setAccessibleName(caption);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    // The value column takes the width left over.
    grid->setColumnStretch(1, 1);
    pointerLabel_ = addRow(grid, 0, QStringLiteral("Pointer:"), QStringLiteral("pointerReadout"));
    curveLabel_ = addRow(grid, 1, QStringLiteral("On curve:"), QStringLiteral("curveReadout"));
    rangeLabel_ = addRow(grid, 2, QStringLiteral("Shown:"), QStringLiteral("visibleRangeReadout"));

    connect(&plot, &ResponsePlot::pointerMoved, this, &PlotReadout::pointerMoved);
    connect(&plot, &ResponsePlot::pointerLeft, this, &PlotReadout::pointerLeft);
    connect(&plot, &ResponsePlot::viewChanged, this, &PlotReadout::refresh);
    // Fills the range line before any signal arrives; the pointer lines keep the dash until the
    // pointer moves.
    refresh();
}

void PlotReadout::refresh()
{
    const PlotViews& views = plot_.views();
    rangeLabel_->setText(QStringLiteral("%1 (zoom level %2)")
                             .arg(visibleRangeText(views.current(), samplePeriodUs_()))
                             .arg(views.level));
    if (pointer_)
        pointerMoved(*pointer_);
}

void PlotReadout::pointerMoved(QPointF pixel)
{
    pointer_ = pixel;
    const PlotView& view = plot_.views().current();
    const QSizeF size(plot_.size());
    const PlotMapping mapping(view, size);
    // With no drawable view both pointer lines go back to the dash, but pointer_ is kept so a
    // later refresh can fill them again.
    if (!mapping.drawable()) {
        pointerLabel_->setText(kNoPointer);
        curveLabel_->setText(kNoPointer);
        return;
    }
    const double period = samplePeriodUs_();
    pointerLabel_->setText(pointText(mapping.toPlot(pixel), period));
    // hit->curve indexes this same vector, so the name and colour below must come from it and not
    // from a second call to the source.
    const std::vector<ReadoutCurve> curves = curves_();
    const auto hit = curveAt(view, size, pixel, curves);
    if (!hit) {
        curveLabel_->setText(kNoPointer);
        // Clears the colour left by an earlier hit.
        curveLabel_->setStyleSheet(QString());
        return;
    }
    curveLabel_->setText(QStringLiteral("%1: sample %2 (%3 ms), %4 A")
                             .arg(curves[hit->curve].name)
                             .arg(hit->sample)
                             .arg(msText(msOfSample(hit->sample, period)))
                             .arg(double(hit->amps), 0, 'f', 3));
    // The curve's colour darkened (darker(140)) and bold, so the text reads as its curve.
    curveLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }")
                                   .arg(curves[hit->curve].color.darker(140).name()));
}

void PlotReadout::pointerLeft()
{
    // Once cleared, refresh no longer replays a pointer.
    pointer_.reset();
    pointerLabel_->setText(kNoPointer);
    curveLabel_->setText(kNoPointer);
    curveLabel_->setStyleSheet(QString());
}

} // namespace currentloop
