// The production message boxes, shown for real and looked at while they are up.

#include "support/PlatformInput.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows the box and hands it to look() once it is up; look() must close it.
drivelink::BoxAnswer showAndLook(const drivelink::MessageBoxRequest& request,
                                 const std::function<void(QMessageBox&)>& look)
{
    // The timer must be running before show() is called, because show() does not return until the
    // box is closed; every 10 ms it looks for a visible modal QMessageBox.
    QTimer whenShown;
    whenShown.setInterval(10);
    QObject::connect(&whenShown, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before look() runs, so look() runs only once even while the box is still
        // closing.
        whenShown.stop();
        look(*box);
    });
    whenShown.start();
    ui::QtMessageBoxes boxes(QStringLiteral("Corvath Axivane for KR7040"));
    return boxes.show(request);
}

TEST(QtMessageBoxes, aLinkFaultKeepsItsChineseTextAndTitleAndExplainsInEnglish)
{
    // A CRC fault as the link asks for it: the text and title stay in Chinese, and the English
    // explanation goes in the informative text.
    const drivelink::MessageBoxRequest crcFault{QStringLiteral("接收CRC失败！"), QStringLiteral("通讯故障！"),
                                                drivelink::BoxIcon::None, drivelink::BoxButtons::Ok,
                                                drivelink::BoxAnswer::Ok, {},
                                                QStringLiteral("The drive's reply failed its checksum (CRC) check.")};
    QString text, title, informative;
    int width = 0;
    int titleWidth = 0;
    Qt::TextInteractionFlags textFlags, informativeFlags;
    const drivelink::BoxAnswer answer = showAndLook(crcFault, [&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        informative = box.informativeText();
        width = box.width();
        QFont bold = box.font();
        bold.setBold(true);
        // The title's width is measured in the box's font made bold; the box must be at least 150
        // pixels wider than that.
        titleWidth = QFontMetrics(bold).horizontalAdvance(title);
        textFlags = box.textInteractionFlags();
        // Found by Qt's internal object name; if the label is missing, the flags stay empty and
        // the selectable check fails.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informativeFlags = label->textInteractionFlags();
        testing_support::clickAsUser(box.button(QMessageBox::Ok));
    });

    // The answer is what show() returned once the Ok click closed the box.
    EXPECT_EQ(answer, drivelink::BoxAnswer::Ok);
    EXPECT_EQ(text, "接收CRC失败！");
    EXPECT_EQ(title, "通讯故障！");
    EXPECT_EQ(informative, "The drive's reply failed its checksum (CRC) check.");
    EXPECT_TRUE(textFlags.testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(informativeFlags.testFlag(Qt::TextSelectableByMouse));
    EXPECT_GE(width, titleWidth + 150) << "room for the title beside the window manager's buttons";
}

TEST(QtMessageBoxes, aShortBoxIsStillWideEnoughForALongTitle)
{
    const QString longTitle = QStringLiteral("A title a good deal longer than the message under it");
    int width = 0;
    int titleWidth = 0;
    // A three-character text would make a narrow box, so the long title alone must set the width.
    showAndLook({QStringLiteral("OK?"), longTitle, drivelink::BoxIcon::None, drivelink::BoxButtons::Ok,
                 drivelink::BoxAnswer::Ok, {}},
                [&](QMessageBox& box) {
                    width = box.width();
                    QFont bold = box.font();
                    bold.setBold(true);
                    titleWidth = QFontMetrics(bold).horizontalAdvance(longTitle);
                    box.button(QMessageBox::Ok)->click();
                });
    EXPECT_GE(width, titleWidth + 150);
}

// A file name with a tag in it is shown as typed, in the text and the
// informative text alike: the box never reads outside text as HTML.
TEST(QtMessageBoxes, OutsideTextIsShownAsPlainText)
{
    const QString name = QStringLiteral("<b>fig</b><img src=x>.json");
    // Both formats start as AutoText, so a label that is not found leaves a value that fails the
    // PlainText checks.
    Qt::TextFormat textFormat = Qt::AutoText;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    QString shown;
    // The same tagged name goes in as both the text and the informative text.
    showAndLook({name, {}, drivelink::BoxIcon::Critical, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}, name},
                [&](QMessageBox& box) {
                    textFormat = box.textFormat();
                    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                        shown = label->text();
                    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
                        informativeFormat = label->textFormat();
                    box.button(QMessageBox::Ok)->click();
                });
    EXPECT_EQ(textFormat, Qt::PlainText);
    EXPECT_EQ(informativeFormat, Qt::PlainText);
    // The label's text equals the name character for character, so nothing was escaped, stripped
    // or rendered.
    EXPECT_EQ(shown, name);
}

} // namespace
