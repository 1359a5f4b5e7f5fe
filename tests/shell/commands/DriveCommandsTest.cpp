/*
 * Runs the download and reset commands against a simulated drive through ShellRig, which records
 * every frame on the wire, each message box with its title, icon and default, the clock's waits,
 * the progress window's events and the pointer settings. A download asks first and then sends the
 * store command once. A reset asks, reads every configuration register into a backup file, writes
 * the factory table row by row and ends with the store. The tests also cover a silent drive, a
 * failed backup, an open tool window and a download asked for in the middle of a reset.
 */
#include "ShellRig.h"

#include "driveconfig/SafetyBackups.h"
#include "shell/DriveCommands.h"
#include "sim/DriveRegisters.h"
#include "support/WireLog.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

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

// The backup before a Reset: every configuration register read once.
Wire backupReads()
{
    // Built from configurationRegisters rather than a literal, so the expectation follows that
    // list; the progress titles in resetWritesTheFactoryTableInOrderThenStoresIt count 20 of these
    // reads.
    Wire reads;
    for (quint16 number : driveconfig::configurationRegisters())
        reads.push_back("R" + std::to_string(number) + "x1");
    return reads;
}

// The whole wire of a successful reset: the backup reads, then the factory writes, ending with the
// store W12=1.
Wire backupThenReset()
{
    Wire wire = backupReads();
    wire.insert(wire.end(), kResetOnTheWire.begin(), kResetOnTheWire.end());
    return wire;
}

// A fresh ShellRig per test, so queued answers, faults and hooks never carry over; rig is only a
// shorter name for shell.rig.
class DriveCommandsTest : public ::testing::Test {
protected:
    shell_testing::ShellRig shell;
    testing_support::DriveRig& rig = shell.rig;

    // Counts the boxes that carry the shared communication-error text, whichever exchange raised
    // them.
    int communicationErrorBoxes() const { return rig.boxes.count(drivelink::boxes::kCommunicationErrorText); }
};

TEST_F(DriveCommandsTest, downloadAnsweredNoSendsNothing)
{
    // Queues No for the first question, so the command stops at the confirmation.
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
    // Declining leaves the pointer untouched: no setting is made before the answer.
    EXPECT_TRUE(shell.pointer.settings.isEmpty());
}

TEST_F(DriveCommandsTest, downloadSendsTheStoreCommandOnceAndReportsSuccess)
{
    shell::downloadToDrive(shell.services);

    ASSERT_EQ(rig.drive.frames().size(), 1);
    // The exact request bytes are compared, so any change to the frame's layout or checksum fails
    // here.
    EXPECT_EQ(rig.drive.frames().first().request, QByteArray::fromHex("0106000C00018809"));
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kDownloadQuestion, kDownloaded}));
    EXPECT_EQ(rig.boxes.shown().last().title, kAppTitle);
    EXPECT_EQ(rig.boxes.shown().last().icon, BoxIcon::Information);
    // The pointer is set once for the exchange and cleared once afterwards.
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false}));
    // Eight byte waits, the usual pause, a second for the drive, the pause after
    // reading, half a second more and the pause after a good reply.
    EXPECT_EQ(rig.clock.waits(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 120, 1000, 120, 500, 120}));
}

TEST_F(DriveCommandsTest, downloadToAnUnpluggedDriveTriesTwelveTimesAndShowsOneBox)
{
    // A silent drive answers no frame at all.
    rig.drive.faults().silent = true;
    shell::downloadToDrive(shell.services);

    // The store is tried twelve times and gives up with a single box, not one per attempt; the
    // pointer is still cleared and the link ends idle.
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

    EXPECT_EQ(wire(rig.drive), backupThenReset());
    // The 21 factory writes before the store leave 20 gaps, and each gap gets one 50 ms wait.
    EXPECT_EQ(rig.clock.waitsOf(50), 20) << "between rows, none after the last";
    // The backup names the register it reads, one of 20, in the progress window's title.
    QStringList progress{"show Saving a backup of the KR7040 configuration @0"};
    for (int n = 1; n <= 20; ++n)
        progress << QStringLiteral("show Saving a backup of the KR7040 configuration: register %1 of 20 @%2")
                        .arg(n)
                        .arg(n - 1);
    // The number after @ matches the frames sent so far: 20 after the backup reads, 42 after the
    // 22 reset frames.
    EXPECT_EQ(shell.waiting.events, (progress + QStringList{"hide @20", "show Resetting KR7040 @20", "hide @42"}));
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false, true, false}));
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kResetQuestion, kResetDone}));
    EXPECT_EQ(rig.boxes.shown().last().icon, BoxIcon::Information);
    EXPECT_EQ(rig.boxes.shown().last().title, kAppTitle);
}

