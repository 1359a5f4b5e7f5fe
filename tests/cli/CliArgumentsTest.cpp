#include "cli/CliArguments.h"

#include "link/Registers.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

using namespace cli;
namespace reg = drivelink::reg;

struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* error;  // empty: accepted
};

const UsageCase kUsageCases[] = {
    {"nothing", {}, "no subcommand given"},
    {"unknown subcommand", {"--simulate", "flash"}, "unknown subcommand \"flash\""},
    {"unknown option", {"--simulate", "read", "--fast", "31"}, "unknown option --fast"},
    {"port without value", {"read", "31", "--port"}, "--port needs a port"},
    {"no port", {"read", "31"}, "read needs --port PORT or --simulate"},
    {"port and simulate", {"--simulate", "--port", "COM1", "store"}, "--port and --simulate exclude each other"},
    {"read without register", {"--simulate", "read"}, "usage: axivane-cli read REG..."},
    {"backup two files", {"--simulate", "backup", "a", "b"}, "usage: axivane-cli backup FILE"},
    {"dry run outside restore", {"--simulate", "diff", "a", "--dry-run"}, "--dry-run belongs to restore"},
    {"dry run and store", {"--simulate", "restore", "a", "--dry-run", "--store"}, "--dry-run writes nothing"},
    {"reset unconfirmed", {"--simulate", "reset"}, "reset overwrites every setting with the factory values"},
    {"yes outside reset", {"--simulate", "store", "--yes"}, "--yes belongs to reset"},
    {"reset confirmed", {"--simulate", "reset", "--yes"}, ""},
    {"ports needs no drive", {"ports"}, ""},
    {"restore with store", {"--port", "COM3", "restore", "a.json", "--store", "--json"}, ""},
    {"negative operand", {"--simulate", "write", "-1"}, ""},
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AcceptsOrNamesTheFault)
{
    const ParsedArguments parsed = parseArguments(GetParam().arguments);
    const QString expected = QString::fromUtf8(GetParam().error);
    if (expected.isEmpty()) {
        EXPECT_TRUE(parsed.arguments) << parsed.error.toStdString();
    } else {
        EXPECT_FALSE(parsed.arguments);
        EXPECT_TRUE(parsed.error.startsWith(expected)) << parsed.error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(CliArguments, UsageTest, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return testing_support::caseName(info.param.name); });

TEST(CliArguments, HelpForTheToolAndEachSubcommand)
{
    EXPECT_TRUE(parseArguments({"--help"}).helpText.contains("Exit codes: 0 success"));
    const ParsedArguments restore = parseArguments({"restore", "--help"});
    EXPECT_TRUE(restore.helpText.contains("restore FILE [--dry-run] [--store]"));
}

struct AssignmentCase {
    const char* text;
    int reg;    // -1: refused
    int value;
    const char* error;
};

const AssignmentCase kAssignments[] = {
    {"31=3072", reg::PeakCurrent, 3072, ""},
    {"peakcurrent=102", reg::PeakCurrent, 102, ""},
    {"Idle time=2000", reg::IdleTime, 2000, ""},
    {"PeakCurrent=9000", -1, 0, "PeakCurrent: 9000 is outside 102 to 8397"},
    {"PeakCurrent=-5", -1, 0, "PeakCurrent: -5 is outside 102 to 8397"},
    {"MircoStep=two", -1, 0, "MircoStep: \"two\" is not a whole number"},
    {"Nothing=1", -1, 0, "\"Nothing\" is not a register that can be written"},
    {"5=1", -1, 0, "\"5\" is not a register that can be written"},
    {"31", -1, 0, "\"31\" is not REG=VALUE"},
    // The drive takes 0.2 to 20 ohm; fuzz_cli_arguments found 74=0 let through.
    {"Resistance=2048", reg::Resistance, 2048, ""},
    {"74=0", -1, 0, "Resistance: 0 is outside 205 to 20480"},
    {"Resistance=20481", -1, 0, "Resistance: 20481 is outside 205 to 20480"},
};

class AssignmentTest : public testing::TestWithParam<AssignmentCase> {};

TEST_P(AssignmentTest, RefusesOutOfRangeBeforeTheWire)
{
    QString error;
    const auto assignment = parseAssignment(QString::fromUtf8(GetParam().text), &error);
    if (GetParam().reg < 0) {
        EXPECT_FALSE(assignment);
        EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
    } else {
        ASSERT_TRUE(assignment) << error.toStdString();
        EXPECT_EQ(assignment->reg, GetParam().reg);
        EXPECT_EQ(assignment->value, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(CliArguments, AssignmentTest, testing::ValuesIn(kAssignments),
                         [](const auto& info) { return testing_support::caseName(info.param.text); });

TEST(CliArguments, ReadsByNumberOrName)
{
    QString error;
    EXPECT_EQ(resolveRegister("PeakCurrent", false, &error), std::optional<quint16>(reg::PeakCurrent));
    EXPECT_EQ(resolveRegister("255", false, &error), std::optional<quint16>(reg::PulseInputModeChoice));
    EXPECT_FALSE(resolveRegister("Resistance", false, &error));  // write-only
}

} // namespace
