/*
 * Keeps a persistent image, drawing_, that only redraw() repaints; paintEvent just copies it to
 * the screen, so new samples, zooms and view changes appear only at the next redraw. The mouse and
 * wheel handlers first ask linkIdle_, then change views_ and emit viewChanged, while moves always
 * emit pointerMoved. With earlier curves present, drawScene starts from earlierCurvesBase_, a
 * cached background with those curves that is rebuilt when it has been emptied or the widget size,
 * pixel ratio or current view no longer matches. rendered() paints the same scene, earlier curves
 * included, into a fresh image for export and leaves drawing_ alone.
 */
#include "ResponsePlot.h"

#include "PlotPainter.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace currentloop {

namespace {
// The first redraw paints its curve with the constructor's 1-pixel pen; redraw() then sets this
// width, so every later redraw uses 2 pixels.
constexpr int kRedrawnCurvePenWidth = 2;
} // namespace

ResponsePlot::ResponsePlot(std::function<bool()> linkIdle, QWidget* parent)
    : QWidget(parent), linkIdle_(std::move(linkIdle)), background_(plotBackground())
{
    // Moves with no button held clear the rubber band, so they must arrive too.
    setMouseTracking(true);
    // paintEvent covers the whole widget with drawing_, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // testCurrent_ is still 0 here, so the first full view is the 0 A window of plus or minus 0.2
    // A.
    views_.reset(fullView(testCurrent_));
    // drawing_ gets its size before the first paint; drawn_ stays false, so only the background
    // shows until the first redraw.
    clearToBackground();
}

void ResponsePlot::showStepResponse(std::span<const float> samples, float testCurrent)
{
    testCurrent_ = testCurrent;
    views_.reset(fullView(testCurrent));
    // At most 200 samples are copied; with a shorter span the samples past count keep their
    // previous values.
    const size_t count = std::min(samples.size(), samples_.size());
    std::copy_n(samples.begin(), count, samples_.begin());
    // Nothing is drawn here: the new curve and view appear at the next timer redraw.
    emit viewChanged();
}

void ResponsePlot::clearToBackground()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // The image is reallocated only when the size or pixel ratio changes; a 437 x 206 box at ratio
    // 2 needs 874 x 412 pixels.
    if (drawing_.size() != pixels || drawing_.devicePixelRatio() != ratio) {
        drawing_ = QImage(pixels, QImage::Format_RGB32);
        drawing_.setDevicePixelRatio(ratio);
    }
    drawing_.fill(Qt::white);
    QPainter painter(&drawing_);
    painter.drawImage(0, 0, background_);
}

void ResponsePlot::setEarlierCurves(std::vector<EarlierCurve> curves)
{
    earlierCurves_ = std::move(curves);
    // An emptied image has a size no non-empty widget matches, so the next redraw rebuilds the
    // cache.
    earlierCurvesBase_ = QImage();
}

const QImage& ResponsePlot::earlierCurvesBase()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // The cache is valid only for the size, pixel ratio and view it was drawn for.
    if (earlierCurvesBase_.size() == pixels && earlierCurvesBase_.devicePixelRatio() == ratio
        && baseView_ == views_.current())
        return earlierCurvesBase_;
    earlierCurvesBase_ = QImage(pixels, QImage::Format_RGB32);
    earlierCurvesBase_.setDevicePixelRatio(ratio);
    earlierCurvesBase_.fill(Qt::white);
    QPainter painter(&earlierCurvesBase_);
    painter.drawImage(0, 0, background_);
    std::vector<PlotCurve> curves;
    for (const EarlierCurve& curve : earlierCurves_)
        curves.push_back({curve.samplesA, curve.color});
    paintCurves(painter, QSizeF(size()), views_.current(), curves);
    // Records the view of the cached curves for the check above.
    baseView_ = views_.current();
    return earlierCurvesBase_;
}

void ResponsePlot::redraw()
{
    drawScene();
    // Set after drawing, so the pen change takes effect from the following tick.
    curvePenWidth_ = kRedrawnCurvePenWidth;
    drawn_ = true;
}

void ResponsePlot::drawScene()
{
    if (earlierCurves_.empty())
        clearToBackground();
    else
        drawing_ = earlierCurvesBase();
    QPainter painter(&drawing_);
    // false: the earlier curves are already in the base image.
    paintCurrentScene(painter, false);
    // The axis numbers follow this view, not views_, until the next redraw.
    drawnView_ = views_.current();
    update();
}

