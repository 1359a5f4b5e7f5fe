/*
 * Builds the toolbar and application icons from code, with no image files. Each icon is a QIcon
 * over a PaintedIconEngine that holds a drawing function written for a 32 x 32 grid. The engine
 * paints that function into a square pixmap the first time a size is asked for and keeps it by
 * side length. Disabled and selected looks are made from that pixmap by the current style. Each
 * call to toolbarImages() or applicationIcon() makes new engines with empty caches.
 */
#include "ToolbarImages.h"

#include <QApplication>
#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <functional>
#include <utility>

namespace shell {

namespace {

// Drawn on a 32 x 32 grid and scaled, so each image stays sharp at any size;
// the sizes offered are 16 to 64 px.
constexpr int kGrid = 32;
// Only reported through availableSizes(); pixmap() paints any positive side it is asked for.
const QList<int> kSizes{16, 24, 32, 48, 64};

using Drawing = std::function<void(QPainter&)>;

// The transparent fill keeps the area outside the shapes see-through. The scale maps the grid onto
// the pixmap: at size 48 the factor is 1.5, so grid point (26, 26) lands at (39, 39).
QPixmap paintPixmap(const Drawing& draw, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(size) / kGrid, double(size) / kGrid);
    draw(painter);
    return pixmap;
}

// Paints an image at a size when that size is first asked for. Five images
// at five sizes, and the program's icon besides, took thirty antialiased
// paintings before the main window could show; the toolbar needs one size
// and the window manager a few, and both can ask after the first paint.
class PaintedIconEngine final : public QIconEngine {
public:
    explicit PaintedIconEngine(Drawing draw) : draw_(std::move(draw)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // A non-square request is served by a square of its shorter side: 48 x 32 gives a 32 x 32
        // pixmap.
        const int side = std::min(size.width(), size.height());
        // Returning before the lookup keeps zero and negative sides out of the cache.
        if (side <= 0)
            return {};
        // operator[] adds a null entry for a new side, which is then painted once and reused.
        QPixmap& normal = painted_[side];
        if (normal.isNull())
            normal = paintPixmap(draw_, side);
        // Normal and Active share one painting. The other modes are generated again on each call
        // and are not cached.
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return normal;
        // Disabled and selected looks as the style makes them of any image.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, normal, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // On a screen with ratio 2, a 24 px rect asks for a 48 px pixmap. Setting the ratio on it
        // makes it fill the 24 logical pixels sharply. With no paint device the ratio is taken as
        // 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Agrees with pixmap(), which paints the square of the shorter side.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : kSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    // The copy shares the drawing function but starts with an empty cache, so it paints its sizes
    // again.
    QIconEngine* clone() const override { return new PaintedIconEngine(draw_); }
    QString key() const override { return QStringLiteral("PaintedIconEngine"); }

private:
    Drawing draw_;
    QMap<int, QPixmap> painted_;
};

// QIcon takes ownership of the engine.
QIcon paintIcon(Drawing draw)
{
    return QIcon(new PaintedIconEngine(std::move(draw)));
}

QPen outline(const QColor& colour, double width = 1.5)
{
    // Round caps and joins keep line ends and corners soft when the grid is scaled down to 16 px.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The back with its tab is drawn first, so the lighter, slanted front flap covers its lower part.
void drawOpenFolder(QPainter& p)
{
    const QColor edge(120, 80, 10);
    p.setPen(outline(edge));
    p.setBrush(QColor(230, 180, 60));
    QPainterPath back;
    back.moveTo(3, 8);
    back.lineTo(12, 8);
    back.lineTo(14, 11);
    back.lineTo(26, 11);
    back.lineTo(26, 26);
    back.lineTo(3, 26);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 210, 100));
    p.drawPolygon(QPolygonF({QPointF(7, 15), QPointF(30, 15), QPointF(26, 26), QPointF(3, 26)}));
}

void drawFloppy(QPainter& p)
{
    p.setPen(outline(QColor(20, 40, 90)));
    p.setBrush(QColor(60, 100, 190));
    p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(25, 4), QPointF(28, 7), QPointF(28, 28), QPointF(4, 28)}));
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(60, 100, 190));
    p.drawRect(QRectF(18, 6, 3, 5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 17, 16, 11));
    p.setPen(outline(QColor(150, 150, 150), 1));
    for (double y : {20.5, 23.5})
        p.drawLine(QPointF(10, y), QPointF(22, y));
}

// The yellow polyline is the step from level 24 to level 10. The green curve leaves at the same
// corner, rises past level 10 through its control points at 4 and 8, and settles on 10 at the
// right edge.
void drawStepResponse(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 30, 20));
    p.drawRoundedRect(QRectF(2, 3, 28, 26), 3, 3);
    p.setPen(outline(QColor(60, 90, 60), 1));
    for (double x : {9.0, 16.0, 23.0})
        p.drawLine(QPointF(x, 5), QPointF(x, 27));
    for (double y : {10.0, 16.0, 22.0})
        p.drawLine(QPointF(4, y), QPointF(28, y));
    p.setPen(outline(QColor(250, 220, 60), 1.2));
    p.drawPolyline(QPolygonF({QPointF(4, 24), QPointF(10, 24), QPointF(10, 10), QPointF(28, 10)}));
    QPainterPath response;
    response.moveTo(4, 24);
    response.lineTo(10, 24);
    response.cubicTo(12, 4, 15, 8, 18, 11);
    response.cubicTo(21, 13, 24, 10, 28, 10);
    p.setPen(outline(QColor(90, 230, 90), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(response);
}

void drawSliders(QPainter& p)
{
    // Knob x positions for the three tracks, at y 8, 16 and 24.
    const QList<double> knobs{20, 10, 16};
    for (int row = 0; row < knobs.size(); ++row) {
        const double y = 8 + row * 8;
        p.setPen(outline(QColor(90, 90, 90), 2.5));
        p.drawLine(QPointF(4, y), QPointF(28, y));
        p.setPen(outline(QColor(30, 60, 120), 1.2));
        p.setBrush(QColor(110, 160, 230));
        p.drawRoundedRect(QRectF(knobs.at(row) - 3, y - 4, 6, 8), 1.5, 1.5);
    }
}

void drawErrorLog(QPainter& p)
{
    p.setPen(outline(QColor(90, 90, 90)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 3, 22, 26));
    const QList<QColor> leds{QColor(220, 30, 30), QColor(60, 190, 60), QColor(220, 30, 30)};
    for (int row = 0; row < leds.size(); ++row) {
        // Rows at y 9, 16 and 23, each a lamp followed by a text line.
        const double y = 9 + row * 7;
        p.setPen(outline(leds.at(row).darker(150), 1));
        p.setBrush(leds.at(row));
        p.drawEllipse(QPointF(10, y), 2.5, 2.5);
        p.setPen(outline(QColor(120, 120, 120), 1.5));
        p.drawLine(QPointF(15, y), QPointF(24, y));
    }
}

} // namespace

QList<QIcon> toolbarImages()
{
    // The list order is the order the caller gives to the buttons.
    return {paintIcon(drawOpenFolder), paintIcon(drawFloppy), paintIcon(drawStepResponse), paintIcon(drawSliders),
            paintIcon(drawErrorLog)};
}

} // namespace shell

namespace shell {

QIcon applicationIcon()
{
    // A separate engine from the toolbar's step-response icon, so this icon paints and caches its
    // own sizes.
    return paintIcon(drawStepResponse);
}

} // namespace shell
