#pragma once

#include "TuningRuns.h"

#include <QByteArray>
#include <QColor>
#include <QSizeF>

#include <optional>
#include <span>

class QPainter;
class QImage;

// The step-response figure that explains itself: time in ms across, current
// in A up, the target current as a dashed line, a legend with each run's
// gains and test current, and the figures of each run in a table beneath.
// One painter draws it on any device at any size: the PNG and SVG exports of
// the Current Loop window and the commissioning report's picture.
namespace report {

// The figure's own size in logical pixels; an image at scale 2 has twice the
// pixels and the same drawing.
constexpr QSizeF kFigureSize{800, 580};

// The colour of a run in the figure: the latest run green, the earlier ones
// (0 = newest earlier) blue, magenta and ochre, as in the window's table.
QColor figureRunColor(int index);

// A part of the record to show instead of all of it: time from firstMs to
// lastMs across, current from lowA to highA up (the plot's zoom, for example).
struct FigureWindow {
    double firstMs = 0;
    double lastMs = 0;
    double lowA = 0;
    double highA = 0;
};

// runs newest first: the first is "Latest", the others "Earlier 1" to "Earlier n".
// Without a window the axes hold every sample of every run and the targets.
void paintStepFigure(QPainter& painter, std::span<const TuningRun> runs,
                     const std::optional<FigureWindow>& window = std::nullopt);

QImage stepFigureImage(std::span<const TuningRun> runs, qreal scale,
                       const std::optional<FigureWindow>& window = std::nullopt);
QByteArray stepFigurePng(std::span<const TuningRun> runs, qreal scale,
                         const std::optional<FigureWindow>& window = std::nullopt);
QByteArray stepFigureSvg(std::span<const TuningRun> runs, const std::optional<FigureWindow>& window = std::nullopt);

// "Latest" for 0, "Earlier n" after it.
QString runLabel(int index);

} // namespace report
