/*
 * Runs the drive link against the simulated drive in DriveRig and checks what reaches the wire and
 * what comes back: CRCs, rounding to a register value, pacing, per-poll reply checks, refusals,
 * late-drive advice, the retry wrappers and the command lease. Most tests make one attempt by hand
 * through attempt() or a whole exchange through read, write or run. They then compare the frames
 * the drive recorded, the clock's list of waits, the link's error count and the events the rig
 * captured. Fault switches in drive.faults() take effect only on exchanges made after they are
 * set.
 */
#include "support/DriveFixture.h"
#include "support/CaseName.h"

#include "link/Crc16Modbus.h"
#include "link/Frames.h"
#include "link/Pacing.h"
#include "drive/Registers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::caseName;

using namespace testing_support;
namespace reg = drivelink::reg;

namespace {

// Spaces are removed before decoding, so frames can be written byte by byte as they appear on a
// line monitor.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// One attempt as every window makes it: request, the usual pause, reply.
drivelink::ExchangeResult attempt(DriveRig& rig, quint8 function, quint16 reg, quint16 value)
{
    // No retry happens here, so each test sees the result and error count of a single attempt.
    rig.link.sendRequest(1, function, reg, value);
    // The pause depends on the request just sent, so it must be read after sendRequest.
    rig.link.waitMs(rig.link.interFrameDelayMs());
    return rig.link.receiveReply(1, function);
}

} // namespace

// The expected pair is in wire order: the first member is the byte sent right after the data, as
// the request tables below show with "84 0A" ending the first frame.
TEST(Crc16Modbus, knownFrames)
{
    EXPECT_EQ(drivelink::crc16Modbus(hex("010300000001")), (drivelink::Crc16{0x84, 0x0A}));
    EXPECT_EQ(drivelink::crc16Modbus(hex("0106000C0001")), (drivelink::Crc16{0x88, 0x09}));
    EXPECT_EQ(drivelink::crc16Modbus(hex("0103000500C8")), (drivelink::Crc16{0x54, 0x5D}));
}

struct RoundingCase {
    const char* name;
    double value;
    std::optional<quint16> sent;
};

class RegisterValueRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RegisterValueRounding, halvesGoToTheEvenNeighbourAndNothingOutsideSixteenBits)
{
    EXPECT_EQ(drivelink::frames::toRegisterValue(GetParam().value), GetParam().sent);
}

// The lambda turns each case's text into a legal gtest name for the generated test.
INSTANTIATE_TEST_SUITE_P(Table, RegisterValueRounding,
                         ::testing::Values(RoundingCase{"2.1 A in drive units", 2.1 * 1024, 2150}, RoundingCase{"2150.4", 2150.4, 2150},
                                           RoundingCase{"0.5", 0.5, 0}, RoundingCase{"1.5", 1.5, 2},
                                           RoundingCase{"2.5", 2.5, 2}, RoundingCase{"65535", 65535, 65535},
                                           RoundingCase{"65535.4", 65535.4, 65535},
                                           RoundingCase{"65535.5", 65535.5, std::nullopt},
                                           RoundingCase{"-0.4", -0.4, 0}, RoundingCase{"-1", -1, std::nullopt},
                                           RoundingCase{"70000", 70000, std::nullopt},
                                           RoundingCase{"not a number", std::nan(""), std::nullopt}),
    [](const auto& info) { return caseName(info.param.name); });

TEST(Pacing, interFrameDelayFollowsTheLastRequest)
{
    // The leading baud number is divided by 1000 and truncated, so 38400 gives 38 and 9600 gives
    // 9. The framing fields after the comma play no part in these results.
    EXPECT_EQ(drivelink::kiloBaudFromSettings(QStringLiteral("38400,n,8,2")), 38);
    EXPECT_EQ(drivelink::kiloBaudFromSettings(QStringLiteral("9600,n,8,2")), 9);
    // In every row with a nonzero kilobaud, the expected value is 120 plus the length times ten
    // over the kilobaud, with the fraction dropped. For example, 406 × 10 / 38 is 106.8, which
    // gives 226.
    EXPECT_EQ(drivelink::interFrameDelayFor(0, 38), 120);
    EXPECT_EQ(drivelink::interFrameDelayFor(8, 38), 122);
    EXPECT_EQ(drivelink::interFrameDelayFor(26, 38), 126);
    EXPECT_EQ(drivelink::interFrameDelayFor(406, 38), 226);
    EXPECT_EQ(drivelink::interFrameDelayFor(8, 0), 200); // a malformed setting must not divide by zero
}

