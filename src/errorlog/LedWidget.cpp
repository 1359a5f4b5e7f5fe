#include "LedWidget.h"

#include <QPainter>

namespace errorlog {

LedWidget::LedWidget(QWidget* parent) : QWidget(parent) {}

void LedWidget::setFillColor(const QColor& color)
{
    if (color == fill_)
        return;
    fill_ = color;
    update();
}

void LedWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    // Half a pixel in from the edge so the 1 px border is not clipped.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace errorlog
