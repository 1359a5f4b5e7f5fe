// A slave that answers some requests late, after their attempt gave up: its
// late reply must never be taken as the answer to a later request, whatever
// the link saves or shows.
#include "support/DriveFixture.h"

#include "driveconfig/ConfigFile.h"
#include "driveconfig/DriveTransfers.h"
#include "drive/Registers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace testing_support;
using drivelink::ReplyVerdict;
namespace reg = drivelink::reg;

namespace {

// Each backed-up register gets a value no other one holds, so a reply taken
// for the wrong request shows as a wrong value.
void giveEveryRegisterItsOwnValue(sim::SimulatedDrive& drive)
{
    quint16 value = 1;
    for (quint16 number : driveconfig::configurationRegisters())
        if (number != reg::PulseInputModeChoice)
            drive.setReg(number, value++);
}

void answerLate(sim::SimulatedDrive& drive, int percent, int minMs, int maxMs, quint32 seed = 1)
{
    drive.faults().lateRepliesPercent = percent;
    drive.faults().lateMinMs = minMs;
    drive.faults().lateMaxMs = maxMs;
    drive.faults().lateSeed = seed;
}

} // namespace

// The reply to an attempt that gave up lands while the line is let go quiet,
// and goes; the next request's own late reply is then not mistaken for it.
TEST(LateReply, thatLandsAfterItsAttemptIsDiscardedNotTakenForTheNextRequest)
{
    DriveRig rig;
    rig.drive.setReg(reg::PeakCurrent, 3072);
    rig.drive.setReg(reg::IdleCurrent, 50);
    answerLate(rig.drive, 100, 1500, 1500);
    QSignalSpy discarded(&rig.link, &drivelink::Link::bytesDiscarded);

    EXPECT_EQ(rig.link.read(reg::PeakCurrent, 1, 1).verdict, ReplyVerdict::Silent);
    const auto next = rig.link.read(reg::IdleCurrent, 1, 1);

    EXPECT_FALSE(next.ok()) << "took " << next.unsignedRegister() << " for IdleCurrent";
    ASSERT_EQ(discarded.count(), 1);
    EXPECT_EQ(discarded.at(0).at(0).toByteArray().left(5), QByteArray::fromHex("0103020c00"));  // PeakCurrent's 3072
    EXPECT_TRUE(rig.link.repliesInDoubt());
}

// A healthy line: one read per value and no wait beyond the usual pacing.
TEST(ConfirmedRead, onAHealthyLineIsOneRead)
{
    DriveRig rig;
    rig.clearRecords();
    const auto result = rig.link.readRegistersConfirmed(1, reg::PeakCurrent, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.drive.frames().size(), 1);
    EXPECT_EQ(rig.clock.waits(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 120, 120, 120}));
}

// After an unanswered attempt a value counts only when two reads in a row
// agree; a register that changes under every read is never taken.
TEST(ConfirmedRead, afterAnUnansweredAttemptNeedsTwoReadsThatAgree)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    EXPECT_FALSE(rig.link.read(reg::PeakCurrent, 1, 1));
    rig.drive.faults().silent = false;
    rig.drive.clearLogs();

    const auto agreed = rig.link.readRegistersConfirmed(1, reg::PeakCurrent, 1);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(rig.drive.frames().size(), 2);

    rig.drive.clearLogs();
    QSignalSpy disagreed(&rig.link, &drivelink::Link::readsDisagreed);
    quint16 moving = 100;
    rig.clock.onWait([&](int) {
        rig.drive.setReg(reg::PeakCurrent, ++moving);
        return true;
    });
    const auto never = rig.link.readRegistersConfirmed(1, reg::PeakCurrent, 1);
    EXPECT_EQ(never.verdict, ReplyVerdict::Disagreed);
    EXPECT_TRUE(never.registers.isEmpty());
    EXPECT_EQ(rig.drive.frames().size(), drivelink::Link::kMostConfirmingReads);
    EXPECT_EQ(disagreed.count(), 1);
    EXPECT_EQ(rig.events.reports().count(QStringLiteral("failed")), 1);
}

// 15 % of the replies come 1.3 to 2.3 s late, after their attempt gave up:
// every one of 50 backups holds the drive's values, or fails and says so.
TEST(LateReplies, fiftyBackupsEachHoldTheDrivesValuesOrFailLoudly)
{
    DriveRig rig;
    giveEveryRegisterItsOwnValue(rig.drive);
    answerLate(rig.drive, 15, 1300, 2300, 7);
    QSignalSpy failures(&rig.link, &drivelink::Link::communicationFailed);

    int saved = 0;
    int failed = 0;
    for (int backup = 0; backup < 50; ++backup) {
        const int failuresBefore = int(failures.count());
        quint16 failedRegister = 0;
        const auto configuration = driveconfig::readConfiguration(rig.link, &failedRegister);
        if (!configuration) {
            ++failed;
            EXPECT_GT(failures.count(), failuresBefore) << "backup " << backup << " failed without saying so";
            continue;
        }
        ++saved;
        for (const auto& value : configuration->values)
            EXPECT_EQ(value.raw, rig.drive.reg(value.reg)) << "backup " << backup << ", register " << value.reg;
    }
    RecordProperty("saved", saved);
    EXPECT_EQ(saved + failed, 50);
    EXPECT_GT(saved, 25);  // the fault leaves most backups possible
    EXPECT_TRUE(rig.link.repliesInDoubt());
}