// The value travels as a double so a case can show rounding, as in 2150.4, which goes out as 08
// 66.
struct FrameCase {
    quint8 function;
    quint16 reg;
    double value;  // rounded to a register value on the way out
    const char* request;
    int expectedReplyLength;
    int replyBytes;
};

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

// expectedReplyLength is read after the attempt, so it shows the length set by this request.
TEST_P(RequestFrames, goOutByteForByteAndTheReplyIsAccepted)
{
    const FrameCase& c = GetParam();
    DriveRig rig;
    const auto result = attempt(rig, c.function, c.reg, *drivelink::frames::toRegisterValue(c.value));

    ASSERT_EQ(rig.drive.frames().size(), 1);
    EXPECT_EQ(rig.drive.frames().first().request, hex(c.request));
    // For the reads in the table, the expected length is one above the bytes received (8 against
    // 7, 406 against 405). For the write echo both are 8.
    EXPECT_EQ(rig.link.expectedReplyLength(), c.expectedReplyLength);
    EXPECT_EQ(result.reply.size(), c.replyBytes);
    EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::Good);
    EXPECT_EQ(rig.link.replyErrorCount(), 0);
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

// Reply sizes follow from the count: 5 bytes plus two per register, so 10 registers give 25 and
// 200 give 405. A write's echo is always 8.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestFrames,
    ::testing::Values(FrameCase{3, 0, 1, "01 03 00 00 00 01 84 0A", 8, 7},
                      FrameCase{6, 12, 1, "01 06 00 0C 00 01 88 09", 8, 8},
                      FrameCase{3, 16, 10, "01 03 00 10 00 0A C4 08", 26, 25},
                      FrameCase{3, 5, 200, "01 03 00 05 00 C8 54 5D", 406, 405},
                      FrameCase{6, 31, 2150.4, "01 06 00 1F 08 66 3F E6", 8, 8},
                      FrameCase{6, 0, 65535, "01 06 00 00 FF FF 88 7A", 8, 8}),
    [](const auto& info) { return caseName("Function", info.param.function, "Register", info.param.reg, "Value", info.param.value); });

// An 8-byte request leaves eight 1 ms waits on the clock and nothing else, because sendRequest
// does not pause for the reply.
TEST(SendRequest, eachByteIsFollowedByAOneMillisecondWait)
{
    DriveRig rig;
    rig.link.sendRequest(1, 3, 0, 1);
    EXPECT_EQ(rig.clock.waits(), QList<int>(8, 1));
}

TEST(SendRequest, valueOutsideSixteenBitsNeverReachesTheWire)
{
    DriveRig rig;
    for (double bad : {65536.0, -1.0, std::nan("")}) {
        // An empty optional reaches write directly. The exchange still spends its two attempts and
        // counts errors, but the drive records no frame.
        const auto result = rig.link.write(reg::StepTestCurrent, drivelink::frames::toRegisterValue(bad), 2);
        EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::Refused) << bad;
        EXPECT_EQ(result.attempts, 2) << bad;
        EXPECT_NE(rig.link.replyErrorCount(), 0) << bad;
    }
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

// The read first sets the expected length to 8. The unknown function 4 is reported as a host
// fault, leaves that length as it was, and is still sent, giving two frames.
TEST(SendRequest, unknownFunctionCodeIsReportedAndStillSent)
{
    DriveRig rig;
    rig.link.sendRequest(1, 3, 0, 1);
    rig.link.sendRequest(1, 4, 0, 1);
    EXPECT_EQ(rig.events.reports(), QStringList{"fault HostFunction"});
    EXPECT_EQ(rig.link.expectedReplyLength(), 8); // unchanged from the read before
    EXPECT_EQ(rig.drive.frames().size(), 2);
}

