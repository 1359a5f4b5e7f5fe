#pragma once

#include <QCheckBox>
#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QWidget;

// Building the window's controls from its twips layout, and the few control
// behaviours the drive tool had that Qt does not.
namespace configurations::controls {

// Every rectangle below is left, top, width, height in twips inside the parent.
struct Twips {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

void place(QWidget* widget, Twips at);

// The window's font, "MS Sans Serif" or the nearest face the system has.
QFont windowFont(double pointSize, bool bold = false);
// The controls' font: 8.25 pt, bold where a frame's caption asks for it.
void useControlFont(QWidget* widget, bool bold = false);

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, Twips at, bool bold = false);
// A label; with width 0 it takes the size its caption needs.
QLabel* label(QWidget* parent, const QString& name, const QString& caption, Twips at);
// A text box; accessible name is the caption of the label beside it.
QLineEdit* textBox(QWidget* parent, const QString& name, const QString& labelCaption,
                   const QString& text, Twips at);
QRadioButton* optionButton(QWidget* parent, const QString& name, const QString& caption, Twips at);
// A horizontal slider whose change notification fires once per completed move
// (thumb released, key, click in the track), never while dragging.
QSlider* slider(QWidget* parent, const QString& name, const QString& labelCaption,
                int maximum, int pageStep, Twips at);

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

// Focus changes the window acts on: those the technician makes (click, Tab,
// arrow keys, shortcuts), not the window being (de)activated around a
// message box or a popup.
bool isTechniciansFocusMove(Qt::FocusReason reason);

// Calls onIn / onOut (either may be empty) when the widget gains or loses the
// keyboard focus; the reason is passed on.
void watchFocus(QWidget* widget, std::function<void(Qt::FocusReason)> onIn,
                std::function<void(Qt::FocusReason)> onOut);

} // namespace configurations::controls
