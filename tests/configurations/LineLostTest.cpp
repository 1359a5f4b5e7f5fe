#include "WindowFixture.h"

#include "ui/StatusPanel.h"

#include <QLabel>

namespace configurations_testing {
namespace {

// Keys as X11 sends them to whichever control holds the focus.
void typeIntoFocus(QWidget* window, const QString& digits)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClicks(target, digits);
    QTest::keyClick(target, Qt::Key_Return);
}

// The line goes while the window is open with the test motion running: the
// window says so, nothing in it reaches for the drive, panel 2 does not wait
// for good, and the window still closes (Stop cannot reach the drive).
TEST_F(ConfigWindowTest, aLostLineDisablesTheWindowAndSaysSo)
{
    openAndForgetLoad();
    click(startButton());
    ASSERT_TRUE(running());
    box("Text1(9)")->setFocus(Qt::MouseFocusReason);
    rig.drive.clearLogs();

    rig.port.vanish();
    settle();
    EXPECT_TRUE(find<QLabel>("lineLostNotice")->isVisible());
    EXPECT_EQ(find<QLabel>("lineLostNotice")->text(), "The line to the drive was lost.");
    EXPECT_EQ(lastStatus(), drivelink::kStatusLineLost);
    for (const char* name : {"Command4(1)", "Slider4", "Text1(9)", "Option1(3)", "Slider1(0)", "Text4(4)"})
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;

    typeIntoFocus(window.get(), QStringLiteral("4"));
    settle();
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(communicationErrors(), 0);

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
}

// The line goes during the load's third read: what was read stays, the rest
// is blank instead of the initial texts, and no option claims a state.
TEST_F(ConfigWindowTest, aLineLostDuringTheLoadShowsNoValueItNeverRead)
{
    rig.drive.setReg(reg::PeakCurrent, 2048);
    rig.clock.onWait([&](int) {
        if (rig.drive.frames().size() < 3)
            return true;
        rig.port.vanish();
        return false;
    });
    load();
    show();
    EXPECT_EQ(box("Text1(9)")->text(), "2.00");
    EXPECT_FALSE(box("Text1(8)")->text().isEmpty());
    for (const char* name : {"Text1(5)", "Text1(0)", "Text1(1)", "Text2(3)", "Text4(2)", "Text10"})
        EXPECT_EQ(box(QString::fromLatin1(name))->text(), "") << name;
    for (const char* name : {"Option1(0)", "Option1(1)", "Option1(2)", "Option1(3)", "Option1(4)", "Option1(5)"})
        EXPECT_FALSE(option(QString::fromLatin1(name))->isChecked()) << name;
    EXPECT_EQ(check("Check2(1)")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(lastStatus(), drivelink::kStatusLineLost);
    EXPECT_EQ(communicationErrors(), 0);
    EXPECT_TRUE(window->close());
}

} // namespace
} // namespace configurations_testing
