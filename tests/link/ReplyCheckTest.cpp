// The reply check as a table: request and bytes in, verdict, fault count and
// registers out. No port, no clock.
#include "link/Crc16Modbus.h"
#include "link/ReplyCheck.h"

#include <gtest/gtest.h>

using drivelink::ReplyVerdict;

namespace {

// Spaces are removed before decoding, so frames can be written byte by byte.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The bytes with their right CRC appended, low byte first.
QByteArray framed(const char* text)
{
    QByteArray frame = hex(text);
    const auto crc = drivelink::crc16Modbus(frame);
    // The low byte goes first, which puts the CRC in wire order.
    return frame.append(char(crc.low)).append(char(crc.high));
}

QByteArray withBadCrc(const char* text)
{
    QByteArray frame = framed(text);
    // XOR with 0x5A always changes the last byte (the CRC's high byte), so the CRC no longer
    // matches.
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);
    return frame;
}

// The 405-byte answer to the 200-register read: byte count 144, sample i = i.
QByteArray stepBlock()
{
    // Hex 90 is 144, the low byte of the 400 data bytes, as the drive sends it.
    QByteArray payload = hex("01 03 90");
    for (int i = 0; i < 200; ++i)
        payload.append(char(0)).append(char(i));
    const auto crc = drivelink::crc16Modbus(payload);
    return payload.append(char(crc.low)).append(char(crc.high));
}

struct CheckCase {
    const char* name;
    drivelink::Request request;
    QByteArray reply;
    ReplyVerdict verdict;
    int faults;
    QList<quint16> registers;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The fields follow the request frame: address, function, register, then count or value. kWrite
// matches the frame "01 06 00 0C 00 01".
const drivelink::Request kReadOne{1, 3, 31, 1};
const drivelink::Request kWrite{1, 6, 12, 1};

class ReplyCheckTable : public ::testing::TestWithParam<CheckCase> {};

} // namespace

TEST_P(ReplyCheckTable, givesTheVerdictTheFaultCountAndTheRegisters)
{
    const CheckCase& c = GetParam();
    const drivelink::ReplyCheck check = drivelink::checkReply(c.request, c.reply);
    // The names are compared as strings, so a mismatch prints readable verdicts.
    EXPECT_EQ(drivelink::verdictName(check.verdict), std::string(drivelink::verdictName(c.verdict)));
    EXPECT_EQ(check.faults, c.faults);
    EXPECT_EQ(check.registers, c.registers);
}

// Registers are decoded before the CRC, address and function are judged, so a bad CRC or a foreign
// address still returns {16}. A wrong byte count decodes nothing. When two checks fail, both count
// as faults but only one verdict is given: a bad CRC outranks a byte-count mismatch, and a wrong
// address outranks a wrong echo. A reply shorter than its frame, even an empty one, is Short.
// Bytes after a whole frame are ignored. A function outside read and write is never decoded,
// whatever count it asks for and even when the reply echoes it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyCheckTable,
    ::testing::Values(
        CheckCase{"goodRead", kReadOne, framed("01 03 02 08 66"), ReplyVerdict::Good, 0, {0x0866}},
        CheckCase{"goodWriteEcho", kWrite, framed("01 06 00 0C 00 01"), ReplyVerdict::Good, 0, {}},
        CheckCase{"signedBytesStayUnsigned", kReadOne, framed("01 03 02 FF FF"), ReplyVerdict::Good, 0, {0xFFFF}},
        CheckCase{"bytesBeyondTheFrameAreIgnored", kReadOne, framed("01 03 02 00 10") + hex("00"),
                  ReplyVerdict::Good, 0, {16}},
        CheckCase{"stepBlockWithByteCount144", {1, 3, 5, 200}, stepBlock(), ReplyVerdict::Good, 0,
                  [] { QList<quint16> r; for (int i = 0; i < 200; ++i) r.append(quint16(i)); return r; }()},
        // Decoded before the CRC is compared, as the drive tool always did.
        CheckCase{"badCrcAfterDecoding", kReadOne, withBadCrc("01 03 02 00 10"), ReplyVerdict::BadCrc, 1, {16}},
        CheckCase{"wrongAddress", kReadOne, framed("02 03 02 00 10"), ReplyVerdict::WrongAddress, 1, {16}},
        CheckCase{"wrongFunction", kReadOne, framed("01 04 02 00 10"), ReplyVerdict::WrongFunction, 1, {16}},
        CheckCase{"wrongAddressSkipsTheCrc", kReadOne, withBadCrc("02 03 02 00 10"), ReplyVerdict::WrongAddress,
                  1, {16}},
        CheckCase{"wrongByteCount", kReadOne, framed("01 03 04 00 10"), ReplyVerdict::WrongByteCount, 1, {}},
        CheckCase{"wrongByteCountAndCrcCountTwice", kReadOne, withBadCrc("01 03 04 00 10"), ReplyVerdict::BadCrc,
                  2, {}},
        CheckCase{"echoOfAnotherValue", kWrite, framed("01 06 00 0C 00 02"), ReplyVerdict::WrongEcho, 1, {}},
        CheckCase{"echoOfAnotherRegisterAndWrongAddress", kWrite, framed("02 06 00 0D 00 01"),
                  ReplyVerdict::WrongAddress, 2, {}},
        CheckCase{"shortRead", kReadOne, hex("01 03 02 00"), ReplyVerdict::Short, 1, {}},
        CheckCase{"shortWrite", kWrite, hex("01 06 00 0C 00 01 88"), ReplyVerdict::Short, 1, {}},
        CheckCase{"emptyReply", kReadOne, QByteArray(), ReplyVerdict::Short, 1, {}},
        // A fuzz finding: an unknown function asking for 59648 "registers" was
        // once decoded as a read, far past its 8-byte reply.
        CheckCase{"unknownFunctionIsNeverDecoded", {1, 0xFF, 0, 59648}, hex("60 00 00 e8 ff b9 f9 ff"),
                  ReplyVerdict::WrongFunction, 1, {}},
        CheckCase{"unknownFunctionEvenWhenEchoed", {1, 4, 0, 1}, framed("01 04 02 00 10"),
                  ReplyVerdict::WrongFunction, 1, {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });
