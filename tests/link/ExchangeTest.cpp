// The exchange engine: what it reports to its listeners, a line that vanishes, and
// replies that are cut short or answer an unknown function.
#include "support/DriveFixture.h"

#include "drive/Registers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;
using drivelink::ReplyVerdict;
namespace reg = drivelink::reg;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A port that reports what the test says is waiting and hands over what the
// test says arrived: the two may differ, as when the adapter is pulled
// between the poll and the read.
class ScriptedPort final : public drivelink::SerialPort {
public:
    bool open(const QString&, qint32, QString*) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int bytesWaiting() override { return reported; }
    QByteArray peek(int maxBytes) override { return arrived.first(std::min<qsizetype>(maxBytes, arrived.size())); }
    void clearBuffers() override {}
    QByteArray readAll() override { return arrived; }
    void writeByte(quint8 byte) override { written.append(char(byte)); }
    QString deviceName() const override { return QStringLiteral("/dev/ttyUSB0"); }

    int reported = 0;
    QByteArray arrived;
    QByteArray written;

private:
    bool open_ = true;
};

struct ScriptedRig {
    VirtualClock clock;
    ScriptedPort port;
    drivelink::Link link{port, clock};
    LinkEvents events{link};
    ScriptedRig() { link.setInterFrameDelayMs(120); }
};

} // namespace

TEST(ExchangeObservers, seeEachRequestAndEachVerdictInOrder)
{
    DriveRig rig;
    rig.drive.faults().corruptCrc = true;
    rig.drive.faults().faultyReplies = 1;
    ASSERT_TRUE(rig.link.read(reg::CurrentLoopProportionalGain));
    rig.drive.faults().silent = true;
    rig.drive.faults().faultyReplies = -1;
    EXPECT_FALSE(rig.link.read(reg::CurrentLoopProportionalGain, 1, 1));
    EXPECT_FALSE(rig.link.write(reg::StepTestCurrent, std::nullopt, 1));

    EXPECT_EQ(rig.events.all(), (QStringList{"sent 010300000001840a", "fault Crc", "BadCrc 7", "sent 010300000001840a",
                                             "Good 7", "sent 010300000001840a", "Silent 0", "Refused 0"}));
}

TEST(ExchangeEngine, reportsAttemptsAndTheDecodedReply)
{
    DriveRig rig;
    rig.drive.setReg(reg::PeakCurrent, 0xFFFE);
    rig.drive.faults().replyAfterPolls = 1;
    rig.drive.faults().faultyReplies = 2;
    const auto result = rig.link.read(reg::PeakCurrent);

    EXPECT_EQ(result.attempts, 3);
    EXPECT_EQ(result.unsignedRegister(), 0xFFFE);
    EXPECT_EQ(result.signedRegister(), -2);
    EXPECT_EQ(result.lowByte(0), 0xFE);
}

TEST(ExchangeEngine, freshValueAndHookBeforeEachAttempt)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    quint16 next = 100;
    QStringList hooks;
    const drivelink::Exchange e{.function = reg::kWriteSingle,
                                .reg = reg::IdleTime,
                                .attempts = 3,
                                .beforeAttempt = [&] { hooks << QStringLiteral("before"); },
                                .valueNow = [&] { return std::optional<quint16>(next++); }};
    rig.link.run(e);

    EXPECT_EQ(hooks.size(), 3);
    ASSERT_EQ(rig.drive.frames().size(), 3);
    EXPECT_EQ(rig.drive.frames().last().request.mid(4, 2), hex("00 66")); // 102
}

