/*
 * Checks the command-line parser. parseArguments turns an argument list into either parsed
 * Arguments or an error text, and the table cases fix which lines are accepted and what each
 * refusal begins with. Further tests read back the parsed step-test, tune, report and line-setting
 * values and search the help text. parseAssignment and resolveRegister are checked as well: they
 * turn REG=VALUE and register names or numbers into register numbers, and refuse values outside a
 * register's range. No port or drive is involved; every case runs on the parser alone.
 */
#include "cli/CliArguments.h"

#include "drive/Registers.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

using namespace cli;
namespace reg = drivelink::reg;

// One command line and the start of the error it must produce. An empty error means the line must
// parse.
struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* error;  // empty: accepted
};

// Each expected error is a prefix matched with startsWith, so a case may give only the opening
// words (as "kp above 65535" does). Options may come before or after the subcommand, in the "--opt
// value" or "--opt=value" form, but an option that belongs to a subcommand is refused when it
// comes before that subcommand ("kp before step test"). An escape byte in an argument comes back
// in the error as the text \x1b, not as the raw byte. The step-test and tune limits sit just
// inside and just outside each bound.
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
    {"errors", {"--simulate", "errors"}, ""},
    {"errors with operand", {"--simulate", "errors", "5"}, "usage: axivane-cli errors"},
    {"clear errors", {"--port", "COM1", "clear-errors", "--json"}, ""},
    {"log traffic", {"--log-traffic", "t.log", "--simulate", "store"}, ""},
    {"COM12 is the last", {"--port", "COM12", "store"}, ""},
    {"COM13 has no device", {"--port", "COM13", "store"},
     "COM13 has no device: the port names are COM1 to COM12, or give a device path such as /dev/ttyUSB0"},
    {"com0 has no device", {"--port=com0", "store"}, "com0 has no device: the port names are COM1 to COM12"},
    {"a device path", {"--port", "/dev/ttyUSB0", "store"}, ""},
    {"quiet", {"--simulate", "--quiet", "backup", "a.json"}, ""},
    {"control characters escaped", {"--simulate", "fl\x1b[2Jash"}, "unknown subcommand \"fl\\x1b[2Jash\""},
    {"log traffic without file", {"--simulate", "store", "--log-traffic"}, "--log-traffic needs a value"},
    {"log traffic empty", {"--simulate", "store", "--log-traffic="}, "--log-traffic needs a file"},
    // The step test's limits are the Current Loop window's; anything outside
    // them is refused here, before a port is opened.
    {"step test", {"--simulate", "step-test", "--kp", "200", "--ki", "10", "--current", "0.5"}, ""},
    {"step test lowest", {"--simulate", "step-test", "--kp=1", "--ki=0", "--current=0"}, ""},
    {"step test highest", {"--simulate", "step-test", "--kp", "65535", "--ki", "65535", "--current", "5"}, ""},
    {"step test csv", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "--csv", "s.csv"}, ""},
    {"kp 0", {"--simulate", "step-test", "--kp", "0", "--ki", "10", "--current", "0.5"},
     "--kp needs a whole number from 1 to 65535, not \"0\""},
    {"kp above 65535", {"--simulate", "step-test", "--kp", "65536", "--ki", "10", "--current", "0.5"},
     "--kp needs a whole number from 1 to 65535"},
    {"kp fraction", {"--simulate", "step-test", "--kp", "1.5", "--ki", "10", "--current", "0.5"},
     "--kp needs a whole number from 1 to 65535, not \"1.5\""},
    {"ki negative", {"--simulate", "step-test", "--kp", "200", "--ki", "-1", "--current", "0.5"},
     "--ki needs a whole number from 0 to 65535, not \"-1\""},
    {"current above 5", {"--simulate", "step-test", "--kp", "200", "--ki", "10", "--current", "5.01"},
     "--current needs amperes from 0 to 5, not \"5.01\""},
    {"current negative", {"--simulate", "step-test", "--kp", "200", "--ki", "10", "--current=-0.1"},
     "--current needs amperes from 0 to 5"},
    {"current nan", {"--simulate", "step-test", "--kp", "200", "--ki", "10", "--current", "nan"},
     "--current needs amperes from 0 to 5"},
    {"current with unit", {"--simulate", "step-test", "--kp", "200", "--ki", "10", "--current", "0.5A"},
     "--current needs amperes from 0 to 5"},
    {"current missing", {"--simulate", "step-test", "--kp", "200", "--ki", "10"},
     "step-test needs --kp N, --ki N and --current A"},
    {"kp without value", {"--simulate", "step-test", "--ki", "10", "--current", "0.5", "--kp"}, "--kp needs a value"},
    {"kp before step test", {"--simulate", "--kp", "200", "step-test", "--ki", "10", "--current", "0.5"},
     "--kp belongs to step-test"},
    {"current outside step test", {"--simulate", "errors", "--current", "1"}, "--current belongs to step-test or tune"},
    {"csv empty", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "--csv="}, "--csv needs a file"},
    {"sample period 0", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "--sample-period-us", "0"},
     "--sample-period-us needs microseconds from 1 to 10000"},
    {"tune", {"--simulate", "tune", "--current", "0.5"}, ""},
    {"tune everything", {"--simulate", "tune", "--current=5", "--max-overshoot", "0", "--max-tests", "100", "--apply",
                         "--store", "--auto-start", "--sample-period-us", "25"}, ""},
    {"tune without current", {"--simulate", "tune", "--max-tests", "5"}, "tune needs --current A"},
    {"tune current 0", {"--simulate", "tune", "--current", "0"}, "--current needs amperes above 0 and at most 5"},
    {"tune overshoot above 50", {"--simulate", "tune", "--current", "1", "--max-overshoot", "50.5"},
     "--max-overshoot needs a percentage from 0 to 50"},
    {"tune 0 tests", {"--simulate", "tune", "--current", "1", "--max-tests", "0"}, "--max-tests needs a whole number from 1 to 100"},
    {"tune 101 tests", {"--simulate", "tune", "--current", "1", "--max-tests", "101"}, "--max-tests needs a whole number"},
    {"tune store without apply", {"--simulate", "tune", "--current", "1", "--store"}, "tune --store stores the recommendation, so it needs --apply"},
    {"apply outside tune", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "--apply"}, "--apply belongs to tune"},
    {"max tests outside tune", {"--simulate", "errors", "--max-tests", "3"}, "--max-tests belongs to tune"},
    {"above out current", {"--simulate", "tune", "--current", "4", "--above-out-current"}, ""},
    {"above out current outside step test and tune", {"--simulate", "errors", "--above-out-current"},
     "--above-out-current belongs to step-test and tune"},
    {"kp in tune", {"--simulate", "tune", "--current", "1", "--kp", "3"}, "--kp belongs to step-test"},
    {"step test operand", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "extra"},
     "usage: axivane-cli step-test"},
    {"save run empty", {"--simulate", "step-test", "--kp", "1", "--ki", "0", "--current", "1", "--save-run="},
     "--save-run needs a file"},
    {"save run outside step test", {"--simulate", "errors", "--save-run", "r.json"}, "--save-run belongs to step-test"},
    {"report", {"--port", "COM2", "report", "r.pdf", "--runs", "runs.json", "--site=Hall 2", "--technician", ""}, ""},
    {"report without file", {"--simulate", "report", "--site", "x"}, "usage: axivane-cli report FILE.pdf"},
    {"runs outside report", {"--simulate", "errors", "--runs", "r.json"}, "--runs belongs to report"},
    {"site before report", {"--simulate", "--site", "x", "report", "r.pdf"}, "--site belongs to report"},
    {"runs empty", {"--simulate", "report", "r.pdf", "--runs="}, "--runs needs a file"},
    // The report is a PDF, and its name says so.
    {"report text name", {"--simulate", "report", "x.txt"}, "report writes a PDF: the file name must end in .pdf, not \"x.txt\""},
    {"report without extension", {"--simulate", "report", "pdf"}, "report writes a PDF: the file name must end in .pdf"},
    {"report empty name", {"--simulate", "report", ""}, "report needs a file name ending in .pdf; the name given is empty"},
    {"report in capitals", {"--simulate", "report", "R.PDF"}, ""},
};

