#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Window layouts are given in twips (1/1440 inch): 15 twips to a pixel at
// 96 DPI, fewer at higher screen scaling. 5250 twips -> 350 px at 96 DPI,
// 525 px at 144 DPI.
namespace ui {

// The logical DPI the widget is shown at (the primary screen's when the widget
// is null or not yet on a screen).
int logicalDpi(const QWidget* widget);

int twipsToPixels(int twips, const QWidget* widget);
QPoint twipsToPixels(QPoint twips, const QWidget* widget);
QSize twipsToPixels(QSize twips, const QWidget* widget);
// left, top, width, height all in twips.
QRect twipsRect(int left, int top, int width, int height, const QWidget* widget);

} // namespace ui
