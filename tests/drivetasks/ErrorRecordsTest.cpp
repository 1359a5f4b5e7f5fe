#include "drivetasks/ErrorRecords.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    quint16 value;
    const char* decoded;
};

// Every set bit is named, those without a name by their value: a record is
// "no error" only when it is 0.
TEST(ErrorRecords, EveryBitIsNamed)
{
    const DecodeCase cases[] = {
        {0x0000, "no error"},
        {0x0011, "Over Current, Stall"},
        {0x0020, "unknown bit 0x0020"},
        {0x002A, "Over Voltage, Phase Error, unknown bit 0x0020"},
        {0x0080, "unknown bit 0x0080"},
        {0x0100, "unknown bit 0x0100"},
        {0x8044, "Under Voltage, Tracking Error, unknown bit 0x8000"},
    };
    for (const DecodeCase& c : cases) {
        drivetasks::ErrorRecords records;
        records.values[3] = c.value;
        EXPECT_EQ(records.decoded(3).toStdString(), c.decoded) << c.value;
    }
}

// The saved log (text and CSV) says what the window's line says.
TEST(ErrorRecords, TheSavedLogNamesUnknownBits)
{
    drivetasks::ErrorLogFile log;
    log.records.values[0] = 0x0020;
    EXPECT_TRUE(drivetasks::errorLogText(log).contains("\n 0  0x0020  unknown bit 0x0020\n"));
    EXPECT_TRUE(drivetasks::errorLogCsv(log).contains(",0,16,0x0020,unknown bit 0x0020\n"));
}

} // namespace
