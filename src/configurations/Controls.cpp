/*
 * Small behaviours for the configuration controls: setting a slider without its signal, replacing
 * out-of-range text with a limit's text, a check box whose click toggles only between unchecked
 * and checked, marking a box as holding an unknown value, and focus callbacks through an event
 * filter. The unknown mark is a dynamic property that the technician's first edit clears.
 */
#include "Controls.h"

#include "ui/NumberText.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

namespace configurations::controls {

namespace {

class FocusWatcher : public QObject {
public:
    FocusWatcher(QObject* owner, std::function<void(Qt::FocusReason)> onIn,
                 std::function<void(Qt::FocusReason)> onOut)
        : QObject(owner), onIn_(std::move(onIn)), onOut_(std::move(onOut))
    {
    }

protected:
    // The event is passed on, not consumed, so the widget still handles its own focus change.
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

bool setSliderQuietly(QSlider* slider, int position)
{
    const int before = slider->value();
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
    // QSlider clamps to its range, so a position outside it, or the current one, reports no
    // change.
    return slider->value() != before;
}

bool replaceOutOfRange(QLineEdit* box, double lowest, const QString& lowText, double highest,
                       const QString& highText)
{
    const double typed = ui::leadingNumber(box->text());
    if (typed > highest)
        box->setText(highText);
    else if (typed < lowest)
        box->setText(lowText);
    else
        return false;
    return true;
}

ThreeStateBox::ThreeStateBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

void ThreeStateBox::nextCheckState()
{
    // Grey counts as set, so a click on a grey box unchecks it.
    setCheckState(isSet() ? Qt::Unchecked : Qt::Checked);
}

namespace {
constexpr char kNotKnown[] = "notKnown";
}

void showNotKnown(QLineEdit* box)
{
    box->clear();
    // Only the first call connects: the one-shot connection is dropped after the first edit, and a
    // repeat call while still marked would stack another.
    if (box->property(kNotKnown).toBool())
        return;
    box->setProperty(kNotKnown, true);
    QObject::connect(box, &QLineEdit::textEdited, box, [box] { box->setProperty(kNotKnown, false); },
                     Qt::SingleShotConnection);
}

bool showsNotKnown(const QLineEdit* box)
{
    // Text set by the program keeps the mark, but the box is then not empty, so it counts as
    // known.
    return box->property(kNotKnown).toBool() && box->text().isEmpty();
}

bool isTechniciansFocusMove(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void watchFocus(QWidget* widget, QObject* owner, std::function<void(Qt::FocusReason)> onIn,
                std::function<void(Qt::FocusReason)> onOut)
{
    // The filter is owned by owner, not widget; Qt removes a destroyed filter from the widget.
    widget->installEventFilter(new FocusWatcher(owner, std::move(onIn), std::move(onOut)));
}

} // namespace configurations::controls
