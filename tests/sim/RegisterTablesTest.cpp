// The simulated drive keeps its own table of the drive's registers, so that it
// checks the program rather than echoing it. This is where the two meet: the
// program's register map and the simulated drive's rows must tell the same
// story of every register, or one of them is wrong.

#include "drive/RegisterMap.h"
#include "drive/Registers.h"
#include "sim/DriveRegisters.h"

#include <gtest/gtest.h>

namespace {

namespace reg = drivelink::reg;
namespace drive = sim::registers;

// Every register the program writes alone is one the drive takes, and every
// value the program would write lies inside what the drive takes.
TEST(RegisterTables, EveryRegisterTheProgramWritesTheDriveTakesInRange)
{
    for (const reg::RegisterInfo& info : reg::kRegisterMap) {
        if (info.count != 1 || !info.writes())
            continue;
        const auto row = drive::row(info.first);
        ASSERT_TRUE(row) << info.name << " (register " << info.first << ") is not in the drive's table";
        EXPECT_GE(info.minimum, int(row->minimum)) << info.name;
        EXPECT_LE(info.maximum, int(row->maximum)) << info.name;
    }
}

// A register the program reads alone is one the drive answers for alone, and
// the other way round: a register both know is readable in both or in neither.
TEST(RegisterTables, TheSameRegistersReadAlone)
{
    for (const drive::Row& row : drive::kRows) {
        const reg::RegisterInfo* info = reg::entry(row.number);
        ASSERT_NE(info, nullptr) << "register " << row.number << " is not in the register map";
        EXPECT_EQ(info->reads(), row.readable) << info->name;
    }
}

// What Reset writes is what the drive leaves the factory with, and Reset
// leaves alone only the registers the drive has no factory value for.
TEST(RegisterTables, FactoryValuesAgree)
{
    for (const drive::Row& row : drive::kRows) {
        if (row.kind != drive::Kind::Setting)
            continue;
        const reg::RegisterInfo& info = *reg::entry(row.number);
        if (info.resetStep == 0) {
            EXPECT_FALSE(row.factoryValue) << info.name << " has a factory value Reset does not write";
            continue;
        }
        ASSERT_TRUE(row.factoryValue) << info.name;
        EXPECT_EQ(info.factoryValue, int(*row.factoryValue)) << info.name;
    }
}

// The configuration file keeps exactly the settings that read back.
TEST(RegisterTables, TheFileKeepsTheSettingsThatReadBack)
{
    for (const drive::Row& row : drive::kRows) {
        const bool keptInFile = row.kind == drive::Kind::Setting && row.readable;
        EXPECT_EQ(reg::entry(row.number)->backedUp, keptInFile) << reg::entry(row.number)->name;
    }
}

} // namespace