void ResponsePlot::paintCurrentScene(QPainter& painter, bool withEarlierCurves) const
{
    std::vector<PlotCurve> earlier;
    if (withEarlierCurves) {
        for (const EarlierCurve& curve : earlierCurves_)
            earlier.push_back({curve.samplesA, curve.color});
    }
    // The rubber band is added only while a left drag is in progress.
    PlotScene scene{samples_, views_.current(), testCurrent_, std::nullopt, curvePenWidth_, earlier};
    if (dragging_)
        scene.rubberBand = std::pair(dragStart_, dragEnd_);
    paintScene(painter, QSizeF(size()), scene);
}

QImage ResponsePlot::rendered(qreal scale) const
{
    QImage image(size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, background_);
    paintCurrentScene(painter, true);
    return image;
}

void ResponsePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, drawing_);
}

void ResponsePlot::resizeEvent(QResizeEvent*)
{
    // Laid out once as the window is shown, and again whenever the window is
    // made larger or smaller: a box that showed a drawing shows it again at
    // its new size, as it stands (a frozen plot stays frozen).
    background_ = plotBackground(size());
    earlierCurvesBase_ = QImage();
    // Before the first redraw only the resized background is shown.
    if (drawn_)
        drawScene();
    else
        clearToBackground();
}

PlotPoint ResponsePlot::toPlot(const QMouseEvent* event) const
{
    return PlotMapping(views_.current(), QSizeF(size())).toPlot(event->position());
}

void ResponsePlot::leaveEvent(QEvent*)
{
    emit pointerLeft();
}

void ResponsePlot::mousePressEvent(QMouseEvent* event)
{
    if (!linkIdle_())
        return;
    if (event->button() == Qt::LeftButton) {
        // Only the start is recorded; dragging_ becomes true with the first move that has the left
        // button held.
        dragStart_ = toPlot(event);
    } else if (event->button() == Qt::RightButton) {
        views_.backToFull();
        emit viewChanged();
    }
}

void ResponsePlot::mouseMoveEvent(QMouseEvent* event)
{
    // Emitted before the idle check, so the readout follows the pointer even while the link is
    // busy.
    emit pointerMoved(event->position());
    if (!linkIdle_())
        return;
    // Any other button combination leaves dragging_ unchanged.
    if (event->buttons() == Qt::NoButton) {
        dragging_ = false;
    } else if (event->buttons() == Qt::LeftButton) {
        dragging_ = true;
        dragEnd_ = toPlot(event);
    }
}

void ResponsePlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (!linkIdle_() || event->button() != Qt::LeftButton)
        return;
    // std::exchange clears the flag and returns its old value, so exactly one release after a
    // double click is skipped.
    if (std::exchange(releaseEndsDoubleClick_, false))
        return;
    // The rubber band keeps showing until the pointer moves with no button
    // held, so dragging_ stays as it is here.
    dragEnd_ = clampToView(views_.current(), toPlot(event));
    // A press and release at the same point gives a zero-size rectangle, so zoomRectangle returns
    // nullopt and the click steps back one level.
    if (const auto zoomed = zoomRectangle(dragStart_, dragEnd_))
        views_.zoomIn(*zoomed);
    else
        views_.stepBack();
    emit viewChanged();
}

void ResponsePlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!linkIdle_() || event->button() != Qt::LeftButton)
        return;
    // The first click of the pair has already stepped back one level on its release; the double
    // click then zooms one level in from there.
    releaseEndsDoubleClick_ = true;
    views_.zoomIn(fittedView(samples_, testCurrent_));
    emit viewChanged();
}

void ResponsePlot::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!linkIdle_())
        return;
    // A notch is 120 eighths of a degree; fine-grained wheels add up to it.
    constexpr int kNotch = 120;
    // Integer division truncates toward zero and the remainder is kept: 60 then 60 makes one notch
    // with 0 left; -200 makes one step back with -80 left.
    wheelAngle_ += event->angleDelta().y();
    const int notches = wheelAngle_ / kNotch;
    wheelAngle_ -= notches * kNotch;
    for (int k = 0; k < std::abs(notches); ++k) {
        if (notches < 0) {
            views_.stepBack();
            continue;
        }
        // Recomputed each notch because the previous notch changed the view under the same pixel.
        const PlotPoint at = PlotMapping(views_.current(), QSizeF(size())).toPlot(event->position());
        // When the result would be too small nothing changes, and each remaining notch fails the
        // same way.
        if (const auto zoomed = zoomAbout(views_.current(), at, kWheelZoomFactor))
            views_.zoomIn(*zoomed);
    }
    // One signal for all notches of the event.
    if (notches != 0)
        emit viewChanged();
}

} // namespace currentloop
