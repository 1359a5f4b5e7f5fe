/*
 * Drives the test controller part of the Configurations window against the simulated drive. Start
 * writes its parameter registers in a fixed order with register 9 set to 1 last, and Stop writes
 * register 9 set to 0. The tests also cover locking settings while running, the speed slider's
 * immediate writes, limit messages in the parameter boxes, and Start or Stop arriving while
 * another command is still waiting. Clock hooks keyed on the count of 120 waits place a click
 * inside a chosen write. Each test starts from a loaded window whose load traffic has already been
 * forgotten.
 */
#include "WindowFixture.h"
#include "support/CaseName.h"

#include <QGroupBox>
#include <QTabBar>
#include <QTabWidget>

using testing_support::caseName;

namespace configurations_testing {
namespace {

// These are the writes Start sends with the loaded defaults, in order: 28 and 26 for the two check
// boxes, 25 for repeat, 24 for distance times 100, 27 for interval, 22 for speed, and 9=1 last.
const std::vector<std::string> kDefaultStart{"28=1", "26=1", "25=5", "24=1000", "27=50", "22=10", "9=1"};

class TestControllerTest : public ConfigWindowTest {
protected:
    void SetUp() override { openAndForgetLoad(); }

    // What Start makes unavailable, by name.
    static QStringList lockedWhileRunning()
    {
        // All of these must be disabled after Start and enabled again after Stop.
        return {"Check2(0)", "Check2(1)", "Check2(2)", "Check3", "FrameActiveEdge", "FrameInputMode",
                "FrameDirectionChange", "FrameAlarmSignal", "Text1(9)", "Text1(8)", "Text1(5)", "Text1(0)",
                "Text1(1)", "Frame3", "Text4(6)", "Text4(5)", "Text4(4)", "Text5"};
    }
    bool enabled(const QString& name) const { return find<QWidget>(name)->isEnabled(); }
};

TEST_F(TestControllerTest, startWritesTheParametersInOrderAndTheStartCommandLast)
{
    click(startButton());
    EXPECT_EQ(writes(rig.drive), kDefaultStart);
    EXPECT_TRUE(rig.drive.testMotionRunning());
    EXPECT_TRUE(running());
    EXPECT_TRUE(stopButton()->isVisible());
    EXPECT_FALSE(startButton()->isVisible());
    EXPECT_EQ(focusName(), "Command4(1)");   // the one button keeps the focus
    EXPECT_EQ(rig.status.history().last(2), (QStringList{"Wait...", "Ready..."}));
    EXPECT_TRUE(window->context().transferIdle());
    // Each write is followed by one more pause before the next.
    EXPECT_EQ(rig.clock.waitsOf(120), 7 * 3);
}

// Each case sets the two check boxes and the three parameter boxes, and lists the exact writes
// Start must send in order.
struct StartCase {
    bool both;
    bool positive;
    const char* distance;
    const char* repeat;
    const char* interval;
    std::vector<std::string> written;
};

class StartValuesTest : public TestControllerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartValuesTest, startTakesItsValuesFromTheControls)
{
    check("Check1(0)")->setChecked(GetParam().both);
    check("Check1(1)")->setChecked(GetParam().positive);
    type(box("Text4(4)"), GetParam().distance);
    type(box("Text4(5)"), GetParam().repeat);
    type(box("Text4(6)"), GetParam().interval);
    // Drops the message box records made while typing, before Start is clicked.
    rig.boxes.clear();
    click(startButton());
    EXPECT_EQ(writes(rig.drive), GetParam().written);
}

// Distance goes out times 100 on register 24, so 2.5 becomes 250 and 655 becomes 65500. An empty
// repeat box writes 25=0, and speed stays at 22=10 in every case.
INSTANTIATE_TEST_SUITE_P(
    Parameters, StartValuesTest,
    ::testing::Values(
        StartCase{false, false, "10", "5", "50", {"28=0", "26=0", "25=5", "24=1000", "27=50", "22=10", "9=1"}},
        StartCase{true, false, "2.5", "3", "100", {"28=1", "26=0", "25=3", "24=250", "27=100", "22=10", "9=1"}},
        StartCase{false, true, "0", "", "0", {"28=0", "26=1", "25=0", "24=0", "27=0", "22=10", "9=1"}},
        StartCase{true, true, "655", "65535", "65535",
                  {"28=1", "26=1", "25=65535", "24=65500", "27=65535", "22=10", "9=1"}}),
    [](const auto& info) { return caseName(info.param.both ? "Both" : "NotBoth", info.param.positive ? "Positive" : "NotPositive", "Distance", info.param.distance, "Repeat", info.param.repeat, "Interval", info.param.interval); });

// While "6550" is typed, "655" is still accepted. The final keystroke exceeds the limit, so the
// text falls back to 655 and exactly one critical box is shown.
TEST_F(TestControllerTest, distanceAbove655IsReplacedWhileTyping)
{
    QLineEdit* distance = box("Text4(4)");
    type(distance, "6550");
    EXPECT_EQ(distance->text(), "655");
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().at(0).text, "Distance should be 0-655");
    EXPECT_EQ(rig.boxes.shown().at(0).title, "Input Error");
    EXPECT_EQ(rig.boxes.shown().at(0).icon, drivelink::BoxIcon::Critical);
}

