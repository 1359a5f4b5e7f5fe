#pragma once

#include "PlotView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace currentloop {

// The picture box "Picture1": the last step response against the sample index,
// with the zero line and the reference line at the test current. Left drag
// zooms into a rectangle, a left click steps back out, a right click returns
// to the full view. The drawing is persistent: it changes only when the
// window's redraw timer ("DataSource") calls redraw(), so a stopped timer freezes it.
class ResponsePlot : public QWidget {
    Q_OBJECT
public:
    // linkIdle says whether the mouse may act: it is false while one of the
    // window's commands talks to the drive, and the mouse is then ignored.
    explicit ResponsePlot(std::function<bool()> linkIdle, QWidget* parent = nullptr);

    // After a successful step test: the full view for its test current at
    // level 0, then its samples in amperes.
    void showStepResponse(std::span<const float> samples, float testCurrent);
    // Earlier runs drawn faded behind the curve from the next redraw on.
    struct EarlierCurve {
        std::vector<float> samplesA;
        QColor color;
    };
    void setEarlierCurves(std::vector<EarlierCurve> curves);
    // Moves the reference line (drawn at the next redraw).
    void setTestCurrent(float amps) { testCurrent_ = amps; }

    // One timer tick: back to the bare background, then the curve, the rubber
    // band and the two lines of the current view.
    void redraw();

    const PlotViews& views() const { return views_; }
    // The latest curve's samples, amperes.
    std::span<const float> samples() const { return samples_; }
    bool dragging() const { return dragging_; }
    // The view of the drawing on screen (the last redraw's), which the axis
    // numbers follow; nothing before the first redraw.
    std::optional<PlotView> drawnView() const { return drawnView_; }
    float testCurrent() const { return testCurrent_; }
    // The persistent drawing, as last redrawn.
    const QImage& drawing() const { return drawing_; }
    // What the next redraw will show, drawn at scale times the on-screen size
    // (for export: 437 x 206 pixels at 96 DPI, 874 x 412 at scale 2).
    QImage rendered(qreal scale) const;

signals:
    // For the readout beside the plot: the pointer over the box (pixels of
    // the box) and its leaving, and a new view (a step test, a zoom, a step
    // back, the full view). None of them changes what is drawn.
    void pointerMoved(QPointF pixel);
    void pointerLeft();
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The wheel zooms in one level about the pointer, or steps one level back.
    void wheelEvent(QWheelEvent* event) override;
    // A double click zooms one level in to the view that fits the curve.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    PlotPoint toPlot(const QMouseEvent* event) const;
    void clearToBackground();
    // The drawing of redraw(), leaving the pen as it is.
    void drawScene();
    void paintCurrentScene(QPainter& painter, bool withEarlierCurves) const;
    const QImage& earlierCurvesBase();

    std::function<bool()> linkIdle_;
    std::array<float, kSampleCount> samples_{};
    float testCurrent_ = 0;
    std::vector<EarlierCurve> earlierCurves_;
    PlotViews views_;
    PlotPoint dragStart_;
    PlotPoint dragEnd_;
    bool dragging_ = false;
    // The box starts with a 1-pixel pen; every redraw leaves it 2 pixels wide
    // for the next redraw's curve.
    int curvePenWidth_ = 1;
    bool drawn_ = false;   // redraw() has drawn the scene at least once
    std::optional<PlotView> drawnView_;
    int wheelAngle_ = 0;   // eighths of a degree not yet taken as a notch
    bool releaseEndsDoubleClick_ = false;   // the release after a double click is not a click
    QImage background_;
    QImage drawing_;
    // The background with the earlier curves drawn for baseView_: a tick
    // copies it instead of the bare background, so three earlier runs cost a
    // redraw nothing until the view changes.
    QImage earlierCurvesBase_;
    PlotView baseView_;
};

} // namespace currentloop
