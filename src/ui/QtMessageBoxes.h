#pragma once

#include "ui/MessageBoxes.h"

#include <QString>

namespace ui {

// The production message boxes: a modal QMessageBox over the active window.
// A box that brings no title of its own shows the application's title.
class QtMessageBoxes final : public drivelink::MessageBoxes {
public:
    explicit QtMessageBoxes(QString applicationTitle);
    drivelink::BoxAnswer show(const drivelink::MessageBoxRequest& box) override;

private:
    QString applicationTitle_;
};

} // namespace ui
