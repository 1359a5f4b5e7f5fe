// The Configurations window over the real serial port class and the real
// clock, talking to kr7040-sim on a pseudo-terminal: what the window shows is
// what the simulator holds, and what the technician changes reaches it.

#include "LineRig.h"
#include "configurations/ConfigurationsWindow.h"
#include "configurations/TestController.h"
#include "drive/Registers.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace drivelink;

class ConfigurationsOverTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shorter than the program's 120 ms, to keep some thirty exchanges brief;
        // the pseudo-terminal answers well within it.
        ASSERT_TRUE(rig.start({QStringLiteral("--register=31=3072"), QStringLiteral("--register=64=350"),
                               QStringLiteral("--register=255=5"), QStringLiteral("--register=81=500"),
                               QStringLiteral("--register=80=1")},
                              25))
            << rig.errorText().toStdString();
    }

    template <typename T>
    T* find(QWidget* window, const char* name)
    {
        auto* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The drive's value of one register, read over the same line.
    quint16 driveRegister(quint16 number)
    {
        const auto result = rig.link.read(number);
        EXPECT_TRUE(result);
        return result.unsignedRegister();
    }
    // Whether the drive echoed a write of value to register number: the test
    // motion command can be written but not read back.
    bool driveEchoed(quint16 number, quint16 value) const
    {
        const QByteArray echo = QByteArray::fromHex(QStringLiteral("0106%1%2").arg(number, 4, 16, QLatin1Char('0'))
                                                        .arg(value, 4, 16, QLatin1Char('0')).toLatin1());
        return std::any_of(goodReplies.begin(), goodReplies.end(),
                           [&](const QByteArray& reply) { return reply.startsWith(echo); });
    }
    // Runs what the window queued (Stop's write waits for Start's command to end).
    void settle()
    {
        EXPECT_TRUE(testing_support::eventually([this] { return !rig.link.commandRunning(); }));
        QCoreApplication::processEvents();
    }

    e2e::LineRig rig;
    quint16 inputConfigWord = 0;
    QList<QByteArray> goodReplies;
};

TEST_F(ConfigurationsOverTheLine, showsTheDriveChangesTheCurrentAndRunsTheTestMotion)
{
    QObject::connect(&rig.link, &drivelink::Link::replyChecked, &rig.link,
                     [this](const QByteArray& reply, drivelink::ReplyVerdict verdict) {
                         if (verdict == drivelink::ReplyVerdict::Good)
                             goodReplies.append(reply);
                     });
    configurations::ConfigurationsWindow window(rig.context, inputConfigWord);
    window.load();
    window.show();
    ASSERT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    EXPECT_EQ(rig.status.statusText(), "Ready...");
    EXPECT_EQ(find<QLineEdit>(&window, "Text1(9)")->text(), "3.00");
    EXPECT_EQ(find<QLineEdit>(&window, "Text2(3)")->text(), "350");
    EXPECT_EQ(find<QSlider>(&window, "Slider1(0)")->value(), 350);
    EXPECT_EQ(find<QLineEdit>(&window, "Text10")->text(), "0.5");
    EXPECT_TRUE(find<QRadioButton>(&window, "Option1(3)")->isChecked());
    EXPECT_TRUE(find<QRadioButton>(&window, "Option1(5)")->isChecked());

    auto* current = find<QLineEdit>(&window, "Text1(9)");
    current->selectAll();
    QTest::keyClicks(current, QStringLiteral("4.5"));
    QTest::keyClick(current, Qt::Key_Return);
    EXPECT_EQ(current->text(), "4.50");

    QTest::mouseClick(find<QPushButton>(&window, "Command4(0)"), Qt::LeftButton);
    EXPECT_EQ(window.testController().motion(), configurations::TestController::Motion::Running);
    EXPECT_TRUE(driveEchoed(reg::TestMotionCommand, 1));

    QTest::mouseClick(find<QPushButton>(&window, "Command4(1)"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.testController().motion(), configurations::TestController::Motion::Idle);
    EXPECT_TRUE(driveEchoed(reg::TestMotionCommand, 0));
    EXPECT_EQ(driveRegister(reg::PeakCurrent), 4608);
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();

    EXPECT_TRUE(window.close());
}

// A click on an option button as X11 delivers it: the release comes 120 ms
// after the press, while the word's write (at the program's 120 ms pacing)
// still waits for the drive. The click selects the button whose bit it
// writes, and the next opening shows what the drive then holds.
TEST_F(ConfigurationsOverTheLine, aClickOnAnOptionSelectsTheButtonWhoseBitItWrites)
{
    {
        configurations::ConfigurationsWindow window(rig.context, inputConfigWord);
        window.load();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        rig.link.setInterFrameDelayMs(120);
        auto* falling = find<QRadioButton>(&window, "Option1(1)");
        ASSERT_FALSE(falling->isChecked());
        const QPoint at(6, falling->height() / 2);
        // Held as a hand holds it: the release comes 120 ms later, from the event loop.
        bool released = false;
        QTimer::singleShot(120, falling, [falling, at, &released] {
            QTest::mouseRelease(falling, Qt::LeftButton, {}, at);
            released = true;
        });
        QTest::mousePress(falling, Qt::LeftButton, {}, at);
        ASSERT_TRUE(testing_support::eventually([&released] { return released; }));
        settle();
        EXPECT_TRUE(falling->isChecked());
        EXPECT_FALSE(find<QRadioButton>(&window, "Option1(0)")->isChecked());
        EXPECT_TRUE(window.close());
    }
    EXPECT_EQ(driveRegister(reg::PulseInputModeChoice), 7);   // 5 with the falling edge
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();

    rig.link.setInterFrameDelayMs(25);
    configurations::ConfigurationsWindow reopened(rig.context, inputConfigWord);
    reopened.load();
    EXPECT_TRUE(find<QRadioButton>(&reopened, "Option1(1)")->isChecked());
}

// The simulator goes while the window is open: the window says so, its
// controls are disabled, typing and Enter send nothing, panel 2 does not
// stay at "Wait...", and the window closes.
TEST_F(ConfigurationsOverTheLine, aLostLineDisablesTheWindowAndSaysSo)
{
    configurations::ConfigurationsWindow window(rig.context, inputConfigWord);
    window.load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* current = find<QLineEdit>(&window, "Text1(9)");
    current->setFocus(Qt::MouseFocusReason);
    QStringList lost;
    QObject::connect(&rig.link, &Link::lineLost, &rig.link, [&](const QString& device) { lost << device; });
    rig.sim.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 5000);
    QCoreApplication::processEvents();

    EXPECT_TRUE(find<QWidget>(&window, "lineLostNotice")->isVisible());
    EXPECT_FALSE(current->isEnabled());
    EXPECT_FALSE(find<QPushButton>(&window, "Command4(0)")->isEnabled());
    EXPECT_EQ(rig.status.statusText(), QStringLiteral("Line lost"));
    int sent = 0;
    QObject::connect(&rig.link, &Link::requestSent, &rig.link, [&] { ++sent; });
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClicks(focused, QStringLiteral("4"));
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    EXPECT_TRUE(window.close());
}

} // namespace
