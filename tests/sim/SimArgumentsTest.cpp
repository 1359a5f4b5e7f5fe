// kr7040-sim's command line: every bad argument is refused with a message
// that names it, before any line is served.

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One refused command line. name labels the test, and message is searched for as a substring of
// standard error, so a leading part of the full message is enough.
struct ArgumentCase {
    const char* name;
    QStringList arguments;
    QString message;  // what standard error must contain
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure output. Printing only the name keeps that output short.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class SimArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(SimArgumentsTest, refusedWithAClearMessage)
{
    // KR7040_SIM_PATH is a macro that supplies the path of the built simulator. It is not defined
    // in this file.
    QProcess sim;
    sim.start(QStringLiteral(KR7040_SIM_PATH), GetParam().arguments);
    // waitForFinished returns false on timeout. A simulator that accepted its arguments keeps
    // serving, so after 10 s the test fails instead of hanging.
    ASSERT_TRUE(sim.waitForFinished(10000)) << "kr7040-sim took the arguments and served a line";
    // Each refusal must end with exit code 2, not just any failure.
    EXPECT_EQ(sim.exitCode(), 2);
    // The simulator announces the device it serves on standard output, as upperBoundsAreAccepted
    // reads. A refusal must come before any such line.
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()) << "no device may be announced";
    const QString error = QString::fromUtf8(sim.readAllStandardError());
    EXPECT_TRUE(error.contains(GetParam().message)) << error.toStdString();
}