// An empty box counts as no value rather than as an out-of-range value.
TEST_F(TestControllerTest, emptyingTheDistanceRaisesNoMessage)
{
    type(box("Text4(4)"), "");
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

struct LimitCase {
    const char* box;
    const char* typed;
    const char* message;
};

class RegisterLimitTest : public TestControllerTest, public ::testing::WithParamInterface<LimitCase> {};

// Repeat and interval go out as typed; what a register cannot hold is limited at once.
TEST_P(RegisterLimitTest, valueBeyondARegisterIsLimitedWithAMessage)
{
    QLineEdit* edit = box(GetParam().box);
    type(edit, GetParam().typed);
    // Every case, whether typed above the limit or rounding up to 65536, leaves the text at the
    // register's maximum.
    EXPECT_EQ(edit->text(), "65535");
    EXPECT_EQ(rig.boxes.texts(), QStringList{QString::fromUtf8(GetParam().message)});
}

INSTANTIATE_TEST_SUITE_P(Boxes, RegisterLimitTest,
                         ::testing::Values(LimitCase{"Text4(5)", "65536", "Repeat time should be 0-65535"},
                                           LimitCase{"Text4(5)", "65535.5", "Repeat time should be 0-65535"},
                                           // single precision makes these 65535.5, which goes out as 65536
                                           LimitCase{"Text4(5)", "65535.4981", "Repeat time should be 0-65535"},
                                           LimitCase{"Text4(6)", "65535.4981", "Interval time should be 0-65535 ms"},
                                           LimitCase{"Text4(6)", "70000", "Interval time should be 0-65535 ms"}),
    [](const auto& info) { return caseName(info.param.box, info.param.typed); });

// Enter on a control with no Enter action of its own clicks no button: the
// hidden Stop button must not become the dialog's default.
TEST_F(TestControllerTest, enterWhileRunningLeavesTheMotorRunning)
{
    click(startButton());
    rig.clearRecords();
    for (QPushButton* button : {startButton(), stopButton()}) {
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    }
    // The tab bar, slider and second-page slider are controls with no Enter action of their own.
    auto* tabBar = find<QTabWidget>(QStringLiteral("SSTab1"))->tabBar();
    // The static_cast gives the initializer list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(slider("Slider4")), static_cast<QWidget*>(tabBar)}) {
        control->setFocus(Qt::TabFocusReason);
        pressEnter(control);
    }
    // Slider1(0) can only take keys once its page is current.
    find<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    pressEnter(slider("Slider1(0)"));
    // No frame at all, not even a read, may follow these key presses.
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_TRUE(running());
    EXPECT_TRUE(rig.drive.testMotionRunning());
}

