// The traffic decoder as a table of frames and texts, and the register map it
// names registers from.
#include "link/Crc16Modbus.h"
#include "drive/RegisterMap.h"
#include "link/TrafficDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

using drivelink::ReplyVerdict;
namespace reg = drivelink::reg;
namespace traffic = drivelink::traffic;

namespace {

// Spaces are removed before decoding, so frames can be written byte by byte.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray framed(QByteArray frame)
{
    const auto crc = drivelink::crc16Modbus(frame);
    // The CRC is appended low byte first, in wire order.
    return frame.append(char(crc.low)).append(char(crc.high));
}
// Lets tables write framed("..."), while stepBlock passes in bytes it has built.
QByteArray framed(const char* text) { return framed(hex(text)); }

// The answer to the 200-register read: 0 A first, -3100 (-3.03 A) the
// furthest from zero, 3072 (3.00 A) last.
QByteArray stepBlock()
{
    QByteArray payload = hex("01 03 90");
    for (int i = 0; i < 200; ++i) {
        // The other samples are i × 10, at most 1980, so −3100 is the furthest from zero. At 1024
        // units per ampere it shows as −3.03 A, and 3072 shows as 3.00 A.
        const qint16 sample = i == 0 ? 0 : i == 50 ? -3100 : i == 199 ? 3072 : qint16(i * 10);
        // The sample goes through quint16 so a negative value is sent as its two's-complement
        // bytes, high byte first.
        payload.append(char(quint16(sample) >> 8)).append(char(quint16(sample) & 0xFF));
    }
    return framed(payload);
}

struct RequestCase {
    const char* name;
    QByteArray frame;
    const char* text;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
class RequestTexts : public ::testing::TestWithParam<RequestCase> {};

struct ReplyCase {
    const char* name;
    drivelink::Request request;
    QByteArray reply;
    ReplyVerdict verdict;
    const char* text;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
class ReplyTexts : public ::testing::TestWithParam<ReplyCase> {};

} // namespace

// An 8-byte request is named from the register map and its value is shown in the register's unit.
// A register not in the map falls back to its number, a foreign function to plain numbers, and any
// other length is called not a request.
TEST_P(RequestTexts, nameTheFunctionTheRegisterAndTheValueInItsUnit)
{
    EXPECT_EQ(traffic::describeRequest(GetParam().frame).toStdString(), GetParam().text);
}

// 2150.4 was rounded once, to 2150, before framing, so the frame carries 08 66 and the text shows
// 2.10 A.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestTexts,
    ::testing::Values(
        RequestCase{"readOne", framed("01 03 00 1F 00 01"), "read PeakCurrent (31), count 1"},
        RequestCase{"writeAmperes", framed("01 06 00 1F 0C 00"), "write PeakCurrent (31) = 3072 (3.00 A)"},
        RequestCase{"writeFactoryCurrentRoundedOnce", framed("01 06 00 1F 08 66"),
                    "write PeakCurrent (31) = 2150 (2.10 A)"},
        RequestCase{"writeMilliseconds", framed("01 06 00 4F 07 D0"), "write Idle time (79) = 2000 ms"},
        RequestCase{"writePlainInteger", framed("01 06 00 20 00 10"), "write MircoStep (32) = 16"},
        // Register 16 and 22 mean one thing read and another written.
        RequestCase{"register16ReadIsTheRecords", framed("01 03 00 10 00 0A"), "read Error Records (16), count 10"},
        RequestCase{"register16WrittenClearsThem", framed("01 06 00 10 00 01"), "write Clear Errors Command (16) = 1"},
        RequestCase{"register22WrittenIsTestSpeed", framed("01 06 00 16 03 E8"),
                    "write Test Speed (22) = 1000 (10.00 rev/s)"},
        RequestCase{"stepBlockRead", framed("01 03 00 05 00 C8"), "read Step Response Buffer (5), count 200"},
        RequestCase{"registerNotInTheMap", framed("01 06 00 28 00 05"), "write register 40 = 5"},
        RequestCase{"foreignFunction", framed("01 10 00 1F 00 01"), "function 16, register 31, 1"},
        RequestCase{"notEightBytes", hex("01 03 00 1F 00"), "5 bytes, not a request"}));

// A good or late reply is decoded from the map. A fault verdict gives its short name, and a
// refusal gives its code and meaning, or "unknown" past 11. When the verdict is Silent or TooLong
// but bytes did arrive, the text says what they were.
TEST_P(ReplyTexts, giveTheContentOfAGoodReplyAndTheFaultOfABadOne)
{
    const ReplyCase& c = GetParam();
    EXPECT_EQ(traffic::describeReply(c.request, c.reply, c.verdict).toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTexts,
    ::testing::Values(
        ReplyCase{"singleReadInAmperes", {1, 3, 31, 1}, framed("01 03 02 0C 00"), ReplyVerdict::Good,
                  "PeakCurrent (31) = 3072 (3.00 A)"},
        ReplyCase{"singleReadPlain", {1, 3, 0, 1}, framed("01 03 02 03 E8"), ReplyVerdict::Good,
                  "Current Loop Proportional Gain (0) = 1000"},
        ReplyCase{"lateReplyStillDecoded", {1, 3, 78, 1}, framed("01 03 02 00 32"), ReplyVerdict::Late,
                  "Idle Current (78) = 50 %"},
        ReplyCase{"writeEcho", {1, 6, 31, 3072}, framed("01 06 00 1F 0C 00"), ReplyVerdict::Good,
                  "echo PeakCurrent (31) = 3072 (3.00 A)"},
        ReplyCase{"stepBlockSummarised", {1, 3, 5, 200}, stepBlock(), ReplyVerdict::Good,
                  "200 samples: first 0.00 A, peak -3.03 A, last 3.00 A"},
        ReplyCase{"errorRecordsInHex", {1, 3, 16, 10},
                  framed("01 03 14 00 01 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 01 48"),
                  ReplyVerdict::Good, "error records: 0001 0000 0010 0000 0000 0000 0000 0000 0000 0148"},
        ReplyCase{"badCrc", {1, 3, 31, 1}, hex("01 03 02 0C 00 00 00"), ReplyVerdict::BadCrc, "bad CRC"},
        ReplyCase{"wrongEcho", {1, 6, 31, 3072}, framed("01 06 00 1F 0C 01"), ReplyVerdict::WrongEcho,
                  "wrong echo"},
        ReplyCase{"silent", {1, 3, 31, 1}, {}, ReplyVerdict::Silent, "none within the wait"},
        ReplyCase{"lineLost", {1, 3, 31, 1}, {}, ReplyVerdict::LineLost, "line lost"},
        ReplyCase{"refusalByItsCode", {1, 3, 31, 1}, framed("01 83 02"), ReplyVerdict::DriveRefused,
                  "exception 2, illegal data address"},
        ReplyCase{"refusalOfAWrite", {1, 6, 31, 9000}, framed("01 86 06"), ReplyVerdict::DriveRefused,
                  "exception 6, busy"},
        ReplyCase{"refusalOfMemoryParity", {1, 3, 31, 1}, framed("01 83 08"), ReplyVerdict::DriveRefused,
                  "exception 8, memory parity error"},
        ReplyCase{"refusalOfAGatewayPath", {1, 3, 31, 1}, framed("01 83 0A"), ReplyVerdict::DriveRefused,
                  "exception 10, gateway path unavailable"},
        ReplyCase{"refusalOfAGatewayTarget", {1, 3, 31, 1}, framed("01 83 0B"), ReplyVerdict::DriveRefused,
                  "exception 11, gateway target failed to respond"},
        ReplyCase{"refusalWithAnUnknownCode", {1, 3, 31, 1}, framed("01 83 0C"), ReplyVerdict::DriveRefused,
                  "exception 12, unknown"},
        // What came instead of a whole reply is named, not called silence.
        ReplyCase{"partOfAReply", {1, 3, 31, 1}, hex("01 03 02 0C 00 B8"), ReplyVerdict::Silent,
                  "none within the wait: 6 bytes, not a whole reply"},
        ReplyCase{"aRefusalFromAnotherSlave", {1, 3, 31, 1}, framed("02 83 02"), ReplyVerdict::Silent,
                  "none within the wait: a refusal from slave 2"},
        ReplyCase{"aRefusalWithABadCrc", {1, 3, 31, 1}, hex("01 83 02 00 00"), ReplyVerdict::Silent,
                  "none within the wait: a refusal with a bad CRC"},
        ReplyCase{"aRefusalOfAnotherFunction", {1, 3, 31, 1}, framed("01 86 02"), ReplyVerdict::Silent,
                  "none within the wait: a refusal of function 6"},
        ReplyCase{"aReplyFromAnotherSlaveAndMore", {1, 3, 31, 1}, framed("02 03 02 0C 00") + hex("00"),
                  ReplyVerdict::TooLong, "too long: a reply from slave 2"}));

// Only the monitor's word for DriveRefused is fixed here.
TEST(TrafficDecoder, theMonitorCallsARefusalRefused)
{
    EXPECT_EQ(traffic::verdictText(ReplyVerdict::DriveRefused).toStdString(), "refused");
}

TEST(TrafficDecoder, hexBytesAreUpperCaseAndSpaced)
{
    // Lower-case input comes out upper case, one space between bytes, with no space before or
    // after.
    EXPECT_EQ(traffic::hexBytes(hex("01 06 00 1f 0c 00")).toStdString(), "01 06 00 1F 0C 00");
    EXPECT_TRUE(traffic::hexBytes({}).isEmpty());
}

// Late is a failure too, even though its reply still decodes (see lateReplyStillDecoded).
TEST(TrafficDecoder, onlyAGoodReplyIsNoFailure)
{
    EXPECT_FALSE(traffic::isFailure(ReplyVerdict::Good));
    for (ReplyVerdict verdict : {ReplyVerdict::Late, ReplyVerdict::BadCrc, ReplyVerdict::Silent,
                                 ReplyVerdict::WrongEcho, ReplyVerdict::LineLost, ReplyVerdict::DriveRefused})
        EXPECT_TRUE(traffic::isFailure(verdict)) << drivelink::verdictName(verdict);
}

// --- the register map --------------------------------------------------------

TEST(RegisterMap, everyFactoryValueIsWritableAndInsideItsRange)
{
    // The values are rounded with lround before the range check. ASSERT_NE stops the loop at the
    // first factory register that has no write entry.
    for (const reg::FactoryValue& factory : reg::kFactoryResetOrder) {
        const reg::RegisterInfo* info = reg::registerInfo(factory.reg, reg::kWriteSingle);
        ASSERT_NE(info, nullptr) << factory.reg;
        // A .5 fraction rounds away from zero here, unlike the link's rounding to even, so a range
        // check on exact halves could differ from the value the link sends.
        const int sent = int(std::lround(factory.value));
        EXPECT_GE(sent, info->minimum) << info->name;
        EXPECT_LE(sent, info->maximum) << info->name;
    }
}

// Blocks may span single registers; two single entries for one register and
// function would make the name a matter of table order.
TEST(RegisterMap, noTwoSingleEntriesForOneRegisterAndFunction)
{
    // All registers 0 to 255 are checked for both functions, and only entries with a count of 1
    // count. The bool sum adds 1 for each entry that covers r and allows the function.
    for (quint8 function : {reg::kReadHolding, reg::kWriteSingle}) {
        for (int r = 0; r <= 255; ++r) {
            int covering = 0;
            for (const reg::RegisterInfo& info : reg::registerMap())
                covering += info.count == 1 && info.covers(quint16(r))
                    && (function == reg::kReadHolding ? info.reads() : info.writes());
            EXPECT_LE(covering, 1) << "register " << r << " function " << int(function);
        }
    }
}

TEST(RegisterMap, lookupPrefersARegisterOfItsOwnAndHonoursTheFunction)
{
    // One past the last step sample has no entry for either function.
    EXPECT_EQ(reg::registerInfo(reg::kStepResponseLast + 1, reg::kWriteSingle), nullptr);
    EXPECT_STREQ(reg::registerInfo(reg::Resistance, reg::kWriteSingle)->name, "Resistance");
    // The step buffer is read-only, so writing one of its registers has no entry, while reading
    // its last register falls inside the block.
    EXPECT_EQ(reg::registerInfo(reg::StepResponseBuffer + 10, reg::kWriteSingle), nullptr);
    EXPECT_STREQ(reg::registerInfo(reg::kStepResponseLast, reg::kReadHolding)->name, "Step Response Buffer");
    EXPECT_STREQ(reg::registerInfo(reg::PeakCurrent, reg::kReadHolding)->name, "PeakCurrent");
    // Register 22 read falls in the 10-register error-record block that starts at 16. Written, it
    // is Test Speed (see register22WrittenIsTestSpeed).
    EXPECT_STREQ(reg::registerInfo(reg::TestSpeed, reg::kReadHolding)->name, "Error Records");
    EXPECT_EQ(reg::registerInfo(reg::kStepResponseLast + 1, reg::kReadHolding), nullptr);
}

TEST(RegisterMap, signedSamplesKeepTheirSign)
{
    const reg::RegisterInfo& samples = *reg::registerInfo(reg::StepResponseBuffer, reg::kReadHolding);
    // Samples are signed, so 0x8000 is −32768, which gives −32.00 A.
    EXPECT_EQ(reg::valueText(samples, 0x8000).toStdString(), "-32.00 A");
    const reg::RegisterInfo& current = *reg::registerInfo(reg::PeakCurrent, reg::kReadHolding);
    // PeakCurrent is unsigned, so 0xFFFF is 65535/1024 = 63.999, which shows as 64.00 A.
    EXPECT_EQ(reg::valueText(current, 0xFFFF).toStdString(), "64.00 A");
}

// The one text of a value, as every window, file and tool shows it.
TEST(RegisterMap, aValueReadsTheSameEverywhere)
{
    // text is the value in its unit, and withNumber is the raw number followed by that text.
    struct Case {
        quint16 reg;
        quint16 raw;
        const char* text;
        const char* withNumber;
    };
    // When the text would only repeat the raw number with a unit (0 ms, 2000 ms), withNumber is
    // that text alone. A register without a unit gives empty text and the bare number. 0x0105 is
    // written as 261 in decimal.
    for (const Case& c : {
             Case{reg::PeakCurrent, 3072, "3.00 A", "3072 (3.00 A)"},
             Case{reg::FilterTime, 500, "0.5 ms", "500 (0.5 ms)"},
             Case{reg::FilterTime, 0, "0 ms", "0 ms"},
             Case{reg::FilterTime, 6400, "6.4 ms", "6400 (6.4 ms)"},
             Case{reg::IdleTime, 2000, "2000 ms", "2000 ms"},
             Case{reg::MircoStep, 16, "", "16"},
             Case{reg::PulseInputModeChoice, 0, "PUL/DIR, rising edge, direction low",
                  "0 (PUL/DIR, rising edge, direction low)"},
             Case{reg::PulseInputModeChoice, 0x0105, "CW/CCW, rising edge, direction high",
                  "261 (CW/CCW, rising edge, direction high)"},
             Case{reg::PulseInputModeChoice, 2, "PUL/DIR, falling edge, direction low",
                  "2 (PUL/DIR, falling edge, direction low)"},
         }) {
        EXPECT_EQ(reg::valueText(c.reg, c.raw).toStdString(), c.text) << c.reg;
        EXPECT_EQ(reg::numberWithText(c.reg, c.raw).toStdString(), c.withNumber) << c.reg;
    }
}