// Fixture for the usage table; each parameter is one UsageCase.
class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AcceptsOrNamesTheFault)
{
    // On acceptance parsed.arguments is set; on refusal it is empty and parsed.error holds the
    // reason.
    const ParsedArguments parsed = parseArguments(GetParam().arguments);
    const QString expected = QString::fromUtf8(GetParam().error);
    if (expected.isEmpty()) {
        // The parser's error is streamed, so an unexpected refusal shows why.
        EXPECT_TRUE(parsed.arguments) << parsed.error.toStdString();
    } else {
        EXPECT_FALSE(parsed.arguments);
        // Only the prefix is compared, so detail after it, such as the value quoted back, may
        // vary.
        EXPECT_TRUE(parsed.error.startsWith(expected)) << parsed.error.toStdString();
    }
}

// caseName is given each case's descriptive name to name the instance, so a failure is reported
// under that name rather than an index.
INSTANTIATE_TEST_SUITE_P(CliArguments, UsageTest, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return testing_support::caseName(info.param.name); });

TEST(CliArguments, HelpForTheToolAndEachSubcommand)
{
    // The exit-code list is part of the top-level help; 4 is the code diff returns on differences.
    EXPECT_TRUE(parseArguments({"--help"}).helpText.contains("Exit codes: 0 success"));
    EXPECT_TRUE(parseArguments({"--help"}).helpText.contains("4 diff found differences"));
    // A subcommand followed by --help gives that subcommand's own help, here restore's synopsis
    // with its options.
    const ParsedArguments restore = parseArguments({"restore", "--help"});
    EXPECT_TRUE(restore.helpText.contains("restore FILE [--dry-run] [--store]"));
}

