#pragma once

#include "TuningRuns.h"

#include <QByteArray>
#include <QColor>
#include <QSizeF>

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

// runs newest first: the first is "Latest", the others "Earlier 1" to "Earlier n".
void paintStepFigure(QPainter& painter, std::span<const TuningRun> runs);

QImage stepFigureImage(std::span<const TuningRun> runs, qreal scale);
QByteArray stepFigurePng(std::span<const TuningRun> runs, qreal scale);
QByteArray stepFigureSvg(std::span<const TuningRun> runs);

// "Latest" for 0, "Earlier n" after it.
QString runLabel(int index);

} // namespace report