// Start queued behind another command holds "Wait..." and transferIdle false
// for its whole run; a failed Start leaves "Wait...".
TEST_F(TestControllerTest, startQueuedBehindAnInputWriteHoldsWaitForItsWholeRun)
{
    // Status and idle state are recorded only for waits after Start was clicked. Returning true
    // lets each wait run normally.
    bool startClicked = false;
    QStringList statusDuringStart;
    QList<bool> idleDuringStart;
    rig.clock.onWait([&](int) {
        if (startClicked) {
            statusDuringStart << lastStatus();
            idleDuringStart << window->context().transferIdle();
        }
        return true;
    });
    // The input write's pause after its echo: Start waits its turn.
    rig.clock.duringWait(120, 2, [&] {
        QTest::mouseClick(startButton(), Qt::LeftButton);
        startClicked = true;
    });
    click(option("Option1(0)"));

    // 255=0 comes from the option click and finishes first. Start's seven writes then follow
    // unchanged.
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"255=0", "28=1", "26=1", "25=5", "24=1000", "27=50",
                                                           "22=10", "9=1"}));
    EXPECT_FALSE(statusDuringStart.isEmpty());
    EXPECT_EQ(statusDuringStart.count(QStringLiteral("Wait...")), statusDuringStart.size());
    EXPECT_FALSE(idleDuringStart.contains(true));
    EXPECT_EQ(lastStatus(), "Ready...");
    EXPECT_TRUE(window->context().transferIdle());
}

TEST_F(TestControllerTest, failedStartQueuedBehindAnInputWriteLeavesWait)
{
    // The second 120 wait falls in the option write, so Start is queued behind it.
    rig.clock.duringWait(120, 2, [&] {
        QTest::mouseClick(startButton(), Qt::LeftButton);
        rig.drive.faults().silent = true;   // from Start's first write on
    });
    click(option("Option1(0)"));
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"255=0"});
    EXPECT_EQ(communicationErrors(), 1);
    // The status stays "Wait..." and the controller remains marked running, even though the drive
    // never got Start's first write.
    EXPECT_EQ(lastStatus(), "Wait...");
    EXPECT_TRUE(window->context().transferIdle());
    EXPECT_TRUE(running());
}

// These boxes go out only with Start, so Enter alone must send nothing.
TEST_F(TestControllerTest, enterInTheParameterBoxesWritesNothing)
{
    for (const char* name : {"Text4(4)", "Text4(5)", "Text4(6)"})
        pressEnter(box(name));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}


// The parameter says whether the speed slider is tested while the motor runs or while it is idle.
class SpeedTest : public TestControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpeedTest, speedSliderWritesRegister22AtOnceAndShowsTheSpeed)
{
    if (GetParam()) {
        click(startButton());
        rig.clearRecords();
    }
    QSlider* speed = slider("Slider4");
    EXPECT_TRUE(speed->isEnabled());
    // Pressing, moving and releasing the slider stands in for a drag. Only one write, of the
    // released position, may reach the wire.
    speed->setSliderDown(true);
    speed->setSliderPosition(1234);
    speed->setSliderDown(false);
    settle();
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W22=1234"});
    // Text5 shows the slider value divided by 100: 1234 shows as 12.34. Home gives 10 (0.1), and
    // PageUp from 10 gives 510 (5.1).
    EXPECT_EQ(box("Text5")->text(), "12.34");
    QTest::keyClick(speed, Qt::Key_Home);
    settle();
    EXPECT_EQ(box("Text5")->text(), "0.1");
    QTest::keyClick(speed, Qt::Key_PageUp);
    settle();
    EXPECT_EQ(box("Text5")->text(), "5.1");
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"22=1234", "22=10", "22=510"}));
}

INSTANTIATE_TEST_SUITE_P(RunningOrIdle, SpeedTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "Running" : "Idle"); });

TEST_F(TestControllerTest, failedSpeedWriteKeepsTheOldSpeedShown)
{
    rig.drive.faults().silent = true;
    QTest::keyClick(slider("Slider4"), Qt::Key_End);
    settle();
    // The End key moves the slider to 6000. Against a silent drive that write goes out five times
    // before a single error box appears.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(5, "W22=6000"));
    EXPECT_EQ(communicationErrors(), 1);
    // The shown speed keeps the last confirmed value, while the slider itself stays at 6000.
    EXPECT_EQ(box("Text5")->text(), "0.1");
    EXPECT_EQ(slider("Slider4")->value(), 6000);
}

