/*
 * Draws the current loop step response figure: a title, a plot of every run's samples against time
 * with dashed target lines, a legend row per run and a table of each run's step figures, all in
 * fixed logical coordinates of kFigureSize. Runs come newest first: index 0 is "Latest" in green,
 * later indexes cycle through three colours, and the legend, table and curves share these indexes.
 * The plot's ranges come from the runs (rangesOf) or from a given FigureWindow (windowRanges), and
 * Frame maps milliseconds and amps into the plot rectangle for drawAxes, drawTargets and
 * drawCurve. paintStepFigure draws the figure once and is shared by the document's text object and
 * by the image, PNG and SVG exports.
 */
#include "StepFigurePainter.h"

#include "drivetasks/StepFigures.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <set>

namespace report {

namespace {

// The latest run in a green dark enough to read on white; the earlier ones in
// the hues of the window's table, at full strength.
const QColor kLatestColor{20, 150, 60};
// Earlier runs cycle through these three: Earlier 1 and Earlier 4 get the same blue.
const std::array<QColor, 3> kEarlierColors{QColor(40, 110, 230), QColor(200, 50, 190), QColor(170, 120, 20)};
const QColor kTargetColor{243, 81, 33};
const QColor kAxisColor{60, 60, 60};
const QColor kGridColor{225, 225, 225};
const QColor kZeroColor{39, 20, 100};
const QString kDash = QStringLiteral("\u2014");

// Layout in logical pixels of the 800 x 580 figure; four runs fill it.
constexpr double kMargin = 16;
constexpr double kPlotLeft = 72;
constexpr double kPlotTop = 48;
constexpr double kPlotBottom = 340;
constexpr double kLegendTop = 392;
constexpr double kRowHeight = 18;
constexpr double kTableGap = 10;
constexpr double kSwatchWidth = 22;
constexpr int kTicksWanted = 8;
// Room above the highest of curve and target, so the peak is not on the frame.
constexpr double kHeadroom = 0.12;

// Families are tried in order; pixel sizes keep text in the figure's logical units, so it scales
// with the figure rather than with the device's resolution.
QFont figureFont(int pixels, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// 1, 2 or 5 times a power of ten, so that span holds about `wanted` steps:
// 10 ms in 8 steps gives 1 ms; 1.62 A gives 0.2 A.
double niceStep(double span, int wanted)
{
    // The step is the smallest of 1, 2 or 5 times the power of ten at or below raw that is not
    // less than raw: 10 ms gives raw 1.25, power 1, step 2 ms; 1.62 A gives raw 0.2025, power 0.1,
    // step 0.5 A.
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    // Reached when raw exceeds five times its power, e.g. raw 7 gives 10.
    return 10 * power;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

int decimalsFor(double step)
{
    // Enough decimals to show the step: 0.5 gives 1, 2 gives 0; the small epsilon keeps an exact
    // power such as 0.1 at 1 decimal when log10 lands a hair above 1.
    return std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
}

// The defaults give a plot of 0 to 1 ms and 0 to 1 A before any run widens it; rangesOf never
// moves firstMs from 0.
struct Ranges {
    double firstMs = 0;
    double lastMs = 1;
    double lowA = 0;
    double highA = 1;
};

Ranges rangesOf(std::span<const TuningRun> runs)
{
    Ranges ranges;
    double low = 0;
    double high = 0;
    for (const TuningRun& run : runs) {
        if (run.samplesA.size() > 1)
            ranges.lastMs = std::max(ranges.lastMs, double(run.samplesA.size() - 1) * run.samplePeriodUs / 1000.0);
        // The test current counts too, so its dashed target stays inside the plot even when no
        // curve reaches it.
        high = std::max(high, run.testCurrentA);
        for (float sample : run.samplesA) {
            low = std::min(low, double(sample));
            high = std::max(high, double(sample));
        }
    }
    // The time axis ends on a tick: 9.95 ms (200 samples at 50 us) shows to 10 ms.
    const double msStep = niceStep(ranges.lastMs, kTicksWanted);
    // The epsilon keeps a time already on a tick from being pushed one step further by rounding
    // error.
    ranges.lastMs = std::ceil(ranges.lastMs / msStep - 1e-9) * msStep;
    if (high - low < 0.1)
        high = low + 0.1;  // a run at 0 A still gets a readable scale
    const double pad = (high - low) * kHeadroom;
    // low starts at 0, so the current axis begins at 0 unless a sample dips below it; e.g. samples
    // up to 2 A give pad 0.24 and a range of 0 to 2.24 A.
    ranges.lowA = low < 0 ? low - pad : 0;
    ranges.highA = high + pad;
    return ranges;
}

// Maps milliseconds and amps to figure coordinates, flipping y because it grows downward; the
// divisions need lastMs above firstMs and highA above lowA, which rangesOf and windowRanges both
// keep.
class Frame {
public:
    Frame(QRectF area, const Ranges& ranges) : area_(area), ranges_(ranges) {}
    QPointF at(double ms, double amps) const
    {
        return {area_.left() + (ms - ranges_.firstMs) / (ranges_.lastMs - ranges_.firstMs) * area_.width(),
                area_.bottom() - (amps - ranges_.lowA) / (ranges_.highA - ranges_.lowA) * area_.height()};
    }
    const QRectF& area() const { return area_; }
    const Ranges& ranges() const { return ranges_; }

private:
    QRectF area_;
    Ranges ranges_;
};

void drawAxes(QPainter& painter, const Frame& frame)
{
    const QRectF& area = frame.area();
    const Ranges& ranges = frame.ranges();
    painter.setFont(figureFont(11));
    const QFontMetricsF metrics(painter.font());

    // Ticks start at the first multiple of the step at or after firstMs; the tiny tolerance keeps
    // the tick at lastMs when repeated addition lands just past it.
    const double msStep = niceStep(ranges.lastMs - ranges.firstMs, kTicksWanted);
    for (double ms = std::ceil(ranges.firstMs / msStep - 1e-9) * msStep; ms <= ranges.lastMs + msStep * 1e-6;
         ms += msStep) {
        const QPointF bottom = frame.at(ms, ranges.lowA);
        painter.setPen(QPen(kGridColor, 1));
        painter.drawLine(QPointF(bottom.x(), area.top()), bottom);
        painter.setPen(QPen(kAxisColor, 1));
        painter.drawLine(bottom, bottom + QPointF(0, 4));
        const QString label = number(ms, decimalsFor(msStep));
        painter.drawText(QRectF(bottom.x() - 30, bottom.y() + 5, 60, metrics.height()), Qt::AlignHCenter, label);
    }
    const double ampStep = niceStep(ranges.highA - ranges.lowA, kTicksWanted);
    // Current ticks start at the first multiple of the step at or above lowA and stop at highA.
    for (double amps = std::ceil(ranges.lowA / ampStep) * ampStep; amps <= ranges.highA; amps += ampStep) {
        const QPointF left = frame.at(ranges.firstMs, amps);
        painter.setPen(QPen(kGridColor, 1));
        painter.drawLine(left, QPointF(area.right(), left.y()));
        painter.setPen(QPen(kAxisColor, 1));
        painter.drawLine(left - QPointF(4, 0), left);
        // A tick meant to be zero can arrive as a tiny nonzero sum and print with a minus sign, so
        // anything within half a step of zero prints as 0.
        const QString label = number(std::abs(amps) < ampStep / 2 ? 0.0 : amps, decimalsFor(ampStep));
        painter.drawText(QRectF(left.x() - 66, left.y() - metrics.height() / 2, 60, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    painter.setPen(QPen(kAxisColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);

    painter.setFont(figureFont(12, true));
    painter.drawText(QRectF(area.left(), area.bottom() + 22, area.width(), 18), Qt::AlignHCenter,
                     QStringLiteral("Time (ms)"));
    painter.save();
    // Moved to the left margin and turned a quarter turn back, the axis title reads bottom to top,
    // centred on the plot's height.
    painter.translate(kMargin + 2, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -2, area.height(), 18), Qt::AlignHCenter,
                     QStringLiteral("Current (A)"));
    painter.restore();
}

void drawCurve(QPainter& painter, const Frame& frame, const TuningRun& run, const QColor& color, double width)
{
    QPainterPath path;
    for (size_t k = 0; k < run.samplesA.size(); ++k) {
        // Each run's own sample period sets its x positions, so runs sampled at different rates
        // share one time axis.
        const QPointF point = frame.at(double(k) * run.samplePeriodUs / 1000.0, run.samplesA[k]);
        if (k == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The target of each distinct test current, dashed, named at its right end.
void drawTargets(QPainter& painter, const Frame& frame, std::span<const TuningRun> runs)
{
    // The set keeps one line per distinct test current; runs at equal currents share a target.
    std::set<double> targets;
    for (const TuningRun& run : runs)
        targets.insert(run.testCurrentA);
    painter.setFont(figureFont(11));
    for (double amps : targets) {
        const QPointF left = frame.at(frame.ranges().firstMs, amps);
        const QPointF right = frame.at(frame.ranges().lastMs, amps);
        painter.setPen(QPen(kTargetColor, 1.5, Qt::DashLine));
        painter.drawLine(left, right);
        painter.setPen(kTargetColor);
        // The label's box ends 6 units inside the right edge and sits just above its line.
        painter.drawText(QRectF(right.x() - 206, right.y() - 17, 200, 15), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("target %1 A").arg(number(amps, 2)));
    }
    painter.setPen(QPen(kZeroColor, 1));
    // The zero line is drawn last; when lowA is 0 it lies on the plot's bottom edge.
    painter.drawLine(frame.at(frame.ranges().firstMs, 0), frame.at(frame.ranges().lastMs, 0));
}

QString testedText(const QDateTime& testedAt)
{
    if (!testedAt.isValid())
        return {};
    // Converted to UTC, the time reads the same whatever zone the report is made in.
    return QStringLiteral(", tested %1 UTC").arg(testedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void drawSwatch(QPainter& painter, QPointF leftMiddle, const QColor& color, bool dashed = false)
{
    painter.setPen(QPen(color, 3, dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(leftMiddle, leftMiddle + QPointF(kSwatchWidth - 4, 0));
}

// Returns the y below the last row so the table starts under the legend; row i uses run i's colour
// and label, as its curve does.
double drawLegend(QPainter& painter, std::span<const TuningRun> runs, double top)
{
    painter.setFont(figureFont(12));
    double y = top;
    for (size_t i = 0; i < runs.size(); ++i) {
        const TuningRun& run = runs[i];
        drawSwatch(painter, QPointF(kPlotLeft, y + kRowHeight / 2), figureRunColor(int(i)));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(kPlotLeft + kSwatchWidth + 4, y, 700, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1: Kp %2, Ki %3, test current %4 A, %5 \u00b5s a sample%6")
                             .arg(runLabel(int(i)))
                             .arg(run.kp)
                             .arg(run.ki)
                             .arg(number(run.testCurrentA, 2))
                             .arg(run.samplePeriodUs)
                             .arg(testedText(run.testedAt)));
        y += kRowHeight;
    }
    return y;
}

QString timeFigure(const drivetasks::StepFigures& figures, const drivetasks::Figure& samples)
{
    // stepFigures measures times in samples; msOf turns them into milliseconds, and any figure
    // that does not exist shows as an em dash.
    const auto ms = figures.msOf(samples);
    return ms.exists() ? QStringLiteral("%1 ms").arg(number(*ms.value, 3)) : kDash;
}

QString percentFigure(const drivetasks::Figure& percent)
{
    return percent.exists() ? QStringLiteral("%1 %").arg(number(*percent.value, 1)) : kDash;
}

QString ampsFigure(const drivetasks::Figure& amps)
{
    return amps.exists() ? QStringLiteral("%1 A").arg(number(*amps.value, 3)) : kDash;
}

void drawFiguresTable(QPainter& painter, std::span<const TuningRun> runs, double top)
{
    const std::array<QString, 7> headers{QStringLiteral("Run"),          QStringLiteral("Rise 10-90 %"),
                                         QStringLiteral("Overshoot"),    QStringLiteral("Settling \u00b12 %"),
                                         QStringLiteral("Settling \u00b15 %"), QStringLiteral("Steady error"),
                                         QStringLiteral("Peak")};
    // The widths sum to 684, so from kPlotLeft at 72 the table ends at 756, inside the 800-wide
    // figure.
    const std::array<double, 7> widths{120, 96, 84, 100, 100, 96, 88};
    const double left = kPlotLeft;
    const double right = left + std::accumulate(widths.begin(), widths.end(), 0.0);
    const auto row = [&](double y, const std::array<QString, 7>& cells, bool bold) {
        painter.setFont(figureFont(12, bold));
        double x = left;
        for (size_t c = 0; c < cells.size(); ++c) {
            // The first column leaves room for the swatch drawn before it; number columns are
            // right-aligned, 6 units short of the next column.
            const Qt::Alignment align = c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter;
            const double inset = c == 0 ? kSwatchWidth + 4 : 0;
            painter.drawText(QRectF(x + inset, y, widths[c] - inset - 6, kRowHeight), align, cells[c]);
            x += widths[c];
        }
    };
    painter.setPen(Qt::black);
    row(top, headers, true);
    painter.setPen(QPen(kAxisColor, 1));
    painter.drawLine(QPointF(left, top + kRowHeight), QPointF(right, top + kRowHeight));
    double y = top + kRowHeight + 2;
    for (size_t i = 0; i < runs.size(); ++i) {
        const TuningRun& run = runs[i];
        // The figures are worked out again from the run's samples, test current and period each
        // time the table is drawn.
        const auto figures = drivetasks::stepFigures(run.samplesA, run.testCurrentA, run.samplePeriodUs);
        drawSwatch(painter, QPointF(left, y + kRowHeight / 2), figureRunColor(int(i)));
        painter.setPen(Qt::black);
        row(y,
            {runLabel(int(i)), timeFigure(figures, figures.riseSamples), percentFigure(figures.overshootPercent),
             timeFigure(figures, figures.settling2Samples), timeFigure(figures, figures.settling5Samples),
             percentFigure(figures.steadyStateErrorPercent), ampsFigure(figures.peakA)},
            false);
        y += kRowHeight;
    }
}

} // namespace

QColor figureRunColor(int index)
{
    // Index 0 is the latest run; index i above it takes earlier colour (i − 1) mod 3.
    return index == 0 ? kLatestColor : kEarlierColors[size_t(index - 1) % kEarlierColors.size()];
}

QString runLabel(int index)
{
    return index == 0 ? QStringLiteral("Latest") : QStringLiteral("Earlier %1").arg(index);
}

// A given window is used as it is, except that an empty or inverted span widens to 1 ms or 0.1 A
// so Frame never divides by zero.
Ranges windowRanges(const FigureWindow& window)
{
    Ranges ranges;
    ranges.firstMs = window.firstMs;
    ranges.lastMs = window.lastMs > window.firstMs ? window.lastMs : window.firstMs + 1;
    ranges.lowA = window.lowA;
    ranges.highA = window.highA > window.lowA ? window.highA : window.lowA + 0.1;
    return ranges;
}

void paintStepFigure(QPainter& painter, std::span<const TuningRun> runs, const std::optional<FigureWindow>& window)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The white fill gives the SVG and the document's figure an opaque background, not only the
    // image.
    painter.fillRect(QRectF(QPointF(0, 0), kFigureSize), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(figureFont(16, true));
    painter.drawText(QRectF(kMargin, kMargin - 4, kFigureSize.width() - 2 * kMargin, 24), Qt::AlignLeft,
                     QStringLiteral("Current loop step response"));

    const Frame frame(QRectF(QPointF(kPlotLeft, kPlotTop), QPointF(kFigureSize.width() - kMargin - 8, kPlotBottom)),
                      window ? windowRanges(*window) : rangesOf(runs));
    drawAxes(painter, frame);
    painter.save();
    // Clipping keeps curves and targets that leave a given window from spilling over the labels;
    // the restore below lifts it before the legend and table.
    painter.setClipRect(frame.area());
    drawTargets(painter, frame, runs);
    // Oldest first, so the latest lies on top.
    for (size_t i = runs.size(); i-- > 0;)
        drawCurve(painter, frame, runs[i], figureRunColor(int(i)), i == 0 ? 2.2 : 1.4);
    painter.restore();

    const double legendEnd = drawLegend(painter, runs, kLegendTop);
    drawFiguresTable(painter, runs, legendEnd + kTableGap);
    painter.restore();
}

QImage stepFigureImage(std::span<const TuningRun> runs, qreal scale, const std::optional<FigureWindow>& window)
{
    // The image is sized in device pixels, the figure's size times scale, while its device pixel
    // ratio lets the painter keep drawing in logical units: scale 2 gives 1600 × 1160.
    QImage image((kFigureSize * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintStepFigure(painter, runs, window);
    return image;
}

QByteArray stepFigurePng(std::span<const TuningRun> runs, qreal scale, const std::optional<FigureWindow>& window)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!stepFigureImage(runs, scale, window).save(&buffer, "PNG"))
        return {};
    return bytes;
}

QByteArray stepFigureSvg(std::span<const TuningRun> runs, const std::optional<FigureWindow>& window)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(kFigureSize.toSize());
    generator.setViewBox(QRectF(QPointF(0, 0), kFigureSize));
    // At 96 dpi, with size and view box equal, one figure unit is one SVG pixel.
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("Current loop step response"));
    {
        // The painter is scoped so it ends, finishing the SVG into the buffer, before the bytes
        // are returned.
        QPainter painter(&generator);
        paintStepFigure(painter, runs, window);
    }
    return bytes;
}

} // namespace report