// 200 registers carry 400 data bytes, and the one-byte count field holds 400 − 256 = 144. The link
// must still decode all 200 values.
TEST(ReceiveReply, the200RegisterBlockWithByteCount144DecodesSigned)
{
    DriveRig rig;
    const quint16 raw[] = {0xFFFF, 0x8000, 0x7FFF, 0x0000};
    for (int i = 0; i < 4; ++i)
        rig.drive.setStepSample(i, qint16(raw[i]));
    const auto block = attempt(rig, 3, reg::StepResponseBuffer, reg::kStepSampleCount);

    ASSERT_TRUE(block.ok());
    // at(2) is the byte count, the third byte after address and function.
    EXPECT_EQ(quint8(block.reply.at(2)), 144);
    ASSERT_EQ(block.registers.size(), 200);
    EXPECT_EQ(block.signedRegisters().mid(0, 4), (QList<qint16>{-1, -32768, 32767, 0}));
    EXPECT_EQ(block.unsignedRegister(0), 65535);
    // 0x8000 is −32768 as a signed sample, and at 1024 drive units per ampere that is −32.0 A.
    EXPECT_FLOAT_EQ(drivelink::driveUnitsToAmps(block.signedRegister(1)), -32.0f);
}

// Without a reply the link polls 12 times with a 120 ms wait between polls (11 waits), counts each
// empty poll as an error and leaves reporting to the caller.
TEST(ReceiveReply, silentDriveCostsTwelvePollsAndElevenWaitsWithoutAMessage)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    rig.link.sendRequest(1, 3, 0, 1);
    // This drops the eight 1 ms byte waits, so only the waits made by receiveReply remain.
    rig.clock.clearWaits();
    const auto result = rig.link.receiveReply(1, 3);

    EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::Silent);
    EXPECT_EQ(rig.link.replyErrorCount(), 12);
    EXPECT_EQ(rig.port.polls(), 12);
    EXPECT_EQ(rig.clock.waits(), QList<int>(11, 120));
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

// Two polls come back empty and count as errors. The third finds the whole reply, which is kept in
// result.reply, but the verdict is Late and no registers are decoded.
TEST(ReceiveReply, replyCompleteOnlyAfterTwoWaitsCountsAsFailedAttemptButIsRead)
{
    DriveRig rig;
    rig.drive.setReg(reg::PeakCurrent, 3072);
    rig.drive.faults().replyAfterPolls = 2;
    const auto result = attempt(rig, 3, reg::PeakCurrent, 1);

    EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::Late);
    EXPECT_EQ(rig.link.replyErrorCount(), 2);
    // These bytes are the count 02 and the value 0C 00, which is 3072, the value set on the drive.
    EXPECT_EQ(result.reply.mid(2, 3), hex("02 0C 00"));
    EXPECT_TRUE(result.registers.isEmpty()); // a failed attempt carries no values
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

// faultyReplies = 1 makes only the first reply late, so read repeats the request once and succeeds
// on the second frame.
TEST(ReceiveReply, aLateReplyMakesTheExchangeAskAgain)
{
    DriveRig rig;
    rig.drive.faults().replyAfterPolls = 2;
    rig.drive.faults().faultyReplies = 1;
    EXPECT_TRUE(rig.link.read(reg::PeakCurrent));
    EXPECT_EQ(rig.drive.frames().size(), 2);
}

// One extra byte after a whole reply is caught at the first poll. The 8 bytes seen are logged as
// they came, and nothing is kept as the reply.
TEST(ReceiveReply, strayByteAfterTheReplyFailsAtTheFirstPollAndReadsNothing)
{
    DriveRig rig;
    rig.drive.faults().strayBytes = 1;
    rig.drive.setReg(reg::MircoStep, 16);
    const auto result = attempt(rig, 3, reg::MircoStep, 1);

    EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::TooLong);
    EXPECT_EQ(rig.link.replyErrorCount(), 1);
    EXPECT_EQ(rig.port.polls(), 1);
    EXPECT_TRUE(result.reply.isEmpty());
    EXPECT_EQ(rig.events.all().last(), QStringLiteral("TooLong 8")) << "shown as it came, not read as the reply";
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

