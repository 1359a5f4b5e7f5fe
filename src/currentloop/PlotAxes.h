#pragma once

#include "PlotView.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace currentloop {

class ResponsePlot;

// The value of each of the plot's fixed grid lines in the view drawn: amperes
// at the three rows and the top and bottom edges, milliseconds at the three
// columns, as "1.5 A" and "2.5 ms". The grid keeps its place; only the
// numbers beside it follow the zoom.
struct GridValues {
    std::array<double, 5> amps{};   // top edge, the three rows, bottom edge
    std::array<double, 3> ms{};     // the three columns
};
GridValues gridValues(const PlotView& view, double samplePeriodUs);
QString ampsAxisText(double amps);
QString msAxisText(double ms);

// The one-line hint over the plot: how the mouse zooms it.
inline const QString kPlotHint =
    QStringLiteral("Drag: zoom · click: back · right-click: whole run · double-click: fit · wheel");

// A see-through sheet over the plot that writes the grid lines' values and
// the hint. It takes no mouse events and leaves the plot's drawing as it is.
class PlotAxes : public QWidget {
    Q_OBJECT
public:
    PlotAxes(ResponsePlot& plot, std::function<double()> samplePeriodUs);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const ResponsePlot& plot_;
    std::function<double()> samplePeriodUs_;
};

} // namespace currentloop