TEST(ShortReply, fewerBytesThanReportedFailTheAttemptWithoutReadingPastThem)
{
    ScriptedRig rig;
    rig.port.reported = 7;
    rig.port.arrived = hex("01 03 02 00");  // the line went mid-reply
    rig.link.sendRequest(1, reg::kReadHolding, 0, 1);
    const auto result = rig.link.receiveReply(1, reg::kReadHolding);

    EXPECT_EQ(result.verdict, ReplyVerdict::Short);
    EXPECT_TRUE(result.registers.isEmpty());
    EXPECT_EQ(rig.link.replyErrorCount(), 1);
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

// Bytes that never make a whole reply fail the attempt as before, but are
// shown as they came (nothing is read as the reply), so a second slave on the
// bus or a refusal with a bad CRC does not look like silence.
struct PartialReplyCase {
    const char* name;
    QByteArray came;
};

class PartialReply : public ::testing::TestWithParam<PartialReplyCase> {};

TEST_P(PartialReply, failsTheAttemptAndIsShownAsItCame)
{
    ScriptedRig rig;
    rig.port.arrived = GetParam().came;
    rig.port.reported = int(GetParam().came.size());
    rig.link.sendRequest(1, reg::kReadHolding, reg::PeakCurrent, 1);
    const auto result = rig.link.receiveReply(1, reg::kReadHolding);

    EXPECT_EQ(result.verdict, ReplyVerdict::Silent);
    EXPECT_TRUE(result.reply.isEmpty()) << "not read as the reply";
    EXPECT_EQ(rig.events.lastReply(), GetParam().came);
    EXPECT_TRUE(rig.link.repliesInDoubt());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartialReply,
    ::testing::Values(PartialReplyCase{"sixOfSevenBytes", hex("01 03 02 0C 00 B8")},
                      PartialReplyCase{"aRefusalFromSlave2", hex("02 83 02 30 F1")},
                      PartialReplyCase{"aRefusalWithABadCrc", hex("01 83 02 00 00")}),
    [](const auto& info) { return std::string(info.param.name); });

// A fuzz finding kept as a test: function 0xFF with a count of 59648 (once
// 59647.5 before rounding) and an 8-byte reply was decoded as 59648 registers.
TEST(UnknownFunction, failsTheAttemptAndIsNeverDecodedAsARead)
{
    ScriptedRig rig;
    rig.port.reported = 8;
    rig.port.arrived = hex("60 00 00 e8 ff b9 f9 ff");
    rig.link.sendRequest(1, 0xFF, 0, 59648);
    const auto result = rig.link.receiveReply(1, 0xFF);

    EXPECT_EQ(result.verdict, ReplyVerdict::WrongFunction);
    EXPECT_TRUE(result.registers.isEmpty());
    EXPECT_NE(rig.link.replyErrorCount(), 0);
    EXPECT_EQ(rig.port.written.left(6), hex("01 ff 00 00 e9 00")); // sent all the same
    EXPECT_EQ(rig.events.reports(), QStringList{"fault HostFunction"}); // at sending, and only then
}

// --- a vanished line --------------------------------------------------------------

TEST(LineLost, duringThePauseBeforeTheReplyEndsTheExchangeAtOnce)
{
    DriveRig rig;
    rig.clock.duringWait(120, 1, [&] { rig.port.vanish(); });
    const auto result = rig.link.read(reg::PeakCurrent);

    EXPECT_EQ(result.verdict, ReplyVerdict::LineLost);
    EXPECT_EQ(result.attempts, 1);
    EXPECT_EQ(rig.drive.frames().size(), 1);
    EXPECT_EQ(rig.events.all(), (QStringList{"sent 0103001f0001b5cc", "lost COM1", "LineLost 0"}));
    EXPECT_TRUE(rig.link.lineIsLost());
}

TEST(LineLost, whilePollingStopsThePolls)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    rig.link.sendRequest(1, reg::kReadHolding, 0, 1);
    rig.clock.clearWaits();
    rig.clock.duringWait(120, 2, [&] { rig.port.vanish(); });
    const auto result = rig.link.receiveReply(1, reg::kReadHolding);

    EXPECT_EQ(result.verdict, ReplyVerdict::LineLost);
    EXPECT_EQ(rig.clock.waits(), QList<int>(2, 120)); // not eleven
}

TEST(LineLost, retryWrapperGivesUpWithoutReportingACommunicationFailure)
{
    DriveRig rig;
    rig.clock.duringWait(120, 1, [&] { rig.port.vanish(); });
    EXPECT_FALSE(rig.link.writeRegisterWithRetry(1, reg::IdleTime, 2000));

    EXPECT_EQ(rig.drive.frames().size(), 1);
    EXPECT_EQ(rig.events.reports(), QStringList{"status Wait..."}); // the lost-line message is the window's
    EXPECT_TRUE(rig.link.linkIdle());
    rig.link.reportCommunicationFailure();                             // a command's own failure stays away too
    EXPECT_EQ(rig.events.reports(), QStringList{"status Wait..."});
}

TEST(LineLost, nextExchangeSendsNothingUntilThePortIsOpenAgain)
{
    DriveRig rig;
    rig.port.vanish();
    EXPECT_EQ(rig.link.read(reg::PeakCurrent).verdict, ReplyVerdict::LineLost);
    EXPECT_TRUE(rig.drive.frames().isEmpty());

    rig.connect();
    EXPECT_FALSE(rig.link.lineIsLost());
    EXPECT_TRUE(rig.link.read(reg::PeakCurrent));
}
