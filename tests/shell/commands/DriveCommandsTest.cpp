#include "ShellRig.h"

#include "link/Frames.h"
#include "link/Registers.h"
#include "shell/DriveCommands.h"
#include "support/WireLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace reg = drivelink::reg;
using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using drivelink::BoxIcon;
using testing_support::wire;
using Wire = std::vector<std::string>;

const QString kAppTitle = QStringLiteral("Corvath Axivane for KR7040");
const QString kDownloadQuestion = QStringLiteral(
    "All configurations in the connected KR7040 drive will be overwritten by new configurations. Do you want to "
    "continue?");
const QString kDownloaded = QStringLiteral("New configurations have been downloaded to drive successfully");
const QString kResetQuestion = QStringLiteral(
    "All configurations in the connected KR7040 steppper drive will be reset to factory default. Do you want to "
    "continue?");
const QString kResetDone = QStringLiteral(
    "All configurations in the connected KR7040 stepper drive have been reset to factory default successfully!");

// The factory configuration as it goes on the wire, then the store command.
const Wire kResetOnTheWire{
    "W0=1000", "W1=200",  "W31=2150", "W32=1",   "W64=0",   "W65=0",  "W68=0",   "W69=0",
    "W72=128", "W73=128", "W78=50",   "W79=2000", "W80=0",  "W153=300", "W255=0", "W149=1",
    "W150=1",  "W151=0",  "W152=1",   "W74=2048", "W148=1", "W12=1",
};

class DriveCommandsTest : public ::testing::Test {
protected:
    shell_testing::ShellRig shell;
    testing_support::DriveRig& rig = shell.rig;

    int communicationErrorBoxes() const { return rig.boxes.count(drivelink::boxes::kCommunicationErrorText); }
};

TEST(FactoryConfiguration, driveParametersAgreeWithTheRegisterMapRowByRow)
{
    ASSERT_EQ(shell::kFactoryDriveParameters.size(), reg::kFactoryResetOrder.size());
    for (std::size_t entry = 0; entry < reg::kFactoryResetOrder.size(); ++entry) {
        SCOPED_TRACE(entry);
        const auto& row = reg::kFactoryResetOrder[entry];
        const auto sent = drivelink::frames::toRegisterValue(
            shell::driveUnitsOfEntry(shell::kFactoryDriveParameters, entry));
        EXPECT_EQ(sent, drivelink::frames::toRegisterValue(row.value));
        ASSERT_TRUE(reg::registerInfo(row.reg));
        EXPECT_EQ(sent, reg::registerInfo(row.reg)->resetValue);
    }
}

TEST_F(DriveCommandsTest, downloadAnsweredNoSendsNothing)
{
    rig.boxes.answerNext(BoxAnswer::No);
    shell::downloadToDrive(shell.services);

    EXPECT_TRUE(rig.drive.frames().isEmpty());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    const auto& question = rig.boxes.shown().first();
    EXPECT_EQ(question.text, kDownloadQuestion);
    EXPECT_EQ(question.title, "KR7040 Download Confirmation");
    EXPECT_EQ(question.icon, BoxIcon::Warning);
    EXPECT_EQ(question.buttons, BoxButtons::YesNo);
    EXPECT_EQ(question.defaultAnswer, BoxAnswer::No);
    EXPECT_TRUE(shell.pointer.settings.isEmpty());
}

TEST_F(DriveCommandsTest, downloadSendsTheStoreCommandOnceAndReportsSuccess)
{
    shell::downloadToDrive(shell.services);

    ASSERT_EQ(rig.drive.frames().size(), 1);
    EXPECT_EQ(rig.drive.frames().first().request, QByteArray::fromHex("0106000C00018809"));
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kDownloadQuestion, kDownloaded}));
    EXPECT_EQ(rig.boxes.shown().last().title, kAppTitle);
    EXPECT_EQ(rig.boxes.shown().last().icon, BoxIcon::Information);
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false}));
    // Eight byte waits, the usual pause, a second for the drive, the pause after
    // reading, half a second more and the pause after a good reply.
    EXPECT_EQ(rig.clock.waits(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 120, 1000, 120, 500, 120}));
}

TEST_F(DriveCommandsTest, downloadToAnUnpluggedDriveTriesTwelveTimesAndShowsOneBox)
{
    rig.drive.faults().silent = true;
    shell::downloadToDrive(shell.services);

    EXPECT_EQ(wire(rig.drive), Wire(12, "W12=1"));
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_EQ(rig.boxes.count(kDownloaded), 0);
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false}));
    EXPECT_TRUE(rig.link.LinkIdle());
}

