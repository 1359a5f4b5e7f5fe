#pragma once

#include "link/LineSettings.h"
#include "ui/MessageBoxes.h"

#include <QDialog>

#include <optional>

class QLineEdit;

namespace shell {

// Communication > Line Settings…: the reply wait in milliseconds and the
// number of attempts, each in a text box with its limits beside it. OK takes
// the values only when both are whole numbers within their limits; otherwise
// a message names the value and its limits and the dialog stays open with
// nothing changed. Defaults puts the defaults into the boxes.
class LineSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    LineSettingsDialog(const drivelink::LineSettings& current, drivelink::MessageBoxes& boxes,
                       QWidget* owner = nullptr);

    // What OK took (the settings it was opened with until then).
    const drivelink::LineSettings& settings() const { return settings_; }

    void accept() override;

private:
    void showSettings(const drivelink::LineSettings& settings);
    std::optional<drivelink::LineSettings> typedSettings();
    void refuse(const QString& text, QLineEdit* box);

    drivelink::MessageBoxes& boxes_;
    drivelink::LineSettings settings_;
    QLineEdit* replyWait_ = nullptr;
    QLineEdit* attempts_ = nullptr;
};

// Shows the dialog modally; the new settings on OK, nothing on Cancel.
std::optional<drivelink::LineSettings> askLineSettings(const drivelink::LineSettings& current,
                                                       drivelink::MessageBoxes& boxes, QWidget* owner);

} // namespace shell
