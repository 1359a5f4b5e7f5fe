#include "Controls.h"

#include "ui/Twips.h"
#include "ui/WindowFonts.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

namespace configurations::controls {

namespace {

constexpr double kControlPointSize = 8.25;

class FocusWatcher : public QObject {
public:
    FocusWatcher(QWidget* widget, std::function<void(Qt::FocusReason)> onIn,
                 std::function<void(Qt::FocusReason)> onOut)
        : QObject(widget), onIn_(std::move(onIn)), onOut_(std::move(onOut))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && onIn_)
            onIn_(static_cast<QFocusEvent*>(event)->reason());
        else if (event->type() == QEvent::FocusOut && onOut_)
            onOut_(static_cast<QFocusEvent*>(event)->reason());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::FocusReason)> onIn_;
    std::function<void(Qt::FocusReason)> onOut_;
};

} // namespace

void place(QWidget* widget, Twips at)
{
    const QWidget* reference = widget->parentWidget() ? widget->parentWidget() : widget;
    widget->setGeometry(ui::twipsRect(at.left, at.top, at.width, at.height, reference));
}

QFont windowFont(double pointSize, bool bold)
{
    return ui::windowFont(QStringLiteral("MS Sans Serif"), pointSize, bold);
}

void useControlFont(QWidget* widget, bool bold) { widget->setFont(windowFont(kControlPointSize, bold)); }

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, Twips at, bool bold)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    useControlFont(box, bold);
    place(box, at);
    return box;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, Twips at)
{
    auto* text = new QLabel(caption, parent);
    text->setObjectName(name);
    useControlFont(text);
    if (at.width == 0) {
        place(text, {at.left, at.top, 0, 0});
        text->adjustSize();
    } else {
        place(text, at);
    }
    return text;
}

QLineEdit* textBox(QWidget* parent, const QString& name, const QString& labelCaption,
                   const QString& text, Twips at)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setAccessibleName(labelCaption);
    useControlFont(box);
    place(box, at);
    return box;
}

QRadioButton* optionButton(QWidget* parent, const QString& name, const QString& caption, Twips at)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    useControlFont(button);
    place(button, at);
    return button;
}

QSlider* slider(QWidget* parent, const QString& name, const QString& labelCaption,
                int maximum, int pageStep, Twips at)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setAccessibleName(labelCaption);
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(pageStep);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(pageStep);
    bar->setTracking(false);
    place(bar, at);
    return bar;
}

bool setSliderQuietly(QSlider* slider, int position)
{
    const int before = slider->value();
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
    return slider->value() != before;
}

ThreeStateBox::ThreeStateBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

void ThreeStateBox::nextCheckState()
{
    setCheckState(isSet() ? Qt::Unchecked : Qt::Checked);
}

bool isTechniciansFocusMove(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void watchFocus(QWidget* widget, std::function<void(Qt::FocusReason)> onIn,
                std::function<void(Qt::FocusReason)> onOut)
{
    widget->installEventFilter(new FocusWatcher(widget, std::move(onIn), std::move(onOut)));
}

} // namespace configurations::controls
