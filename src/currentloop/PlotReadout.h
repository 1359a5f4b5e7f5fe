#pragma once

#include "PlotView.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QLabel;

namespace currentloop {

class ResponsePlot;

// A run's curve as the readout knows it: its name in the figures table, its
// colour and its samples in amperes.
struct ReadoutCurve {
    QString name;
    QColor color;
    std::span<const float> samplesA;
};

// The sample of a curve under the pointer.
struct CurveHit {
    size_t curve = 0;   // index into the curves given
    int sample = 0;     // the sample nearest the pointer across
    float amps = 0;     // that sample's value
};

// Within this many pixels of a drawn segment the pointer is on the curve.
constexpr double kCurveHitPixels = 4;

// The curve whose drawn line passes nearest the pointer, if one passes within
// kCurveHitPixels; curves earlier in the list win a tie (the latest run first).
std::optional<CurveHit> curveAt(const PlotView& view, QSizeF plotSize, QPointF pixel,
                                std::span<const ReadoutCurve> curves);

// "0 to 9.95 ms, -1.50 to 1.50 A": the time of the view's left and right edges
// at the sampling period, and its bottom and top. Milliseconds with up to two
// decimals; amperes with two, three once the view is under 0.1 A high, and
// zero as "0".
QString visibleRangeText(const PlotView& view, double samplePeriodUs);
// "1.25 ms, 0.480 A" at a point of the plot.
QString pointText(PlotPoint point, double samplePeriodUs);

// The readout strip under the response plot: the time and current at the
// pointer, the sample of the run whose curve the pointer is on, and the range
// the present zoom level shows. It only listens to the plot: the plot's own
// drawing and zoom are as they were without it.
class PlotReadout : public QWidget {
    Q_OBJECT
public:
    using CurvesSource = std::function<std::vector<ReadoutCurve>()>;
    using PeriodSource = std::function<double()>;
    PlotReadout(const ResponsePlot& plot, CurvesSource curves, PeriodSource samplePeriodUs,
                QWidget* parent = nullptr);

    // The range again, after the runs or the sampling period changed.
    void refresh();

private:
    void pointerMoved(QPointF pixel);
    void pointerLeft();

    const ResponsePlot& plot_;
    CurvesSource curves_;
    PeriodSource samplePeriodUs_;
    QLabel* pointerLabel_ = nullptr;
    QLabel* curveLabel_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    std::optional<QPointF> pointer_;
};

} // namespace currentloop
