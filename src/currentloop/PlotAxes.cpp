/*
 * Works out the amperes and milliseconds that the plot's fixed grid lines stand for in the drawn
 * view, formats them, and paints them with the zoom hint on a see-through child widget laid over
 * the plot. The sheet follows the plot's size through an event filter installed on the plot. Each
 * paint asks the plot for its drawn view and the supplied function for the sampling period, so the
 * numbers follow zoom and period changes at the next repaint.
 */
#include "PlotAxes.h"

#include "PlotPainter.h"
#include "ResponsePlot.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>



namespace currentloop {

namespace {
constexpr double kAxisPoints = 7;
const QColor kNumberColor(40, 40, 40);
const QColor kNumberBackground(255, 255, 255, 190);
constexpr int kPad = 2;

// Where a grid line lies, as a share of the laid-out box: the grid stretches
// with the box.
double rowShare(int row) { return double(row) / kLaidOutPlotSize.height(); }
// Column 218 of 437 gives a share of about 0.499, so the middle column reads close to the view's
// midpoint in time.
double columnShare(int column) { return double(column) / kLaidOutPlotSize.width(); }

// Sizes a box to the text plus kPad on each side, places it against anchor by the alignment, then
// moves it back inside within so labels at the edges stay whole; the translucent white fill keeps
// the number readable over the curves.
void drawLabel(QPainter& painter, const QString& text, QPointF anchor, Qt::Alignment alignment, QRectF within)
{
    const QFontMetrics metrics(painter.font());
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * kPad, metrics.height());
    QPointF topLeft = anchor;
    if (alignment & Qt::AlignHCenter)
        topLeft.rx() -= size.width() / 2;
    else if (alignment & Qt::AlignRight)
        topLeft.rx() -= size.width();
    if (alignment & Qt::AlignVCenter)
        topLeft.ry() -= size.height() / 2;
    else if (alignment & Qt::AlignBottom)
        topLeft.ry() -= size.height();
    QRectF box(topLeft, size);
    box.moveLeft(std::clamp(box.left(), within.left(), within.right() - box.width()));
    box.moveTop(std::clamp(box.top(), within.top(), within.bottom() - box.height()));
    painter.fillRect(box, kNumberBackground);
    painter.drawText(box, Qt::AlignCenter, text);
}
} // namespace

GridValues gridValues(const PlotView& view, double samplePeriodUs)
{
    GridValues values;
    // Height is negative in a normal view, so larger shares give lower currents; with Top 1.5 and
    // Height -3 the middle row (103 of 206, share 0.5) reads 0 A.
    const auto ampsAt = [&view](double share) { return double(view.Top) + share * double(view.Height); };
    values.amps[0] = ampsAt(0);
    for (size_t k = 0; k < kGridRows.size(); ++k)
        values.amps[k + 1] = ampsAt(rowShare(kGridRows[k]));
    values.amps[4] = ampsAt(1);
    for (size_t k = 0; k < kGridColumns.size(); ++k)
        values.ms[k] = (view.Left + columnShare(kGridColumns[k]) * view.Width) * samplePeriodUs / 1000.0;
    return values;
}

// Three significant figures, and a plain 0 for what rounds to it.
QString ampsAxisText(double amps)
{
    // Tiny values from floating-point noise at the zero line would print in exponent form with
    // 'g'; below 0.0005 A they show as 0.
    const double shown = std::abs(amps) < 5e-4 ? 0.0 : amps;
    return QStringLiteral("%1 A").arg(QString::number(shown, 'g', 3));
}

QString msAxisText(double ms)
{
    const double shown = std::abs(ms) < 5e-3 ? 0.0 : ms;
    return QStringLiteral("%1 ms").arg(QString::number(shown, 'g', 3));
}

PlotAxes::PlotAxes(ResponsePlot& plot, std::function<double()> samplePeriodUs)
    : QWidget(&plot), plot_(plot), samplePeriodUs_(std::move(samplePeriodUs))
{
    setObjectName(QStringLiteral("plotAxes"));
    // Drags, clicks and the wheel pass through to the plot underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(plot.rect());
    // Only starts at the plot's present size; the filter below resizes the sheet each time the
    // plot is resized.
    plot.installEventFilter(this);
    plot.setToolTip(kPlotHint);
    plot.setAccessibleDescription(kPlotHint);
}

bool PlotAxes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &plot_ && event->type() == QEvent::Resize)
        setGeometry(plot_.rect());
    // The event is passed on, never consumed, so the plot still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PlotAxes::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSizeF(kAxisPoints);
    painter.setFont(font);
    painter.setPen(kNumberColor);
    const QRectF within = QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad);
    drawLabel(painter, kPlotHint, QPointF(width() - kPad, kPad), Qt::AlignRight | Qt::AlignTop, within);
    const auto view = plot_.drawnView();
    // Before a view with extent exists only the hint is drawn.
    if (!view || view->Width == 0 || view->Height == 0.0f)
        return;
    const GridValues values = gridValues(*view, samplePeriodUs_());
    const std::array<double, 5> rowShares{0, rowShare(kGridRows[0]), rowShare(kGridRows[1]), rowShare(kGridRows[2]),
                                          1};
    // The top edge's number would sit under the hint: the rows and the bottom edge carry them.
    for (size_t k = 1; k < values.amps.size(); ++k)
        drawLabel(painter, ampsAxisText(values.amps[k]), QPointF(kPad, rowShares[k] * height()),
                  Qt::AlignLeft | Qt::AlignVCenter, within);
    for (size_t k = 0; k < values.ms.size(); ++k)
        drawLabel(painter, msAxisText(values.ms[k]), QPointF(columnShare(kGridColumns[k]) * width(), height()),
                  Qt::AlignHCenter | Qt::AlignBottom, within);
}

} // namespace currentloop
