#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;

// The form kit: how every window places its controls at the twips positions of
// its layout, names them and gives them their fonts.
//
// Layouts are given in twips (1/1440 inch): 15 twips to a pixel at 96 DPI,
// fewer at higher screen scaling. 5250 twips -> 350 px at 96 DPI, 525 px at
// 144 DPI.
namespace ui {

// The logical DPI the widget is shown at (the primary screen's when the widget
// is null or not yet on a screen).
int logicalDpi(const QWidget* widget);

int twipsToPixels(int twips, const QWidget* widget);
QPoint twipsToPixels(QPoint twips, const QWidget* widget);
QSize twipsToPixels(QSize twips, const QWidget* widget);
// left, top, width, height all in twips.
QRect twipsRect(int left, int top, int width, int height, const QWidget* widget);

// A rectangle in twips inside the parent widget.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Sets the widget's geometry from twips at its parent's DPI.
void place(QWidget* widget, TwipsRect at);

// Gives the widget its objectName (the control's name in the layout, which
// tests and assistive technology look for) and its accessible name (its
// caption or the caption of the label beside it; none when empty).
void name(QWidget* widget, const QString& objectName, const QString& accessibleName = {});

// Names the widget and places it; the second form gives it a font as well.
void setUp(QWidget* widget, const QString& objectName, const QString& accessibleName, TwipsRect at);
void setUp(QWidget* widget, const QString& objectName, const QString& accessibleName, TwipsRect at,
           const QFont& font);

// For controls that lie beyond a window's visible edge: they stay in the
// window with their names, and the program still sets them, but neither Tab,
// a key nor the mouse reaches area or anything in it.
void putOutOfReach(QWidget* area);

// A font of the face a window was laid out in ("MS Sans Serif", "Arial"), or
// where the system lacks it, a face of the same widths: Liberation Sans has
// Arial's metrics and is the nearest free face to MS Sans Serif too. Without
// such a face the captions, measured in the original faces, would be clipped.
QFont windowFont(const QString& face, double pointSize, bool bold = false);
// The dialogs' face, "MS Sans Serif", at that size.
QFont sansSerifFont(double pointSize, bool bold = false);
// The controls' font of the dialogs: 8.25 pt, bold where a frame's caption asks for it.
QFont controlFont(bool bold = false);

// The builders below make a control of the parent, name it, give it the
// controls' font and place it.
QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, TwipsRect at, bool bold = false);
// A label; with width 0 it takes the size its caption needs.
QLabel* label(QWidget* parent, const QString& name, const QString& caption, TwipsRect at);
// A label read for itself (a title, a message, the name of a row of lamps)
// rather than as the caption of the control beside it: its caption is its
// accessible name too, and it keeps its window's font unless given one.
QLabel* textLabel(QWidget* parent, const QString& name, const QString& caption, TwipsRect at,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                  const std::optional<QFont>& font = std::nullopt);
// The colour of a label's (or any widget's) text.
void setTextColor(QWidget* widget, const QColor& color);
// A text box; accessible name is the caption of the label beside it.
QLineEdit* textBox(QWidget* parent, const QString& name, const QString& labelCaption, const QString& text,
                   TwipsRect at);
QRadioButton* optionButton(QWidget* parent, const QString& name, const QString& caption, TwipsRect at);
// A horizontal slider whose change notification fires once per completed move
// (thumb released, key, click in the track), never while dragging.
QSlider* slider(QWidget* parent, const QString& name, const QString& labelCaption, int maximum, int pageStep,
                TwipsRect at);
// A push button with that font; accessible name is its caption.
QPushButton* pushButton(QWidget* parent, const QString& name, const QString& caption, TwipsRect at,
                        const QFont& font);

} // namespace ui
