/*
 * Helpers that lay out widgets given in twips and name them for tests and accessibility. Every
 * position and size is converted with the logical dpi of the widget's parent, then the primary
 * screen's, then 96. The builders create a control, name it, set its font and place it. Most of
 * them use the caption as the accessible name.
 */
#include "FormKit.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStringList>

#include <cmath>

namespace ui {

namespace {
// A twip is 1/1440 inch.
constexpr int kTwipsPerInch = 1440;
constexpr int kFallbackDpi = 96;
constexpr double kControlPointSize = 8.25;
} // namespace

int logicalDpi(const QWidget* widget)
{
    // The widget's own dpi wins. With no widget the primary screen is used, and with no screen the
    // 96 dpi fallback.
    if (widget)
        return widget->logicalDpiX();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return kFallbackDpi;
}

int twipsToPixels(int twips, const QWidget* widget)
{
    // At 96 dpi, 5910 twips gives 5910 * 96 / 1440 = 394 px. At 120 dpi it gives 492.5, which
    // lround makes 493 (halves round away from zero).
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
    // Origin and size are rounded separately, so the right edge can be one pixel off from a
    // rounded left + width.
    return {twipsToPixels(QPoint(left, top), widget), twipsToPixels(QSize(width, height), widget)};
}

void place(QWidget* widget, TwipsRect at)
{
    // A child uses its parent's dpi. A top-level widget uses its own.
    const QWidget* reference = widget->parentWidget() ? widget->parentWidget() : widget;
    widget->setGeometry(twipsRect(at.left, at.top, at.width, at.height, reference));
}

void name(QWidget* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    // An empty accessible name leaves any earlier one untouched.
    if (!accessibleName.isEmpty())
        widget->setAccessibleName(accessibleName);
}

void setUp(QWidget* widget, const QString& objectName, const QString& accessibleName, TwipsRect at)
{
    name(widget, objectName, accessibleName);
    place(widget, at);
}

void setUp(QWidget* widget, const QString& objectName, const QString& accessibleName, TwipsRect at,
           const QFont& font)
{
    name(widget, objectName, accessibleName);
    widget->setFont(font);
    place(widget, at);
}

QFont windowFont(const QString& face, double pointSize, bool bold)
{
    QFont font;
    // When the first face is not installed, the next one in the list that is installed is used.
    // The style hint covers the case where none is installed.
    font.setFamilies(QStringList{face, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                 QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                 QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont sansSerifFont(double pointSize, bool bold)
{
    return windowFont(QStringLiteral("MS Sans Serif"), pointSize, bold);
}

QFont controlFont(bool bold) { return sansSerifFont(kControlPointSize, bold); }

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, TwipsRect at, bool bold)
{
    auto* box = new QGroupBox(caption, parent);
    // The caption also becomes the box's accessible name.
    setUp(box, name, caption, at, controlFont(bold));
    return box;
}

namespace {
// Places a label, or with width 0 gives it the size its caption needs.
void placeLabel(QLabel* text, TwipsRect at)
{
    // Placing at size 0 first fixes the position; adjustSize() then gives the label the size its
    // caption needs.
    if (at.width == 0) {
        place(text, {at.left, at.top, 0, 0});
        text->adjustSize();
    } else {
        place(text, at);
    }
}
} // namespace

QLabel* label(QWidget* parent, const QString& name, const QString& caption, TwipsRect at)
{
    auto* text = new QLabel(caption, parent);
    // The plain label gets no accessible name. textLabel uses the caption for it, unless the
    // caption is empty.
    ui::name(text, name);
    text->setFont(controlFont());
    placeLabel(text, at);
    return text;
}

QLabel* textLabel(QWidget* parent, const QString& name, const QString& caption, TwipsRect at,
                  Qt::Alignment alignment, const std::optional<QFont>& font)
{
    auto* text = new QLabel(caption, parent);
    ui::name(text, name, caption);
    text->setAlignment(alignment);
    // Without a font the label keeps the one it inherits from its parent.
    if (font)
        text->setFont(*font);
    placeLabel(text, at);
    return text;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // QLabel draws its text in the WindowText role.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLineEdit* textBox(QWidget* parent, const QString& name, const QString& labelCaption, const QString& text,
                   TwipsRect at)
{
    auto* box = new QLineEdit(text, parent);
    setUp(box, name, labelCaption, at, controlFont());
    return box;
}

QRadioButton* optionButton(QWidget* parent, const QString& name, const QString& caption, TwipsRect at)
{
    auto* button = new QRadioButton(caption, parent);
    setUp(button, name, caption, at, controlFont());
    return button;
}

QSlider* slider(QWidget* parent, const QString& name, const QString& labelCaption, int maximum, int pageStep,
                TwipsRect at)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    ui::name(bar, name, labelCaption);
    // The range is 0 to maximum, with ticks every page step.
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(pageStep);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(pageStep);
    // With tracking off, valueChanged fires only when the handle is released, not while it is
    // dragged.
    bar->setTracking(false);
    place(bar, at);
    return bar;
}

QPushButton* pushButton(QWidget* parent, const QString& name, const QString& caption, TwipsRect at,
                        const QFont& font)
{
    auto* button = new QPushButton(caption, parent);
    setUp(button, name, caption, at, font);
    return button;
}

void putOutOfReach(QWidget* area)
{
    // findChildren searches recursively, so nested controls are covered. Prepending the area
    // covers the container as well.
    QList<QWidget*> controls = area->findChildren<QWidget*>();
    controls.prepend(area);
    for (QWidget* control : controls) {
        control->setFocusPolicy(Qt::NoFocus);
        // The controls stay enabled and look unchanged, but they take no focus and let mouse
        // events pass through.
        control->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

} // namespace ui
