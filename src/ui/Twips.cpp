/*
 * Converts layout coordinates given in twips into pixels at a logical DPI. That DPI is the
 * widget's own, or the primary screen's when there is no widget, or 96 when there is no screen
 * either. The point, size and rect forms convert each coordinate separately through the int form.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {
constexpr int kTwipsPerInch = 1440;
constexpr int kFallbackDpi = 96;
} // namespace

// The fallbacks are tried in order: a given widget always answers itself, the primary screen
// answers only when there is no widget, and 96 is used last.
int logicalDpi(const QWidget* widget)
{
    if (widget)
        return widget->logicalDpiX();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return kFallbackDpi;
}

int twipsToPixels(int twips, const QWidget* widget)
{
    // Rounds to the nearest pixel. For example, 1440 twips at 120 DPI is 120 px, and 7 twips at 96
    // DPI is 0.47 px, which becomes 0.
    return int(std::lround(double(twips) * logicalDpi(widget) / kTwipsPerInch));
}

QPoint twipsToPixels(QPoint twips, const QWidget* widget)
{
    return {twipsToPixels(twips.x(), widget), twipsToPixels(twips.y(), widget)};
}

QSize twipsToPixels(QSize twips, const QWidget* widget)
{
    return {twipsToPixels(twips.width(), widget), twipsToPixels(twips.height(), widget)};
}

QRect twipsRect(int left, int top, int width, int height, const QWidget* widget)
{
    return {twipsToPixels(QPoint(left, top), widget), twipsToPixels(QSize(width, height), widget)};
}

} // namespace ui
