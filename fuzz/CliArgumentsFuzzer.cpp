// axivane-cli's argument parsing on arbitrary argument vectors. Every parse
// ends in exactly one of: arguments to run, a text to print, a usage error. An
// accepted parse has well-formed fields: the options its subcommand allows, a
// drive to talk to when it needs one, not both a port and the simulator, the
// number of operands its synopsis names; register operands resolve to
// registers the drive answers for, and an assignment it takes carries a value
// the drive's own table accepts. Written out again as options, the accepted
// arguments parse to the same thing.
//
// Input: the arguments (without the program name), separated by NUL bytes,
// each decoded as UTF-8 the way the command line is.

#include "FuzzCheck.h"
#include "cli/CliArguments.h"
#include "sim/DriveRegisters.h"

#include <QCoreApplication>

#include <optional>

namespace {

using fuzzing::require;

QStringList argumentsOf(const QByteArray& bytes)
{
    QStringList arguments;
    for (const QByteArray& piece : bytes.split('\0'))
        arguments.append(QString::fromUtf8(piece));
    return arguments;
}

bool operator==(const cli::Arguments& a, const cli::Arguments& b)
{
    return a.subcommand == b.subcommand && a.operands == b.operands && a.port == b.port
           && a.simulate == b.simulate && a.json == b.json && a.dryRun == b.dryRun && a.store == b.store
           && a.yes == b.yes;
}

struct Synopsis {
    int fewestOperands;
    int mostOperands; // -1: any number
};

// From the subcommands' synopses; nullopt for one this target does not know yet.
std::optional<Synopsis> synopsisOf(cli::Subcommand subcommand)
{
    using cli::Subcommand;
    if (subcommand == Subcommand::Read || subcommand == Subcommand::Write)
        return Synopsis{1, -1};
    if (subcommand == Subcommand::Backup || subcommand == Subcommand::Restore || subcommand == Subcommand::Diff)
        return Synopsis{1, 1};
    if (subcommand == Subcommand::Ports || subcommand == Subcommand::Store || subcommand == Subcommand::Reset)
        return Synopsis{0, 0};
    return std::nullopt;
}

void checkOperands(const cli::Arguments& arguments, const QByteArray& bytes)
{
    if (const auto synopsis = synopsisOf(arguments.subcommand)) {
        const auto count = arguments.operands.size();
        require(count >= synopsis->fewestOperands && (synopsis->mostOperands < 0 || count <= synopsis->mostOperands),
                "the operands the synopsis names", bytes);
    }
    for (const QString& operand : arguments.operands) {
        const bool looksLikeOption = operand.startsWith(QLatin1Char('-')) && operand.size() > 1
                                     && !operand.at(1).isDigit();
        require(!looksLikeOption, "an option never becomes an operand", bytes);
        QString error;
        if (arguments.subcommand == cli::Subcommand::Read) {
            const auto number = cli::resolveRegister(operand, false, &error);
            require(number.has_value() || !error.isEmpty(), "a read operand or its message", bytes);
            if (number) {
                // Or one inside the blocks the drive reads whole: the step
                // samples (5 to 204) and the error records (16 to 25) within them.
                const auto row = sim::registers::row(*number);
                const bool inStepSamples = *number >= sim::registers::kStepSamplesStart
                                           && *number < sim::registers::kStepSamplesStart
                                                            + sim::registers::kStepSampleCount;
                require((row && row->readable) || inStepSamples, "a register the drive reads", bytes);
            }
        } else if (arguments.subcommand == cli::Subcommand::Write) {
            const auto assignment = cli::parseAssignment(operand, &error);
            require(assignment.has_value() || !error.isEmpty(), "an assignment or its message", bytes);
            if (assignment) {
                const auto row = sim::registers::row(assignment->reg);
                require(row.has_value(), "a write to a register the drive has", bytes);
                require(assignment->value >= row->minimum && assignment->value <= row->maximum,
                        "a written value the drive takes", bytes);
            }
        }
    }
}

void checkAccepted(const cli::Arguments& arguments, const QByteArray& bytes)
{
    require(!(arguments.simulate && !arguments.port.isEmpty()), "not both a port and the simulator", bytes);
    const bool needsDrive = arguments.subcommand != cli::Subcommand::Ports;
    require(!needsDrive || arguments.simulate || !arguments.port.isEmpty(), "a drive to talk to", bytes);
    const bool known = synopsisOf(arguments.subcommand).has_value();
    require(!(arguments.dryRun || arguments.store) || arguments.subcommand == cli::Subcommand::Restore || !known,
            "--dry-run and --store only with restore", bytes);
    require(!(arguments.dryRun && arguments.store), "not both --dry-run and --store", bytes);
    require(!arguments.yes || arguments.subcommand == cli::Subcommand::Reset || !known, "--yes only with reset",
            bytes);
    require(arguments.yes || arguments.subcommand != cli::Subcommand::Reset, "reset only with --yes", bytes);
    checkOperands(arguments, bytes);
}

// The accepted arguments as a command line of their own: options first, the
// subcommand, its options, "--" never needed since operands are no options.
QStringList writtenOut(const cli::Arguments& arguments, const QString& subcommandName)
{
    QStringList line;
    if (!arguments.port.isEmpty())
        line << QStringLiteral("--port=") + arguments.port;
    if (arguments.simulate)
        line << QStringLiteral("--simulate");
    if (arguments.json)
        line << QStringLiteral("--json");
    line << subcommandName;
    if (arguments.dryRun)
        line << QStringLiteral("--dry-run");
    if (arguments.store)
        line << QStringLiteral("--store");
    if (arguments.yes)
        line << QStringLiteral("--yes");
    return line + arguments.operands;
}

// The subcommand's name as the user typed it: the first argument that is not
// an option or an option's value.
QString subcommandNameIn(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--port")) {
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() == 1 || argument.at(1).isDigit())
            return argument;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList arguments = argumentsOf(bytes);
    const cli::ParsedArguments parsed = cli::parseArguments(arguments);
    const int outcomes = int(parsed.arguments.has_value()) + int(!parsed.helpText.isEmpty())
                         + int(!parsed.error.isEmpty());
    require(outcomes == 1, "exactly one of arguments, a text to print, an error", bytes);
    if (!parsed.arguments)
        return 0;
    checkAccepted(*parsed.arguments, bytes);
    const cli::ParsedArguments again = cli::parseArguments(writtenOut(*parsed.arguments, subcommandNameIn(arguments)));
    require(again.arguments.has_value() && *again.arguments == *parsed.arguments,
            "written out again, the same arguments", bytes);
    return 0;
}