TEST(CliArguments, StepTestTakesTheValuesAsGiven)
{
    // Both option forms are mixed in one line. The sample period keeps its fraction, 62.5 us,
    // while kp and ki become quint16 values and the current becomes a float.
    const ParsedArguments parsed = parseArguments(
        {"--simulate", "step-test", "--kp=200", "--ki", "0", "--current", "0.25", "--sample-period-us", "62.5", "--csv", "s.csv"});
    ASSERT_TRUE(parsed.arguments) << parsed.error.toStdString();
    const StepTestOptions& step = parsed.arguments->stepTest;
    EXPECT_EQ(step.kp, std::optional<quint16>(200));
    EXPECT_EQ(step.ki, std::optional<quint16>(0));
    // 0.25 is exact as a float, so the equality holds without a tolerance.
    EXPECT_EQ(step.testCurrentA, std::optional<float>(0.25f));
    EXPECT_EQ(step.samplePeriodUs, 62.5);
    EXPECT_EQ(step.csvPath, "s.csv");
}

TEST(CliArguments, ReportTakesItsDetailsAsGiven)
{
    // Values with spaces, commas and ampersands, in both option forms, come through unchanged.
    const ParsedArguments parsed = parseArguments({"--simulate", "report", "r.pdf", "--site", "Hall 2, line 4",
                                                   "--technician=J. Ruiz", "--runs", "runs.json", "--customer",
                                                   "Brandt & Sons", "--machine=Axis X", "--drive-serial", "KR-0042",
                                                   "--motor", "86HS"});
    ASSERT_TRUE(parsed.arguments) << parsed.error.toStdString();
    EXPECT_EQ(parsed.arguments->subcommand, Subcommand::Report);
    // The PDF name stays an operand; only the options fill the report fields.
    EXPECT_EQ(parsed.arguments->operands, QStringList{"r.pdf"});
    EXPECT_EQ(parsed.arguments->report.site, "Hall 2, line 4");
    EXPECT_EQ(parsed.arguments->report.technician, "J. Ruiz");
    EXPECT_EQ(parsed.arguments->report.runsPath, "runs.json");
    EXPECT_EQ(parsed.arguments->report.customer, "Brandt & Sons");
    EXPECT_EQ(parsed.arguments->report.machine, "Axis X");
    EXPECT_EQ(parsed.arguments->report.driveSerial, "KR-0042");
    EXPECT_EQ(parsed.arguments->report.motor, "86HS");
}

