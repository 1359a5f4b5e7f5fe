// What the Current Loop window shows and offers when the drive's gains could
// not be read, when the line to the drive is lost, and across openings of the
// window in one program session. Clicks are a press and a release with time
// between, keys carry the text X11 gives them.

#include "WindowFixture.h"
#include "currentloop/RunHistory.h"
#include "drive/Registers.h"
#include "support/Eventually.h"
#include "ui/StatusPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>

using namespace currentloop_testing;

namespace {

namespace reg = drivelink::reg;

class CurrentLoopDriveState : public CurrentLoopWindowTest {
protected:
    currentloop::RunHistory sessionRuns;

    void openWithSessionRuns()
    {
        window = std::make_unique<currentloop::CurrentLoopWindow>(ctx, nullptr, &sessionRuns);
        window->load();
        window->show();
    }
    // A click as the platform delivers it: press, 120 ms, release.
    static void clickSlowly(QWidget* widget)
    {
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
        testing_support::holdAsUser(120);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }
    static void pressEscape(QWidget* widget)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(widget, &press);
    }
    QPushButton* readGains() const { return window->findChild<QPushButton*>(QStringLiteral("readGainsButton")); }
    QString notice() const { return window->findChild<QLabel*>(QStringLiteral("notice"))->text(); }
    int figureRows() const { return window->findChild<QTableWidget*>()->rowCount(); }
};

// Ki's read fails twelve times at opening: Manual Tuning would send a Ki
// nobody saw, so it waits, disabled, until Read Gains Again has read both.
TEST_F(CurrentLoopDriveState, manualTuningWaitsUntilBothGainsHaveBeenRead)
{
    rig.drive.faults().corruptReadsOf = reg::CurrentLoopIntegralGain;
    rig.drive.faults().corruptReadsLeft = 12;
    open();
    EXPECT_EQ(box(0)->text(), "1000");
    EXPECT_EQ(box(1)->text(), "");
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_FALSE(window->gainsRead());
    EXPECT_FALSE(manualTuning()->isEnabled());
    EXPECT_TRUE(notice().contains("could not be read")) << notice().toStdString();
    ASSERT_TRUE(readGains()->isVisible());

    rig.clearRecords();
    clickSlowly(manualTuning());
    EXPECT_TRUE(rig.drive.frames().isEmpty()) << "no gain is written that was neither read nor typed";

    clickSlowly(readGains());
    // The Out Current, which the load did not reach, with them.
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"R0x1", "R1x1", "R31x1"}));
    EXPECT_EQ(box(1)->text(), "200");
    EXPECT_TRUE(window->gainsRead());
    EXPECT_TRUE(manualTuning()->isEnabled());
    EXPECT_FALSE(readGains()->isVisible());
    EXPECT_EQ(notice(), "");

    rig.clearRecords();
    clickSlowly(manualTuning());
    EXPECT_EQ(wire(rig.drive), kStepTestOnTheWire("1000", "200", "512"));
}

// The line goes while the window is idle: nothing that talks to the drive can
// be used, the window and panel 2 say why, and the window still closes.
TEST_F(CurrentLoopDriveState, aLostLineDisablesTheDriveControlsAndSaysSo)
{
    openAndForgetLoad();
    rig.port.vanish();
    for (QWidget* control : std::initializer_list<QWidget*>{manualTuning(), autoConfiguration(), box(0), box(1), box(2)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(notice().contains("line to the drive was lost")) << notice().toStdString();
    EXPECT_EQ(rig.status.statusText(), drivelink::kStatusLineLost);

    QTest::keyClicks(box(0), QStringLiteral("5"));
    QTest::keyClick(box(0), Qt::Key_Return);
    clickSlowly(manualTuning());
    EXPECT_TRUE(rig.drive.frames().isEmpty());

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
}

// The line goes during the opening read of Kp: the boxes stay empty, the
// panel says the line is lost instead of waiting for good, and no gain can be
// sent.
TEST_F(CurrentLoopDriveState, aLineLostDuringTheLoadLeavesNoWaitBehind)
{
    rig.clock.duringWait(120, 1, [&] { rig.port.vanish(); });
    open();
    EXPECT_EQ(box(0)->text(), "");
    EXPECT_EQ(box(1)->text(), "");
    EXPECT_EQ(rig.status.statusText(), drivelink::kStatusLineLost);
    EXPECT_FALSE(manualTuning()->isEnabled());
    EXPECT_FALSE(readGains()->isVisible()) << "reading again cannot help a lost line";
    EXPECT_TRUE(notice().contains("line to the drive was lost"));
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
}

// Runs outlive the window: reopening it shows them, until the program ends.
TEST_F(CurrentLoopDriveState, runsStayForTheSessionAndShowWhenTheWindowOpensAgain)
{
    openWithSessionRuns();
    clickSlowly(manualTuning());
    ASSERT_TRUE(sessionRuns.latest());
    window->close();
    window.reset();

    openWithSessionRuns();
    EXPECT_EQ(figureRows(), 1);
    EXPECT_EQ(plot()->views().current(), currentloop::fullView(0.5f)) << "the latest run's curve is drawn";
    clickSlowly(manualTuning());
    EXPECT_EQ(figureRows(), 2);
    EXPECT_EQ(sessionRuns.earlier().size(), 1u);
}

// Escape asks before it closes a window that holds runs; the close box does not.
TEST_F(CurrentLoopDriveState, escapeAsksBeforeClosingAWindowThatHoldsRuns)
{
    openWithSessionRuns();
    clickSlowly(manualTuning());
    rig.clearRecords();

    rig.boxes.answerNext(drivelink::BoxAnswer::No);
    pressEscape(box(2));
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().first().buttons, drivelink::BoxButtons::YesNo);
    EXPECT_EQ(rig.boxes.shown().first().defaultAnswer, drivelink::BoxAnswer::No);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(rig.drive.frames().isEmpty());

    rig.boxes.answerNext(drivelink::BoxAnswer::Yes);
    pressEscape(window.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W2=0"});
    EXPECT_TRUE(sessionRuns.latest()) << "closing keeps the runs";
}

} // namespace