TEST_F(DriveCommandsTest, resetAnsweredNoSendsNothing)
{
    rig.boxes.answerNext(BoxAnswer::No);
    shell::resetDrive(shell.services);

    EXPECT_TRUE(rig.drive.frames().isEmpty());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    const auto& question = rig.boxes.shown().first();
    EXPECT_EQ(question.text, kResetQuestion);
    EXPECT_EQ(question.title, "KR7040 Reset Confirmation");
    EXPECT_EQ(question.icon, BoxIcon::Warning);
    EXPECT_EQ(question.defaultAnswer, BoxAnswer::No);
    EXPECT_TRUE(shell.waiting.events.isEmpty());
}

TEST_F(DriveCommandsTest, resetWritesTheFactoryTableInOrderThenStoresIt)
{
    shell::resetDrive(shell.services);

    EXPECT_EQ(wire(rig.drive), kResetOnTheWire);
    EXPECT_EQ(rig.clock.waitsOf(50), 20) << "between rows, none after the last";
    EXPECT_EQ(shell.waiting.events, (QStringList{"show Resetting KR7040 @0", "hide @22"}));
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false}));
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kResetQuestion, kResetDone}));
    EXPECT_EQ(rig.boxes.shown().last().icon, BoxIcon::Information);
    EXPECT_EQ(rig.boxes.shown().last().title, kAppTitle);
}

TEST_F(DriveCommandsTest, resetAgainstAnUnpluggedDriveShowsABoxPerExchangeAndNoSuccess)
{
    rig.drive.faults().silent = true;
    shell::resetDrive(shell.services);

    EXPECT_EQ(communicationErrorBoxes(), 21 + 1);
    EXPECT_EQ(rig.boxes.count(kResetDone), 0);
    EXPECT_EQ(wire(rig.drive).size(), 21u * 4 + 12);
    EXPECT_EQ(wire(rig.drive).back(), "W12=1") << "the store is sent whatever the writes gave";
    EXPECT_EQ(shell.waiting.events.last(), "hide @96");
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false}));
}

TEST_F(DriveCommandsTest, oneRowGivingUpKeepsTheSuccessBoxAwayButNotTheOtherRows)
{
    rig.drive.faults().silent = true;
    rig.drive.faults().faultyReplies = 4; // exactly the first row's four attempts
    shell::resetDrive(shell.services);

    Wire expected(4, "W0=1000");
    expected.insert(expected.end(), kResetOnTheWire.begin() + 1, kResetOnTheWire.end());
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_EQ(rig.boxes.count(kResetDone), 0);
}

TEST_F(DriveCommandsTest, resetIsRefusedWhileAToolWindowIsOpen)
{
    rig.state.ChildWindowOpen = true;
    shell::resetDrive(shell.services);

    EXPECT_TRUE(rig.drive.frames().isEmpty());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().first().text, "Please close all other opened window(s)");
    EXPECT_EQ(rig.boxes.shown().first().title, kAppTitle);
    EXPECT_EQ(rig.boxes.shown().first().icon, BoxIcon::Critical);
}

TEST_F(DriveCommandsTest, afterResetThePoweredUpDriveHoldsTheFactoryValues)
{
    rig.drive.setReg(reg::PeakCurrent, 3072);
    rig.drive.setReg(reg::IdleCurrent, 80);
    shell::downloadToDrive(shell.services);
    rig.drive.powerCycle();
    ASSERT_EQ(rig.drive.reg(reg::PeakCurrent), 3072) << "the download kept the changed values";

    shell::resetDrive(shell.services);
    rig.drive.powerCycle();

    for (const auto& row : reg::kFactoryResetOrder)
        EXPECT_EQ(rig.drive.reg(row.reg), *drivelink::frames::toRegisterValue(row.value)) << row.reg;
}

TEST_F(DriveCommandsTest, aDownloadAskedForDuringResetIsIgnored)
{
    rig.clock.duringWait(50, 1, [&] { shell::downloadToDrive(shell.services); });
    shell::resetDrive(shell.services);

    EXPECT_EQ(wire(rig.drive), kResetOnTheWire);
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kResetQuestion, kResetDone}));
}

} // namespace
