#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {

QMessageBox::Icon iconFor(drivelink::BoxIcon icon)
{
    switch (icon) {
    case drivelink::BoxIcon::Information: return QMessageBox::Information;
    case drivelink::BoxIcon::Warning: return QMessageBox::Warning;
    case drivelink::BoxIcon::Critical: return QMessageBox::Critical;
    case drivelink::BoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

drivelink::BoxAnswer answerFor(int button)
{
    switch (button) {
    case QMessageBox::Yes: return drivelink::BoxAnswer::Yes;
    case QMessageBox::No: return drivelink::BoxAnswer::No;
    default: return drivelink::BoxAnswer::Ok;
    }
}

} // namespace

QtMessageBoxes::QtMessageBoxes(QString applicationTitle) : applicationTitle_(std::move(applicationTitle)) {}

drivelink::BoxAnswer QtMessageBoxes::show(const drivelink::MessageBoxRequest& box)
{
    QMessageBox message(QApplication::activeWindow());
    message.setWindowTitle(box.title.isEmpty() ? applicationTitle_ : box.title);
    message.setText(box.text);
    message.setIcon(iconFor(box.icon));
    if (box.buttons == drivelink::BoxButtons::YesNo) {
        message.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        message.setDefaultButton(box.defaultAnswer == drivelink::BoxAnswer::No ? QMessageBox::No
                                                                                : QMessageBox::Yes);
        // Escape and the close box answer No, never Yes.
        message.setEscapeButton(QMessageBox::No);
    } else {
        message.setStandardButtons(QMessageBox::Ok);
        message.setDefaultButton(QMessageBox::Ok);
    }
    if (!box.detailedText.isEmpty())
        message.setDetailedText(box.detailedText);
    return answerFor(message.exec());
}

} // namespace ui