// A whole reply that fails its check costs one error and is reported only
// where the drive tool raised a box: a bad CRC, another address or function
// (whose CRC is then not compared).
struct ReplyFaultCase {
    // The test suffix and the name in failure output.
    const char* name;
    // A non-capturing lambda per case, converted to this function pointer, sets the drive's fault
    // switches before the attempt.
    void (*setFaults)(sim::Faults&);
    quint8 function;
    drivelink::ReplyVerdict verdict;
    // Tested through *report, so an empty string means no report is expected.
    const char* report;  // empty: none
};

class ReplyFaults : public ::testing::TestWithParam<ReplyFaultCase> {};

TEST_P(ReplyFaults, costOneErrorAndAreReportedOnlyWhereTheyShowABox)
{
    const ReplyFaultCase& c = GetParam();
    DriveRig rig;
    rig.drive.setReg(reg::MircoStep, 16);
    c.setFaults(rig.drive.faults());
    // A write sends the value 8, and a read asks for one register.
    const auto result = attempt(rig, c.function, reg::MircoStep, c.function == 6 ? 8 : 1);

    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_TRUE(result.registers.isEmpty());
    EXPECT_EQ(rig.link.replyErrorCount(), 1);
    // Registers stay empty for every fault verdict, and the error count is exactly one per
    // attempt.
    EXPECT_EQ(rig.events.reports(), *c.report ? QStringList{c.report} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyFaults,
    ::testing::Values(
        ReplyFaultCase{"WrongByteCount", [](sim::Faults& f) { f.wrongByteCount = true; }, 3,
                       drivelink::ReplyVerdict::WrongByteCount, ""},
        ReplyFaultCase{"BadCrc", [](sim::Faults& f) { f.corruptCrc = true; }, 3, drivelink::ReplyVerdict::BadCrc,
                       "fault Crc"},
        ReplyFaultCase{"WrongEcho", [](sim::Faults& f) { f.wrongEcho = true; }, 6, drivelink::ReplyVerdict::WrongEcho,
                       ""},
        ReplyFaultCase{"WrongAddressRead",
                       [](sim::Faults& f) {
                           // The CRC is corrupted too, and the WrongAddress verdict shows that an
                           // address mismatch is decided without the CRC being compared.
                           f.wrongAddress = true;
                           f.corruptCrc = true;
                       },
                       3, drivelink::ReplyVerdict::WrongAddress, "fault AddressOrFunction"},
        ReplyFaultCase{"WrongAddressWrite",
                       [](sim::Faults& f) {
                           f.wrongAddress = true;
                           f.corruptCrc = true;
                       },
                       6, drivelink::ReplyVerdict::WrongAddress, "fault AddressOrFunction"},
        ReplyFaultCase{"WrongFunction", [](sim::Faults& f) { f.wrongFunction = true; }, 3,
                       drivelink::ReplyVerdict::WrongFunction, "fault AddressOrFunction"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal is an answer: taken at the poll that first sees its 5 bytes,
// paced as any reply, and not asked again unless the drive said to ask later
// (5 acknowledge, 6 busy). Nothing is changed and no box is raised by the link.
struct RefusalCase {
    // The test suffix.
    const char* name;
    quint8 function;
    quint8 code;
    // Extra empty polls before the 5-byte refusal arrives. Each one adds one error and one 120 ms
    // wait.
    int hiddenPolls;  // polls that see nothing yet
    int attempts;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, areTakenOnTheSamePollsAndRepeatedOnlyWhenTheDriveSaysLater)
{
    const RefusalCase& c = GetParam();
    DriveRig rig;
    rig.drive.faults().refuseRegister = reg::PeakCurrent;
    rig.drive.faults().refuseCode = c.code;
    rig.drive.faults().replyAfterPolls = c.hiddenPolls;
    const quint16 before = rig.drive.reg(reg::PeakCurrent);
    // Refusal paths for read and write. The write uses the default attempt count, just as read
    // does.
    const auto result = c.function == reg::kReadHolding ? rig.link.read(reg::PeakCurrent)
                                                        : rig.link.write(reg::PeakCurrent, 3072);

    EXPECT_EQ(result.verdict, drivelink::ReplyVerdict::DriveRefused);
    EXPECT_EQ(result.exceptionCode, c.code);
    EXPECT_EQ(result.attempts, c.attempts);
    // Each attempt counts its hidden polls plus the refusal itself. With hiddenPolls 2, that is 3.
    EXPECT_EQ(result.replyErrorCount, c.hiddenPolls + 1);
    EXPECT_EQ(rig.drive.frames().size(), c.attempts);
    // Each attempt: the pause before the reply, a wait per hidden poll, the wait after reading it.
    EXPECT_EQ(rig.clock.waitsOf(120), c.attempts * (2 + c.hiddenPolls));
    // For example, "seenOnlyAtTheThirdPoll" expects 1 × (2 + 2) = 4 waits of 120 ms, and
    // "acknowledgeAsksAgain" expects 12 × 2 = 24.
    EXPECT_EQ(rig.drive.reg(reg::PeakCurrent), before);
    EXPECT_EQ(rig.link.lastFailureCause().exceptionCode, c.code);
    EXPECT_EQ(rig.events.all().last(), QStringLiteral("DriveRefused 5"));
    EXPECT_TRUE(rig.events.reports().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"readIllegalAddress", 3, 2, 0, 1}, RefusalCase{"writeIllegalValue", 6, 3, 0, 1},
                      RefusalCase{"deviceFailure", 3, 4, 0, 1}, RefusalCase{"seenOnlyAtTheThirdPoll", 3, 2, 2, 1},
                      RefusalCase{"acknowledgeAsksAgain", 3, 5, 0, 12}, RefusalCase{"busyAsksAgain", 6, 6, 0, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal sets lastFailureCause, and the next good read must clear it.
TEST(Refusals, aGoodExchangeAfterOneForgetsIt)
{
    DriveRig rig;
    rig.drive.faults().refuseRegister = reg::PeakCurrent;
    ASSERT_FALSE(rig.link.read(reg::PeakCurrent));
    ASSERT_TRUE(rig.link.read(reg::MircoStep));
    EXPECT_FALSE(rig.link.lastFailureCause().any());
}

// A drive 400 ms late: looks at 121, 241, 361 and 481 ms after the request's
// last byte in virtual time, the reply whole only at the last of them.
TEST(LateDrive, theFailureSaysHowLateAndWhichReplyWaitServes)
{
    // With the default reply wait, all twelve attempts see the reply only after it is late, so the
    // exchange fails as Late.
    DriveRig rig;
    rig.drive.faults().replyDelayMs = 400;
    const auto result = rig.link.read(reg::PeakCurrent);

    ASSERT_EQ(result.verdict, drivelink::ReplyVerdict::Late);
    EXPECT_EQ(result.attempts, 12);
    ASSERT_TRUE(rig.link.lastFailureCause().late);
    // The advice gives the lateness as 400 ms and a reply wait of 600 ms. The flag is false here
    // because that wait stays within the 5000 ms limit.
    EXPECT_EQ(*rig.link.lastFailureCause().late, (drivelink::LateReply{400, 600, false}));

    // A designated initializer changes only the reply wait. The attempts keep their default.
    rig.link.setLineSettings({.replyWaitMs = 600});
    EXPECT_TRUE(rig.link.read(reg::PeakCurrent)) << "the advice serves";
}

TEST(LateDrive, lookTimesGiveTheLatenessAndTheWait)
{
    struct Case {
        qint64 lastIncomplete, whole;
        std::optional<drivelink::LateReply> late;
    };
    // In each row the lateness is the last incomplete look rounded up to the next hundred (364 to
    // 400, 4800 to 4900), and the wait is 200 more. 4900 + 200 would pass 5000, so the wait is
    // held at 5000 and the flag is true. A last incomplete look of −1 means the reply was whole at
    // the first look, and no advice is given.
    const Case cases[] = {
        {-1, 122, std::nullopt},                  // whole at the first look
        {364, 485, drivelink::LateReply{400, 600, false}},
        {122, 243, drivelink::LateReply{200, 400, false}},
        {4800, 4921, drivelink::LateReply{4900, 5000, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drivelink::lateReplyFrom(c.lastIncomplete, c.whole), c.late) << c.whole;
}

// A line that stops answering after a good read uses all 12 polls as errors. No report is raised,
// because the caller reports it.
TEST(ReceiveReply, lineThatDropsMidRunFailsQuietly)
{
    DriveRig rig;
    EXPECT_TRUE(rig.link.read(reg::PeakCurrent));
    rig.drive.faults().dropLine = true;
    EXPECT_FALSE(rig.link.read(reg::PeakCurrent));
    EXPECT_EQ(rig.link.replyErrorCount(), 12);
    EXPECT_TRUE(rig.events.reports().isEmpty()); // the caller reports it
}

// Both wrappers give up after four frames. Each attempt reports "Wait...", one "failed" comes at
// the end, and the link is marked idle.
TEST(RetryWrappers, silentDriveGivesFourAttemptsOneFailureAndLinkIdle)
{
    for (bool reading : {true, false}) {
        DriveRig rig;
        rig.drive.faults().silent = true;
        // The two wrappers return different types, so each is converted to bool to share one
        // check.
        const bool ok = reading ? bool(rig.link.readRegistersWithRetry(1, reg::CurrentLoopProportionalGain, 1))
                                : bool(rig.link.writeRegisterWithRetry(1, reg::CurrentLoopProportionalGain, 500));

        EXPECT_FALSE(ok);
        EXPECT_EQ(rig.drive.frames().size(), 4);
        // Four frames mean four "Wait..." reports, one per attempt, then a single "failed".
        EXPECT_EQ(rig.events.reports(), QStringList(4, "status Wait...") + QStringList{"failed"});
        EXPECT_TRUE(rig.link.linkIdle());
    }
}

TEST(RetryWrappers, goodAttemptReportsReadyAfterOneMorePause)
{
    DriveRig rig;
    // The write reaches the drive's register, which is checked next.
    ASSERT_TRUE(rig.link.writeRegisterWithRetry(1, reg::CurrentLoopProportionalGain, 1234));
    EXPECT_EQ(rig.drive.reg(reg::CurrentLoopProportionalGain), 1234);
    EXPECT_EQ(rig.events.reports(), (QStringList{"status Wait...", "status Ready..."}));
    // 8 byte waits, the pause before the reply, the one after reading it, and one more.
    EXPECT_EQ(rig.clock.waitsOf(120), 3);
    // A success leaves the idle flag as it was, false in a new rig.
    EXPECT_FALSE(rig.link.linkIdle()); // the wrappers only ever set it true on giving up
}

// The lease held in the inner scope makes a second tryBeginCommand fail. Work queued with whenIdle
// does not run while the lease is held, nor when it is released. It runs only once the event loop
// is processed, and it then gets the lease itself.
TEST(CommandLease, secondCommandIsRefusedAndQueuedWorkRunsAfterTheFirstEnds)
{
    DriveRig rig;
    QStringList order;
    {
        // The lease ends when first goes out of scope at the closing brace.
        auto first = rig.link.tryBeginCommand();
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(rig.link.tryBeginCommand().has_value());
        // The callback takes a lease, so the order list shows whether the first lease was already
        // gone when it ran.
        rig.link.whenIdle([&] {
            auto queued = rig.link.tryBeginCommand();
            order << (queued ? QStringLiteral("queued ran with the lease") : QStringLiteral("queued ran too early"));
        });
        order << QStringLiteral("first ends");
    }
    // The queued callback runs here, not when first is destroyed, which is why "first ends" comes
    // first.
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first ends"), QStringLiteral("queued ran with the lease")}));
    // The callback's own lease ended when the lambda returned, so no command is left running.
    EXPECT_FALSE(rig.link.commandRunning());
}

TEST(CommandLease, whenIdleRunsAtOnceWhenNothingRuns)
{
    DriveRig rig;
    bool ran = false;
    rig.link.whenIdle([&] { ran = true; });
    // With nothing running, whenIdle calls the function before it returns, without the event loop.
    EXPECT_TRUE(ran);
}
