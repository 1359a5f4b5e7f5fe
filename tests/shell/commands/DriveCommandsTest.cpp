#include "ShellRig.h"

#include "shell/DriveCommands.h"
#include "sim/DriveRegisters.h"
#include "support/WireLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    EXPECT_TRUE(rig.link.linkIdle());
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

    constexpr int kResetRows = int(drivelink::reg::kFactoryResetOrder.size());
    EXPECT_EQ(communicationErrorBoxes(), kResetRows + 1);
    EXPECT_EQ(rig.boxes.count(kResetDone), 0);
    EXPECT_EQ(wire(rig.drive).size(), size_t(kResetRows) * 4 + 12);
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
    rig.session.runToolWindow(ui::ToolWindow::ErrorLog, [&] { shell::resetDrive(shell.services); });

    EXPECT_TRUE(rig.drive.frames().isEmpty());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().first().text, "Please close all other opened window(s)");
    EXPECT_EQ(rig.boxes.shown().first().title, kAppTitle);
    EXPECT_EQ(rig.boxes.shown().first().icon, BoxIcon::Critical);
}

// Checked against the drive's own factory table, which the simulated drive
// keeps apart from the program's: a wrong or missing value in the program's
// Reset table leaves a register away from the drive's factory value.
TEST_F(DriveCommandsTest, afterResetTheDriveHoldsItsOwnFactoryValuesAlsoAfterAPowerCycle)
{
    const auto awayFromFactory = [](const sim::registers::Row& row) {
        return *row.factoryValue == row.minimum ? row.maximum : row.minimum;
    };
    for (const auto& row : sim::registers::kRows)
        if (row.factoryValue)
            rig.drive.setReg(row.number, awayFromFactory(row));
    shell::downloadToDrive(shell.services);
    rig.drive.powerCycle();
    ASSERT_EQ(rig.drive.reg(sim::registers::kRows.front().number), awayFromFactory(sim::registers::kRows.front()))
        << "the download kept the changed values";

    shell::resetDrive(shell.services);
    for (const auto& row : sim::registers::kRows) {
        if (row.factoryValue) {
            EXPECT_EQ(rig.drive.reg(row.number), *row.factoryValue) << "register " << row.number << " after Reset";
        }
    }

    rig.drive.powerCycle();
    for (const auto& row : sim::registers::kRows) {
        if (row.factoryValue) {
            EXPECT_EQ(rig.drive.reg(row.number), *row.factoryValue) << "register " << row.number << " after power-up";
        }
    }
}

TEST_F(DriveCommandsTest, aDownloadAskedForDuringResetIsIgnored)
{
    rig.clock.duringWait(50, 1, [&] { shell::downloadToDrive(shell.services); });
    shell::resetDrive(shell.services);

    EXPECT_EQ(wire(rig.drive), kResetOnTheWire);
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kResetQuestion, kResetDone}));
}

} // namespace
