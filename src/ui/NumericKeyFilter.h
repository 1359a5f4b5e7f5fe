#pragma once

#include <QObject>

#include <functional>

class QLineEdit;

namespace ui {

// The key filter every numeric box shares: Backspace, the point and the digits
// pass; Enter passes and commits the box; every other character is discarded.
// Navigation and editing keys that type nothing (arrows, Tab, Delete) pass too.
class NumericKeyFilter : public QObject {
    Q_OBJECT
public:
    // onKey runs for every key typed into the box (before filtering), onEnter
    // when Enter or Return is pressed. Either may be empty.
    static NumericKeyFilter* install(QLineEdit* box, std::function<void()> onEnter,
                                     std::function<void()> onKey = {});

    static bool passes(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NumericKeyFilter(QLineEdit* box, std::function<void()> onEnter, std::function<void()> onKey);
    std::function<void()> onEnter_;
    std::function<void()> onKey_;
};

} // namespace ui