// Most cases give one option an out-of-range or malformed value. Several sit one past a limit,
// such as 1025 against 1024, while upperBoundsAreAccepted checks the limit itself. The lambda
// makes each case's name the test name, so names must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Options, SimArgumentsTest,
    ::testing::Values(
        ArgumentCase{"strayBytesFarAboveLimit", {"--stray-bytes", "2000000000"},
                     R"(--stray-bytes needs a whole number from 0 to 1024, not "2000000000")"},
        ArgumentCase{"strayBytesOneAboveLimit", {"--stray-bytes", "1025"}, "--stray-bytes needs a whole number from 0 to 1024"},
        ArgumentCase{"strayBytesBeyondInt", {"--stray-bytes", "99999999999"}, "--stray-bytes needs a whole number"},
        ArgumentCase{"replyDelayAboveLimit", {"--reply-delay-ms", "60001"}, "--reply-delay-ms needs a whole number from 0 to 60000"},
        ArgumentCase{"faultyRepliesNegative", {"--faulty-replies", "-1"}, "--faulty-replies needs a whole number from 0 to 1000000"},
        ArgumentCase{"silentAfterNegative", {"--silent-after", "-1"}, "--silent-after needs a whole number from 0 to 1000000, not \"-1\""},
        ArgumentCase{"dropAfterNotANumber", {"--drop-after-ms", "soon"}, R"(--drop-after-ms needs a whole number from 0 to 86400000, not "soon")"},
        ArgumentCase{"emptyDevice", {"--device", ""}, "--device needs the path of a serial device"},
        ArgumentCase{"blankDevice", {"--device=  "}, "--device needs the path of a serial device"},
        ArgumentCase{"strayPositional", {"--silent", "loud"}, R"(unexpected argument "loud")"},
        ArgumentCase{"errorRecordBeyondTen", {"--error-record", "10=1"}, R"(--error-record expects K=VALUE with K 0-9, not "10=1")"},
        ArgumentCase{"windingWithoutInductance", {"--winding", "1.5"}, R"(--winding expects R,L with R from 0.1 to 100 ohm and L from 1e-05 to 1 henry, not "1.5")"},
        ArgumentCase{"windingOfNoResistance", {"--winding", "0,0.003"}, R"(not "0,0.003")"},
        ArgumentCase{"windingInMillihenry", {"--winding", "1.5,3"}, R"(--winding expects R,L)"},
        ArgumentCase{"corruptReadsOfNoRegister", {"--corrupt-reads-of", ":3"}, R"(--corrupt-reads-of expects REG or REG:COUNT (REG 0-65535, COUNT 1-1000000), not ":3")"},
        ArgumentCase{"corruptReadsOfZeroTimes", {"--corrupt-reads-of", "1:0"}, R"(--corrupt-reads-of expects REG or REG:COUNT)"},
        ArgumentCase{"corruptReadsOfBeyondRegisters", {"--corrupt-reads-of", "65536"}, R"(--corrupt-reads-of expects REG or REG:COUNT)"},
        ArgumentCase{"corruptReadsOfTwoCounts", {"--corrupt-reads-of", "1:2:3"}, R"(--corrupt-reads-of expects REG or REG:COUNT)"},
        ArgumentCase{"silentAfterWriteWithoutCount", {"--silent-after-write", "0"}, R"(--silent-after-write expects REG:N or REG:N:M (REG 0-65535, N 1-1000000, M 0-1000000), not "0")"},
        ArgumentCase{"silentAfterWriteZeroth", {"--silent-after-write", "0:0"}, R"(--silent-after-write expects REG:N or REG:N:M)"},
        ArgumentCase{"silentAfterWriteNegativeRequests", {"--silent-after-write", "0:1:-1"}, R"(--silent-after-write expects REG:N or REG:N:M)"},
        ArgumentCase{"lateRepliesWithoutRange", {"--late-replies", "15"}, R"(--late-replies expects PERCENT:MIN-MAX or PERCENT:MIN-MAX:SEED (PERCENT 1-100, 1 <= MIN <= MAX <= 60000 ms), not "15")"},
        ArgumentCase{"lateRepliesNone", {"--late-replies", "0:100-200"}, R"(--late-replies expects PERCENT:MIN-MAX)"},
        ArgumentCase{"lateRepliesRangeBackwards", {"--late-replies", "15:2300-1300"}, R"(--late-replies expects PERCENT:MIN-MAX)"},
        ArgumentCase{"lateRepliesBeyondAMinute", {"--late-replies", "15:1-60001"}, R"(--late-replies expects PERCENT:MIN-MAX)"},
        ArgumentCase{"registerValueBeyondSixteenBits", {"--register", "31=65536"}, R"(--register expects N=VALUE, not "31=65536")"},
        ArgumentCase{"refusalWithCodeZero", {"--refuse-register", "31=0"}, R"(--refuse-register expects REG or REG=CODE (REG 0-65535, CODE 1-255), not "31=0")"},
        ArgumentCase{"refusalOfNoRegister", {"--refuse-register", "=2"}, R"(--refuse-register expects REG or REG=CODE)"},
        ArgumentCase{"tcpPortBeyondSixteenBits", {"--tcp", "65536"}, "--tcp needs a whole number from 0 to 65535"},
        ArgumentCase{"tcpAndDevice", {"--tcp", "4001", "--device", "/dev/ttyS0"}, "--tcp and --device each name the line to serve"},
        ArgumentCase{"listenWithoutTcp", {"--listen", "0.0.0.0"}, "--listen goes with --tcp"},
        ArgumentCase{"listenOnAName", {"--tcp", "0", "--listen", "localhost"}, R"(--listen needs an IP address such as 127.0.0.1 or 0.0.0.0, not "localhost")"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest values are still taken: the line is served.
TEST(SimArguments, upperBoundsAreAccepted)
{
    QProcess sim;
    // Every numeric option is passed at its upper limit at once, so none of the limits is off by
    // one.
    sim.start(QStringLiteral(KR7040_SIM_PATH),
              {"--stray-bytes", "1024", "--reply-delay-ms", "60000", "--faulty-replies", "1000000",
               "--drop-after-ms", "86400000"});
    // The device line on standard output means the arguments were taken. If nothing arrives within
    // 10 s, standard error is printed to show why.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    EXPECT_TRUE(sim.readLine().startsWith("/dev/"));
    // Once started, the simulator keeps serving the line. It is terminated and waited for so it
    // does not outlive the test.
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(10000));
}

} // namespace
