#pragma once

#include <QCheckBox>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QSlider;
class QWidget;

// The few control behaviours the drive tool had that Qt does not. The
// controls themselves are made with the form kit (ui/FormKit.h).
namespace configurations::controls {

// Sets a slider without its change notification; says whether the position
// changed (the caller then runs the change action itself, deliberately).
bool setSliderQuietly(QSlider* slider, int position);

// A check box with a grey third state that only the program sets. A click
// turns a checked or grey box unchecked and an unchecked box checked.
class ThreeStateBox : public QCheckBox {
    Q_OBJECT
public:
    ThreeStateBox(const QString& caption, QWidget* parent);
    // Counts as checked in any state other than unchecked.
    bool isSet() const { return checkState() != Qt::Unchecked; }

protected:
    void nextCheckState() override;
};

// Out-of-range input in a box is not refused: a number above highest or
// below lowest (read as the box reads it, ui::leadingNumber) is replaced by
// the text for that limit, the upper limit tested first. Says whether it was,
// for the caller's message.
bool replaceOutOfRange(QLineEdit* box, double lowest, const QString& lowText, double highest,
                       const QString& highText);

// A box emptied because the window does not know what the drive holds
// (its write or read-back did not get through). Until the technician types
// in it, a commit finds nothing to write: an empty box would otherwise
// commit as 0, the lowest value.
void showNotKnown(QLineEdit* box);
bool showsNotKnown(const QLineEdit* box);

// Focus changes the window acts on: those the technician makes (click, Tab,
// arrow keys, shortcuts), not the window being (de)activated around a
// message box or a popup.
bool isTechniciansFocusMove(Qt::FocusReason reason);

// Calls onIn / onOut (either may be empty) when the widget gains or loses the
// keyboard focus; the reason is passed on. The watch ends when owner (the
// object the callbacks use) is destroyed: while a window is torn down, its
// boxes lose the focus after the objects behind them are gone.
void watchFocus(QWidget* widget, QObject* owner, std::function<void(Qt::FocusReason)> onIn,
                std::function<void(Qt::FocusReason)> onOut);

} // namespace configurations::controls