TEST(CliArguments, TuneTakesTheValuesAsGiven)
{
    const ParsedArguments parsed =
        parseArguments({"--simulate", "tune", "--current", "0.75", "--max-overshoot=2.5", "--max-tests", "7", "--apply"});
    ASSERT_TRUE(parsed.arguments) << parsed.error.toStdString();
    const TuneOptions& tune = parsed.arguments->tune;
    EXPECT_EQ(tune.testCurrentA, std::optional<float>(0.75f));
    // 2.5 is exact as a double, so plain equality holds.
    EXPECT_EQ(tune.maxOvershootPercent, 2.5);
    EXPECT_EQ(tune.maxTests, 7);
    EXPECT_TRUE(tune.apply);
    // --auto-start and --store were not given, so both stay false. store is a field of the
    // Arguments themselves, not of the tune options.
    EXPECT_FALSE(tune.autoStart);
    EXPECT_FALSE(parsed.arguments->store);
}

TEST(CliArguments, HelpNamesEveryNewSubcommand)
{
    const QString help = parseArguments({"--help"}).helpText;
    // Each synopsis is searched as a substring of the whole help text, so the order of the lines
    // and the text around them may change freely.
    for (const char* line : {"errors", "clear-errors", "step-test --kp N --ki N --current A [--csv FILE]", "--log-traffic FILE",
                             "report FILE.pdf [--runs RUNS.json] [--customer TEXT] [--machine TEXT] [--drive-serial TEXT]",
                             "tune --current A [--max-overshoot PCT] [--max-tests N] [--apply] [--store]"})
        EXPECT_TRUE(help.contains(QLatin1String(line))) << line;
    // step-test's own help goes beyond its synopsis and names the steady-state error among its
    // figures.
    EXPECT_TRUE(parseArguments({"step-test", "--help"}).helpText.contains("steady-state error"));
}

// One REG=VALUE text and what parseAssignment must make of it: a register number and a value, or a
// refusal with an exact error.
struct AssignmentCase {
    const char* text;
    int reg;    // -1: refused
    int value;
    // Compared whole with the error text, unlike the prefix match of the usage table.
    const char* error;
};

// Names resolve in any letter case and may contain spaces ("peakcurrent", "Idle time"); numbers
// resolve by register number. A refusal names the register by its own name, so "74=0" is reported
// as Resistance. For Resistance, 20480 is 20 x 1024, and 205 is the first whole count at or above
// 0.2 x 1024 = 204.8. "5" is a number that names no writable register, and "31" without = is not
// an assignment at all.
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
    // The error text comes back through the pointer; the result is empty on a refusal.
    const auto assignment = parseAssignment(QString::fromUtf8(GetParam().text), &error);
    if (GetParam().reg < 0) {
        EXPECT_FALSE(assignment);
        EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
    } else {
        // ASSERT ends the case before the empty result would be dereferenced.
        ASSERT_TRUE(assignment) << error.toStdString();
        EXPECT_EQ(assignment->reg, GetParam().reg);
        EXPECT_EQ(assignment->value, GetParam().value);
    }
}

// Instances are named from the assignment text itself.
INSTANTIATE_TEST_SUITE_P(CliArguments, AssignmentTest, testing::ValuesIn(kAssignments),
                         [](const auto& info) { return testing_support::caseName(info.param.text); });

