#pragma once

#include <QColor>
#include <QWidget>

namespace errorlog {

// A round LED: a circle with a black border and a solid fill. The fill colour
// is the LED's whole state; the window reads it back to decide what blinks.
class LedWidget final : public QWidget {
    Q_OBJECT
public:
    explicit LedWidget(QWidget* parent = nullptr);

    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_ = Qt::green;
};

} // namespace errorlog