TEST_F(TestControllerTest, startLocksTheSettingsAndStopGivesThemBack)
{
    click(startButton());
    for (const QString& name : lockedWhileRunning())
        EXPECT_FALSE(enabled(name)) << name.toStdString();
    // These controls stay usable while the motor runs.
    for (const char* name : {"Slider4", "SSTab1", "Slider1(0)", "Text2(3)", "Command4(1)"})
        EXPECT_TRUE(enabled(name)) << name;

    click(stopButton());
    for (const QString& name : lockedWhileRunning())
        EXPECT_TRUE(enabled(name)) << name.toStdString();
    EXPECT_FALSE(enabled("Text10"));   // the filter is off: its time box stays unavailable
    EXPECT_EQ(writes(rig.drive).back(), "9=0");
    EXPECT_FALSE(rig.drive.testMotionRunning());
    EXPECT_FALSE(running());
    EXPECT_EQ(lastStatus(), "Ready...");
    // After Stop the focus returns to the Start button.
    EXPECT_EQ(focusName(), "Command4(0)");
}

// Stop clicked while Start's writes wait for the drive: the start command is
// never sent, the stop command follows Start's write under way, and nothing
// shares the line.
TEST_F(TestControllerTest, stopDuringStartLeavesTheMotorStopped)
{
    // At three waits per write, waits 7 to 9 belong to the third write, register 25. Stop lands
    // there, so 24, 27, 22 and 9=1 are never sent.
    rig.clock.duringWait(120, 7, [&] { QTest::mouseClick(stopButton(), Qt::LeftButton); });   // in the 25 write
    click(startButton());
    settle();
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"28=1", "26=1", "25=5", "9=0"}));
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
    EXPECT_FALSE(rig.drive.testMotionRunning());
    EXPECT_FALSE(running());
    EXPECT_EQ(lastStatus(), "Ready...");
    EXPECT_TRUE(window->context().transferIdle());
    EXPECT_TRUE(window->close());
}

TEST_F(TestControllerTest, stopAfterTheStartCommandWentOutStopsTheMotor)
{
    // Wait 19 is the first wait of the seventh write, 9=1, so that write completes and 9=0 follows
    // it.
    rig.clock.duringWait(120, 19, [&] { QTest::mouseClick(stopButton(), Qt::LeftButton); });   // in the 9=1 write
    click(startButton());
    settle();
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"28=1", "26=1", "25=5", "24=1000", "27=50", "22=10",
                                                           "9=1", "9=0"}));
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
    EXPECT_FALSE(rig.drive.testMotionRunning());
}

TEST_F(TestControllerTest, failedStartWriteStaysRunningWithWaitInTheStatusBar)
{
    // Once two writes are recorded, the drive is silenced and the wait returns false.
    rig.clock.onWait([this](int) {
        if (rig.drive.writes().size() != 2)
            return true;
        rig.drive.faults().silent = true;   // register 25 never gets through
        return false;
    });
    click(startButton());
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"28=1", "26=1"}));
    // The wire holds the two delivered writes plus twelve attempts at register 25.
    EXPECT_EQ(wire(rig.drive).size(), 2u + 12u);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_TRUE(running());
    EXPECT_EQ(lastStatus(), "Wait...");
    EXPECT_TRUE(window->context().transferIdle());
    EXPECT_FALSE(window->close());   // refused with the message: Stop first

    // The drive hears again, so Stop can get through and the window may close.
    rig.drive.faults().silent = false;
    click(stopButton());
    EXPECT_EQ(writes(rig.drive).back(), "9=0");
    EXPECT_TRUE(window->close());
}

TEST_F(TestControllerTest, failedStopLeavesTheWindowIdle)
{
    click(startButton());
    rig.drive.faults().silent = true;
    click(stopButton());
    // A failed Stop still clears the window's running state, while the drive keeps moving.
    EXPECT_FALSE(running());
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(lastStatus(), "Wait...");
    EXPECT_TRUE(rig.drive.testMotionRunning());   // the drive never heard it; Start and Stop again send it
}

TEST_F(TestControllerTest, startClickedDuringAnotherWriteWaitsItsTurn)
{
    // The first 120 wait falls inside the option's 151=1 write. Start clicked there must run only
    // after it, with its full default sequence.
    rig.clock.duringWait(120, 1, [&] { QTest::mouseClick(startButton(), Qt::LeftButton); });
    click(option("Option2(1)"));
    settle();
    std::vector<std::string> expected{"151=1"};
    expected.insert(expected.end(), kDefaultStart.begin(), kDefaultStart.end());
    EXPECT_EQ(writes(rig.drive), expected);
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
}

} // namespace
} // namespace configurations_testing
