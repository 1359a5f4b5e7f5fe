/*
 * Tests the Auto-Configuration button against the simulated drive and checks its order on the
 * wire: the command W97=1, a pause of at least 2000 ms, read-backs of Kp and Ki, then the five
 * step-test exchanges using the gains read back. Each test can arm rig.clock.duringWait to act
 * inside that pause. Each then compares the recorded requests with the boxes, the control states
 * and the lamp images. controlsEnabled gives the enabled state of the two buttons and the three
 * boxes in a fixed order, for comparison with allEnabled and allDisabled.
 */
#include "WindowFixture.h"

#include "drive/Registers.h"
#include "sim/CurrentLoopModel.h"

using namespace currentloop_testing;
namespace reg = drivelink::reg;

namespace {

class AutoConfigurationTest : public CurrentLoopWindowTest {
protected:
    // The order is Manual Tuning, Auto-Configuration, then boxes 0 to 2 (Kp, Ki, test current),
    // and the literal vector in the silent read-back test follows the same order.
    std::vector<bool> controlsEnabled() const
    {
        return {manualTuning()->isEnabled(), autoConfiguration()->isEnabled(), box(0)->isEnabled(),
                box(1)->isEnabled(), box(2)->isEnabled()};
    }
    const std::vector<bool> allEnabled = std::vector<bool>(5, true);
    const std::vector<bool> allDisabled = std::vector<bool>(5, false);
};

} // namespace

TEST_F(AutoConfigurationTest, commandPauseReadBacksThenTheStepTestWithTheDrivesGains)
{
    openAndForgetLoad();
    const auto tuned = sim::loop::autoTunedGains(rig.drive.winding());
    std::vector<bool> enabledDuringWait;
    // The callback runs inside the 2000 ms pause after the command, so it captures the controls in
    // the middle of the procedure.
    rig.clock.duringWait(2000, 1, [&] { enabledDuringWait = controlsEnabled(); });

    click(autoConfiguration());

    const std::string kp = std::to_string(tuned.kp);
    const std::string ki = std::to_string(tuned.ki);
    // Register 0 holds Kp and register 1 holds Ki. The step test's "512" is the 0.5 A test current
    // at 1024 per ampere.
    auto expected = std::vector<std::string>{"W97=1", "R0x1", "R1x1"};
    for (const auto& request : kStepTestOnTheWire(kp, ki, "512"))
        expected.push_back(request);
    EXPECT_EQ(wire(rig.drive), expected);

    const auto& frames = rig.drive.frames();
    EXPECT_GE(frames[1].timeMs - frames[0].timeMs, 2000);
    // Frames 1 and 2 are the Kp and Ki read-backs, which must be at least 50 ms apart.
    EXPECT_GE(frames[2].timeMs - frames[1].timeMs, 50);
    EXPECT_EQ(box(0)->text().toStdString(), kp);
    EXPECT_EQ(box(1)->text().toStdString(), ki);
    EXPECT_EQ(enabledDuringWait, allDisabled);
    EXPECT_EQ(controlsEnabled(), allEnabled);
    // The plain step test's own lamp pair appears between the first and last images of the
    // procedure.
    EXPECT_EQ(rig.lamp.shown, (QStringList{"lamp02.bmp", "Lamp02.bmp", "lamp01.bmp", "lamp01.bmp"}));
    EXPECT_TRUE(dataSource()->isActive());
    EXPECT_EQ(communicationErrors(), 0);
}

TEST_F(AutoConfigurationTest, readBackGainsOfZeroAreLimitedByTheStepTest)
{
    openAndForgetLoad();
    rig.clock.duringWait(2000, 1, [this] {
        rig.drive.setReg(reg::CurrentLoopProportionalGain, 0);
        rig.drive.setReg(reg::CurrentLoopIntegralGain, 0);
    });
    click(autoConfiguration());
    const auto sent = wire(rig.drive);
    // Three requests belong to the procedure and five to the step test, so sent[3] and sent[4] are
    // the Kp and Ki writes.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[3], "W0=1") << "a Kp of 0 becomes 1";
    EXPECT_EQ(sent[4], "W1=0") << "a Ki of 0 stays 0";
    EXPECT_EQ(box(0)->text(), "1");
    EXPECT_EQ(box(1)->text(), "0");
}

TEST_F(AutoConfigurationTest, silentReadBackEndsBeforeTheStepTestAndAsksForTheGainsAgain)
{
    openAndForgetLoad();
    box(0)->setText("1234");
    rig.clock.duringWait(2000, 1, [this] { rig.drive.faults().silent = true; });

    click(autoConfiguration());

    auto expected = std::vector<std::string>{"W97=1"};
    expected.insert(expected.end(), 4, "R0x1"); // the wrapper's four attempts
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(box(0)->text(), "1234");
    // Ki was never typed, so its box keeps the 200 read at load.
    EXPECT_EQ(box(1)->text(), "200");
    // The drive may hold gains of its own now, which the boxes do not show:
    // Manual Tuning waits until they have been read again.
    EXPECT_EQ(controlsEnabled(), (std::vector<bool>{false, true, true, true, true}));
    EXPECT_FALSE(window->gainsRead());
    EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("readGainsButton"))->isVisibleTo(window.get()));
    EXPECT_EQ(rig.lamp.shown.last(), "lamp01.bmp");
    // indexOf below zero means the step-test command register was never written.
    EXPECT_TRUE(rig.drive.writtenRegisters().indexOf(reg::StepTestCommand) < 0);
}

TEST_F(AutoConfigurationTest, failedCommandStillReadsBackAndTestsThePresentGains)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    rig.drive.faults().faultyReplies = 4; // the command's four attempts go unanswered

    click(autoConfiguration());

    // The four failed attempts at the command do not stop the read-backs, which return the drive's
    // present 1000 and 200.
    auto expected = std::vector<std::string>(4, "W97=1");
    expected.push_back("R0x1");
    expected.push_back("R1x1");
    for (const auto& request : kStepTestOnTheWire("1000", "200", "512"))
        expected.push_back(request);
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(controlsEnabled(), allEnabled);
}

TEST_F(AutoConfigurationTest, closeDuringTheCommandWaitsForTheWholeProcedure)
{
    openAndForgetLoad();
    // The close request arrives during the pause, and the window stays open until the procedure
    // has run.
    rig.clock.duringWait(2000, 1, [this] { window->close(); });
    click(autoConfiguration());
    EXPECT_TRUE(window->isVisible());
    settle();
    const auto sent = wire(rig.drive);
    // The procedure and step test make eight requests, and the close adds W2=0. sent[7] is the
    // 200-sample read that ends the step test.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[7], "R5x200");
    EXPECT_EQ(sent[8], "W2=0");
    EXPECT_FALSE(window->isVisible());
}