TEST_F(DriveCommandsTest, resetAgainstAnUnpluggedDriveShowsABoxPerExchangeAndNoSuccess)
{
    // Every exchange now fails, from the backup's first read on.
    rig.drive.faults().silent = true;
    shell::resetDrive(shell.services);

    // The backup's first read gives up, and the technician goes on without one.
    constexpr int kResetRows = int(drivelink::reg::kFactoryResetOrder.size());
    // One box for the backup read that gives up, one for each factory row and one for the store.
    EXPECT_EQ(communicationErrorBoxes(), 1 + kResetRows + 1);
    EXPECT_EQ(rig.boxes.count(kResetDone), 0);
    // Four attempts at the first backup read, four per row and twelve for the store; with the 21
    // rows of kResetOnTheWire that is 4 + 84 + 12 = 100 frames, which is also the @100 of the
    // final hide.
    EXPECT_EQ(wire(rig.drive).size(), 4u + size_t(kResetRows) * 4 + 12);
    EXPECT_EQ(wire(rig.drive).back(), "W12=1") << "the store is sent whatever the writes gave";
    EXPECT_EQ(shell.waiting.events.last(), "hide @100");
    EXPECT_EQ(shell.pointer.settings, (QList<bool>{true, false, true, false}));
}

TEST_F(DriveCommandsTest, oneRowGivingUpKeepsTheSuccessBoxAwayButNotTheOtherRows)
{
    // The backup's reads are answered; from the reset on, exactly the first row's four attempts are not.
    shell.waiting.onShow = [&](const QString& caption) {
        if (caption == QLatin1String("Resetting KR7040")) {
            rig.drive.faults().silent = true;
            rig.drive.faults().faultyReplies = 4;
        }
    };
    shell::resetDrive(shell.services);

    // The first row is tried four times, and every later row goes out once, in order.
    Wire expected = backupReads();
    expected.insert(expected.end(), 4, "W0=1000");
    expected.insert(expected.end(), kResetOnTheWire.begin() + 1, kResetOnTheWire.end());
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_EQ(rig.boxes.count(kResetDone), 0);
}

// The configuration a Reset overwrites is read and saved before its first
// write, and the box after it names the file.
TEST_F(DriveCommandsTest, resetSavesTheConfigurationItOverwritesFirst)
{
    // 3072 differs from the factory value 2150 that is checked below, so the backup can only hold
    // it if it was read before the writes.
    rig.drive.setReg(drivelink::reg::PeakCurrent, 3072);
    QString backupAtFirstWrite;
    shell.waiting.onShow = [&](const QString& caption) {
        // At this caption the backup must already exist, so the newest file is the one this reset
        // made.
        if (caption == QLatin1String("Resetting KR7040") && !driveconfig::backupFiles().isEmpty())
            backupAtFirstWrite = driveconfig::backupFiles().last();
    };
    shell::resetDrive(shell.services);

    ASSERT_FALSE(backupAtFirstWrite.isEmpty()) << "written before the reset began";
    EXPECT_TRUE(backupAtFirstWrite.endsWith("_before-reset.json"));
    const auto kept = driveconfig::loadConfiguration(backupAtFirstWrite);
    ASSERT_TRUE(kept) << kept.error.toStdString();
    EXPECT_EQ(kept.configuration->valueOf(drivelink::reg::PeakCurrent), 3072) << "the value before the reset";
    EXPECT_EQ(rig.drive.reg(drivelink::reg::PeakCurrent), 2150);
    EXPECT_EQ(rig.boxes.shown().last().text, kResetDone);
    EXPECT_EQ(rig.boxes.shown().last().informativeText,
              "The configuration the drive held before is saved in " + QDir::toNativeSeparators(backupAtFirstWrite));
}

