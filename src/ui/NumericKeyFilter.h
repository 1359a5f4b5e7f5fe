#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QMenu;
class QPoint;

namespace ui {

// The key filter every numeric box shares. Its rule is about characters: the
// digits, the point and Backspace pass; Enter commits the box; every other
// character is discarded. Keys that edit without typing a character (Delete,
// the arrows, Home and End, their Shift forms, Ctrl+A) work as in any text
// box, and so does Copy (Ctrl+C, Ctrl+Insert), which changes nothing. The
// context menu offers Copy and Select All only. No chord, clipboard key or
// menu can put anything but digits and points into the box or cut text out of it.
class NumericKeyFilter : public QObject {
    Q_OBJECT
public:
    // onKey runs for every key typed into the box (before filtering), onEnter
    // when Enter or Return is pressed. Either may be empty.
    static NumericKeyFilter* install(QLineEdit* box, std::function<void()> onEnter,
                                     std::function<void()> onKey = {});

    // Whether a key press reaches the box (Enter aside, which the filter takes).
    static bool passes(const QKeyEvent& key);

    // The box's context menu (Copy, Select All), shown at globalPosition; it
    // deletes itself when closed.
    static QMenu* showReadingMenu(QLineEdit* box, const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NumericKeyFilter(QLineEdit* box, std::function<void()> onEnter, std::function<void()> onKey);
    QLineEdit* box_;
    std::function<void()> onEnter_;
    std::function<void()> onKey_;
};

} // namespace ui