TEST(CliArguments, ReadsByNumberOrName)
{
    QString error;
    // resolveRegister takes a name or a decimal number; "255" resolves to PulseInputModeChoice.
    EXPECT_EQ(resolveRegister("PeakCurrent", false, &error), std::optional<quint16>(reg::PeakCurrent));
    EXPECT_EQ(resolveRegister("255", false, &error), std::optional<quint16>(reg::PulseInputModeChoice));
    // Resistance is accepted as a write target in the assignment table but is refused here.
    EXPECT_FALSE(resolveRegister("Resistance", false, &error));  // write-only
}

} // namespace

namespace {

// --reply-timeout and --attempts: the defaults and limits of the program's
// Line Settings, before or after the subcommand.
TEST(CliArguments, LineOptionsTakeTheProgramsDefaultsAndLimits)
{
    // With neither option given, the settings stay at the program's defaults.
    const ParsedArguments plain = parseArguments({"--simulate", "store"});
    ASSERT_TRUE(plain.arguments);
    EXPECT_TRUE(plain.arguments->lineSettings.isDefault());

    // replyWaitMs and attempts are the settings expected when the line is accepted; they are
    // unused for a refusal.
    struct Case {
        QStringList arguments;
        int replyWaitMs;
        int attempts;
        const char* error;  // empty: accepted
    };
    // Given only the timeout, attempts stays at its default of 12. The limits are 120 to 5000 ms
    // and 1 to 30 attempts, each tried just inside and just outside. "1s" is refused because it
    // carries a unit. The options sit before the subcommand in one case and after its operand in
    // others.
    const Case cases[] = {
        {{"--reply-timeout", "1000", "--simulate", "backup", "b.json"}, 1000, 12, ""},
        {{"--simulate", "backup", "b.json", "--attempts=3", "--reply-timeout=5000"}, 5000, 3, ""},
        {{"--simulate", "store", "--reply-timeout", "120", "--attempts", "30"}, 120, 30, ""},
        {{"--simulate", "store", "--reply-timeout", "119"}, 0, 0,
         "--reply-timeout needs milliseconds from 120 to 5000, not \"119\""},
        {{"--simulate", "store", "--reply-timeout", "5001"}, 0, 0, "--reply-timeout needs milliseconds"},
        {{"--simulate", "store", "--reply-timeout", "1s"}, 0, 0, "--reply-timeout needs milliseconds"},
        {{"--simulate", "store", "--attempts", "0"}, 0, 0, "--attempts needs a whole number from 1 to 30, not \"0\""},
        {{"--simulate", "store", "--attempts", "31"}, 0, 0, "--attempts needs a whole number from 1 to 30"},
        {{"--simulate", "store", "--attempts"}, 0, 0, "--attempts needs a value"},
    };
    // An ASSERT inside the loop ends the whole test at the first accepted case that fails, so the
    // cases after it go unchecked until that one passes.
    for (const Case& c : cases) {
        const ParsedArguments parsed = parseArguments(c.arguments);
        const QString expected = QString::fromUtf8(c.error);
        if (expected.isEmpty()) {
            ASSERT_TRUE(parsed.arguments) << parsed.error.toStdString();
            // The whole LineSettings is compared, so a wrong default in the field not given also
            // fails.
            EXPECT_EQ(parsed.arguments->lineSettings, (drivelink::LineSettings{c.replyWaitMs, c.attempts}));
        } else {
            // The joined arguments identify the failing case, since the loop cases have no names.
            EXPECT_FALSE(parsed.arguments) << c.arguments.join(' ').toStdString();
            EXPECT_TRUE(parsed.error.startsWith(expected)) << parsed.error.toStdString();
        }
    }
    // The line options appear in the top-level help.
    EXPECT_TRUE(parseArguments({"--help"}).helpText.contains("--reply-timeout MS"));
}

} // namespace
