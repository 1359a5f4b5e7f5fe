#include "QtMessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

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

// Room for the title and the window manager's buttons beside it: a box as
// narrow as a short message would have its title cut to "…".
constexpr int kTitleBarButtonsPx = 160;

void keepTitleWhole(QMessageBox& message)
{
    QFont titleFont = message.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(message.windowTitle()) + kTitleBarButtonsPx;
    // QMessageBox sizes itself to its layout; a spacer across the layout's
    // last row is the one minimum width it keeps.
    if (auto* grid = qobject_cast<QGridLayout*>(message.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

QtMessageBoxes::QtMessageBoxes(QString applicationTitle) : applicationTitle_(std::move(applicationTitle)) {}

drivelink::BoxAnswer QtMessageBoxes::show(const drivelink::MessageBoxRequest& box)
{
    QMessageBox message(QApplication::activeWindow());
    message.setWindowTitle(box.title.isEmpty() ? applicationTitle_ : box.title);
    // Boxes carry outside text (a file's name, a device's): never read as
    // HTML, so a name with a tag in it is shown as typed.
    message.setTextFormat(Qt::PlainText);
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
    if (!box.informativeText.isEmpty())
        message.setInformativeText(box.informativeText);
    // Every message can be selected and copied (an address, a file name).
    constexpr Qt::TextInteractionFlags kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    message.setTextInteractionFlags(kSelectable);
    if (auto* informative = message.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setTextInteractionFlags(kSelectable);
    }
    keepTitleWhole(message);
    return answerFor(message.exec());
}

} // namespace ui