// The backups folder keeps the newest 20; a folder that cannot be made asks
// before the change goes on without one, and No changes nothing.
TEST_F(DriveCommandsTest, backupsKeepTheNewestTwentyAndAFailedOneAsksFirst)
{
    QTemporaryDir dir;
    const QDateTime start(QDate(2026, 12, 17), QTime(8, 0), QTimeZone::utc());
    driveconfig::Configuration configuration;
    configuration.values = {{drivelink::reg::PeakCurrent, 3072}};
    // 23 saves, one second apart, in a temporary folder, so the pruning is tested without touching
    // the user's own backups.
    for (int k = 0; k < 23; ++k)
        ASSERT_TRUE(driveconfig::saveBackup(configuration, QStringLiteral("reset"), start.addSecs(k), dir.path()));
    const QStringList kept = driveconfig::backupFiles(dir.path());
    ASSERT_EQ(kept.size(), driveconfig::kKeptBackups);
    // Keeping 20 of 23 drops the saves for k = 0, 1 and 2, so the oldest one left is 08:00:03.
    EXPECT_TRUE(kept.first().endsWith("2026-12-17_08-00-03-000Z_before-reset.json")) << "the three oldest went";

    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // No folder can be made under this path, so saving the backup fails; the scope guard restores
    // the variable even when an ASSERT ends the test early.
    qputenv("XDG_DATA_HOME", "/proc/no-such-folder");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    rig.boxes.answerNext(drivelink::BoxAnswer::Yes);  // reset
    rig.boxes.answerNext(drivelink::BoxAnswer::No);   // without a backup?
    shell::resetDrive(shell.services);
    // The registers were read for the backup, but after No nothing was written and no store was
    // sent.
    EXPECT_EQ(wire(rig.drive), backupReads()) << "read, not written";
    ASSERT_EQ(rig.boxes.shown().size(), 2);
    EXPECT_TRUE(rig.boxes.shown().last().text.startsWith("The drive's configuration could not be saved before the "
                                                          "change: "));
    EXPECT_EQ(rig.boxes.shown().last().defaultAnswer, drivelink::BoxAnswer::No);
}

TEST_F(DriveCommandsTest, resetIsRefusedWhileAToolWindowIsOpen)
{
    // The command runs while the error-log tool window is open, and it must stop before the
    // confirmation question.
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
    // Moves a register to its maximum when its factory value is the minimum, and to its minimum
    // otherwise, so every row that has a factory value ends up off it.
    const auto awayFromFactory = [](const sim::registers::Row& row) {
        return *row.factoryValue == row.minimum ? row.maximum : row.minimum;
    };
    for (const auto& row : sim::registers::kRows)
        if (row.factoryValue)
            rig.drive.setReg(row.number, awayFromFactory(row));
    // The download stores the changed values, so the power cycle that follows brings them back
    // rather than the factory values.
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

    // A second power cycle shows that the reset's own store kept the factory values.
    rig.drive.powerCycle();
    for (const auto& row : sim::registers::kRows) {
        if (row.factoryValue) {
            EXPECT_EQ(rig.drive.reg(row.number), *row.factoryValue) << "register " << row.number << " after power-up";
        }
    }
}

TEST_F(DriveCommandsTest, aDownloadAskedForDuringResetIsIgnored)
{
    // Starts a download during a 50 ms wait, which here only the reset's pauses between rows make;
    // the wire and the boxes must show the reset alone.
    rig.clock.duringWait(50, 1, [&] { shell::downloadToDrive(shell.services); });
    shell::resetDrive(shell.services);

    EXPECT_EQ(wire(rig.drive), backupThenReset());
    EXPECT_EQ(rig.boxes.texts(), (QStringList{kResetQuestion, kResetDone})) << rig.boxes.texts().join('|').toStdString();
}

} // namespace
