/*
 * Turns axivane-cli's command line into Arguments in one left-to-right pass, with the kSubcommands
 * table supplying each subcommand's name, help text and operand counts. parseArguments sorts each
 * argument; value options go through takeValueOption, which hands them to the line, report, tune
 * or step-test helpers according to the subcommand seen so far, so a subcommand's own options only
 * count after its name. Once the pass is over, the rules that span the whole line are checked,
 * such as operand counts, required options and port versus simulate. resolveRegister and
 * parseAssignment then turn read and write operands into register numbers and values through the
 * register map.
 */
#include "CliArguments.h"

#include "drivetasks/GainSearch.h"
#include "drivetasks/StepFigures.h"
#include "drivetasks/StepTest.h"
#include "link/PortMap.h"
#include "drive/RegisterMap.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace cli {

namespace reg = drivelink::reg;

namespace {

// One row of the subcommand table: the name matched on the command line, the synopsis shown in
// help and in the operand-count error, and the description whose first line goes into the tool's
// help and whose whole text goes into the subcommand's help.
struct SubcommandText {
    Subcommand subcommand;
    const char* name;
    const char* synopsis;
    const char* description;
    int minimumOperands;
    // parseArguments counts every non-option argument after the subcommand's name against these
    // two bounds.
    int maximumOperands;  // -1: any number
};

// The order of the rows is the order of the Subcommands list in toolHelp.
constexpr std::array kSubcommands{
    SubcommandText{Subcommand::Ports, "ports", "ports", "List COM1 to COM12 and the devices they stand for.", 0, 0},
    SubcommandText{Subcommand::Read, "read", "read REG...", "Read registers, by number or by name.", 1, -1},
    SubcommandText{Subcommand::Write, "write", "write REG=VALUE...",
                   "Write raw register values; a value outside the register's range is refused before anything is sent.", 1, -1},
    SubcommandText{Subcommand::Backup, "backup", "backup FILE", "Read the drive's configuration into FILE.", 1, 1},
    SubcommandText{Subcommand::Restore, "restore", "restore FILE [--dry-run] [--store]",
                   "Validate FILE, then write the registers whose values differ, each read back.\n"
                   "--dry-run lists what would be written and writes nothing; --store then stores the settings in the drive.", 1, 1},
    SubcommandText{Subcommand::Diff, "diff", "diff FILE",
                   "List the registers whose drive value differs from FILE; exit 4 when any differ, 0 when none.", 1, 1},
    SubcommandText{Subcommand::Store, "store", "store", "Store the working settings in the drive's non-volatile memory.", 0, 0},
    SubcommandText{Subcommand::Reset, "reset", "reset --yes [--store-anyway]",
                   "Reset every setting to the factory values and store them, as the Drive menu's Reset does.\n"
                   "--yes confirms: without it nothing is sent. When a factory value is not confirmed the\n"
                   "settings are not stored, unless --store-anyway asks for it.", 0, 0},
    SubcommandText{Subcommand::Errors, "errors", "errors",
                   "Read the drive's ten error records and name the errors each one holds.", 0, 0},
    SubcommandText{Subcommand::ClearErrors, "clear-errors", "clear-errors",
                   "Clear the drive's error records, as the Error Log's \"Clear All Errors\" does, then read them again.", 0, 0},
    SubcommandText{Subcommand::StepTest, "step-test", "step-test --kp N --ki N --current A [--csv FILE] [--above-out-current]",
                   "Run the Current Loop step test and print the step-response figures.\n"
                   "Writes Kp (1 to 65535), Ki (0 to 65535) and the test current (0 to 5 A), runs one step, reads\n"
                   "the 200 samples and ends the step test. Prints rise time (10 % to 90 %), overshoot, settling\n"
                   "time to within 2 % and 5 %, steady-state error and peak current.\n"
                   "--csv FILE saves the samples in amperes against time.\n"
                   "--save-run FILE adds the run to the tuning-runs file FILE (made when missing), as the\n"
                   "Current Loop window's Save Runs writes it.\n"
                   "--sample-period-us US is the drive's sampling period for the times in ms (50 unless given).\n"
                   "A test current above the drive's Out Current (register 31, read first) is refused unless\n"
                   "--above-out-current is given.", 0, 0},
    SubcommandText{Subcommand::Report, "report", "report FILE.pdf [--runs RUNS.json] [--customer TEXT] [--machine TEXT] [--drive-serial TEXT]"
                   " [--motor TEXT] [--site TEXT] [--technician TEXT]",
                   "Write the commissioning report: a PDF with the drive's configuration, step tests and error log.\n"
                   "Reads the drive as backup and errors do and writes nothing to it. --runs adds the latest four\n"
                   "runs of a tuning-runs file with their figure and figures; --customer, --machine (machine or\n"
                   "axis), --drive-serial (the serial number on the drive's label) and --motor say what was\n"
                   "commissioned, --site and --technician where and by whom. A4, or Letter where the locale measures in US units. It needs no display:\n"
                   "unless QT_QPA_PLATFORM is set, it draws on Qt's offscreen platform.", 1, 1},
    SubcommandText{Subcommand::Tune, "tune", "tune --current A [--max-overshoot PCT] [--max-tests N] [--apply] [--store] [--above-out-current]",
                   "Search current-loop gains that meet the targets, with step tests at the given current.\n"
                   "Targets: overshoot at most PCT % (5 unless given), steady-state error at most 2 %, then the\n"
                   "shortest settling time to within 2 %. Starts from the drive's present gains and runs at most N\n"
                   "step tests (20 unless given); the drive's gains are written back and read back at the end.\n"
                   "--apply then writes the recommendation, if it meets the targets, and reads it back;\n"
                   "--store also stores it in the drive. --auto-start runs the drive's Auto-Configuration first\n"
                   "and tries its gains as a second start. --sample-period-us US and --above-out-current as for\n"
                   "step-test.\n"
                   "Exit code 4: no tried gains met the targets; the best is reported.", 0, 0},
};

using drivetasks::kLeastSamplePeriodUs;
using drivetasks::kMostSamplePeriodUs;
// Upper bound for tune's --max-overshoot, inclusive.
constexpr double kMostOvershootLimitPercent = 50;

// Exact, case-sensitive match on the name, so "Read" is not read; parseArguments reports nullptr
// as an unknown subcommand.
const SubcommandText* findSubcommand(const QString& name)
{
    for (const auto& entry : kSubcommands)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// When no row holds the subcommand, the first row, ports, stands in, so the help text always has
// an entry.
const SubcommandText& textOf(Subcommand subcommand)
{
    for (const auto& entry : kSubcommands)
        if (entry.subcommand == subcommand)
            return entry;
    return kSubcommands.front();
}

// A result with no Arguments and no text for stdout, only the message, with its control characters
// escaped and the pointer to --help added.
ParsedArguments usageError(const QString& message)
{
    return {std::nullopt, {}, escapeControls(message) + QStringLiteral(" (see axivane-cli --help)")};
}

// toUInt fails on empty, signed or non-digit text, so "-1" is refused rather than wrapped; both
// bounds are inclusive, and the quint16 cast relies on callers passing a highest value that fits
// in 16 bits.
std::optional<quint16> wholeNumber(const QString& text, uint lowest, uint highest)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return quint16(value);
}

// Both bounds are inclusive; "inf" fails because it exceeds any finite highest value.
std::optional<double> realNumber(const QString& text, double lowest, double highest)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= lowest && value <= highest))  // NaN fails too
        return std::nullopt;
    return value;
}

// One of step-test's options with its value; an empty message when taken.
QString takeStepTestOption(StepTestOptions& options, const QString& name, const QString& value)
{
    // For example, "--kp abc" gives: --kp needs a whole number from 1 to <ceiling>, not "abc".
    const auto refused = [&](const QString& what) { return QStringLiteral("%1 needs %2, not \"%3\"").arg(name, what, value); };
    // Kp and Ki share the same ceiling; only their lowest values differ.
    const auto maximumGain = uint(drivetasks::kGainCeiling);
    if (name == QLatin1String("--kp")) {
        // A refused value leaves kp empty, but parseArguments stops on the first error anyway; of
        // several good --kp options, the last one wins.
        options.kp = wholeNumber(value, uint(drivetasks::kStepTestLowestKp), maximumGain);
        return options.kp ? QString() : refused(QStringLiteral("a whole number from 1 to %1").arg(maximumGain));
    }
    if (name == QLatin1String("--ki")) {
        options.ki = wholeNumber(value, uint(drivetasks::kStepTestLowestKi), maximumGain);
        return options.ki ? QString() : refused(QStringLiteral("a whole number from 0 to %1").arg(maximumGain));
    }
    if (name == QLatin1String("--current")) {
        const auto amps = realNumber(value, 0, drivetasks::kTestCurrentCeilingA);
        // Unlike tune's --current, 0 A is accepted here because the lower bound is inclusive.
        options.testCurrentA = amps ? std::optional<float>(float(*amps)) : std::nullopt;
        return amps ? QString() : refused(QStringLiteral("amperes from 0 to %1").arg(drivetasks::kTestCurrentCeilingA));
    }
    if (name == QLatin1String("--sample-period-us")) {
        const auto period = realNumber(value, kLeastSamplePeriodUs, kMostSamplePeriodUs);
        // A refused period keeps the value already held, so the result stays well formed even
        // though the error ends the parse.
        options.samplePeriodUs = period.value_or(options.samplePeriodUs);
        return period ? QString()
                      : refused(QStringLiteral("microseconds from %1 to %2").arg(kLeastSamplePeriodUs).arg(kMostSamplePeriodUs));
    }
    if (name == QLatin1String("--save-run")) {
        options.saveRunPath = value;
        return value.isEmpty() ? QStringLiteral("--save-run needs a file") : QString();
    }
    // takeValueOption calls this only for names in kStepTestOptionNames, so any name that reaches
    // here is --csv.
    options.csvPath = value;
    return value.isEmpty() ? QStringLiteral("--csv needs a file") : QString();
}

// Only --runs refuses an empty value; the other report details take any text, an empty one
// included, and a later repeat overwrites an earlier one.
QString takeReportOption(ReportOptions& options, const QString& name, const QString& value)
{
    if (name == QLatin1String("--runs")) {
        options.runsPath = value;
        return value.isEmpty() ? QStringLiteral("--runs needs a file") : QString();
    }
    // The option names map to the ReportOptions fields through pointers to members, and the loop
    // below writes the one that matches.
    const std::pair<const char*, QString ReportOptions::*> details[]{
        {"--site", &ReportOptions::site},          {"--technician", &ReportOptions::technician},
        {"--customer", &ReportOptions::customer},  {"--machine", &ReportOptions::machine},
        {"--drive-serial", &ReportOptions::driveSerial}, {"--motor", &ReportOptions::motor}};
    for (const auto& [option, field] : details)
        if (name == QLatin1String(option))
            options.*field = value;
    return {};
}

// One of tune's options with its value; an empty message when taken.
QString takeTuneOption(TuneOptions& options, const QString& name, const QString& value)
{
    const auto refused = [&](const QString& what) { return QStringLiteral("%1 needs %2, not \"%3\"").arg(name, what, value); };
    if (name == QLatin1String("--current")) {
        const auto amps = realNumber(value, 0, drivetasks::kTestCurrentCeilingA);
        // realNumber lets 0 through, so the extra test refuses it: a tune with 0 A would have no
        // step to measure; 0.5 becomes 0.5f, while 0 leaves testCurrentA empty and yields the
        // refusal.
        options.testCurrentA = amps && *amps > 0 ? std::optional<float>(float(*amps)) : std::nullopt;
        return options.testCurrentA
                   ? QString()
                   : refused(QStringLiteral("amperes above 0 and at most %1").arg(drivetasks::kTestCurrentCeilingA));
    }
    if (name == QLatin1String("--max-overshoot")) {
        const auto percent = realNumber(value, 0, kMostOvershootLimitPercent);
        options.maxOvershootPercent = percent.value_or(options.maxOvershootPercent);
        return percent ? QString() : refused(QStringLiteral("a percentage from 0 to %1").arg(kMostOvershootLimitPercent));
    }
    if (name == QLatin1String("--max-tests")) {
        const auto tests = wholeNumber(value, 1, uint(drivetasks::kMostTests));
        options.maxTests = tests.value_or(options.maxTests);
        return tests ? QString() : refused(QStringLiteral("a whole number from 1 to %1").arg(drivetasks::kMostTests));
    }
    // Called only for names in kTuneOptionNames, so whatever is left here is --sample-period-us.
    const auto period = realNumber(value, kLeastSamplePeriodUs, kMostSamplePeriodUs);
    options.samplePeriodUs = period.value_or(options.samplePeriodUs);
    return period ? QString()
                  : refused(QStringLiteral("microseconds from %1 to %2").arg(kLeastSamplePeriodUs).arg(kMostSamplePeriodUs));
}

// --current and --sample-period-us also appear in kStepTestOptionNames; takeValueOption tries tune
// first when tune is the subcommand.
const QStringList kTuneOptionNames{QStringLiteral("--current"), QStringLiteral("--max-overshoot"),
                                   QStringLiteral("--max-tests"), QStringLiteral("--sample-period-us")};

// tune's flags; an empty message when taken.
QString takeTuneFlag(const QString& name, const SubcommandText* subcommand, Arguments& result)
{
    // Called only for --apply and --auto-start, so every name other than --apply sets autoStart;
    // before any subcommand, or after another one, the flag is refused.
    if (!subcommand || subcommand->subcommand != Subcommand::Tune)
        return QStringLiteral("%1 belongs to tune").arg(name);
    (name == QLatin1String("--apply") ? result.tune.apply : result.tune.autoStart) = true;
    return {};
}

// What tune needs beyond its options one by one; an empty message when all is well.
QString checkTune(const Arguments& result)
{
    // Unlike step-test, tune has no required gains, since it starts from the drive's present ones;
    // only the current is required.
    if (!result.tune.testCurrentA)
        return QStringLiteral("tune needs --current A");
    // result.store is set for tune only by the --store branch in parseArguments that requires tune
    // to be named first.
    if (result.store && !result.tune.apply)
        return QStringLiteral("tune --store stores the recommendation, so it needs --apply");
    return {};
}

// These lists serve both isValueOption, which decides that the argument carries a value, and the
// routing in takeValueOption.
const QStringList kStepTestOptionNames{QStringLiteral("--kp"), QStringLiteral("--ki"), QStringLiteral("--current"),
                                       QStringLiteral("--csv"), QStringLiteral("--sample-period-us"),
                                       QStringLiteral("--save-run")};
const QStringList kReportOptionNames{QStringLiteral("--runs"),         QStringLiteral("--site"),
                                     QStringLiteral("--technician"),   QStringLiteral("--customer"),
                                     QStringLiteral("--machine"),      QStringLiteral("--drive-serial"),
                                     QStringLiteral("--motor")};

// Compared with the text before any '=', so "--kp=200" and "--kp" both match; --port has its own
// branches and is not listed here.
bool isValueOption(const QString& name)
{
    return name == QLatin1String("--log-traffic") || name == QLatin1String("--reply-timeout")
        || name == QLatin1String("--attempts") || kStepTestOptionNames.contains(name)
        || kReportOptionNames.contains(name) || kTuneOptionNames.contains(name);
}

// --reply-timeout and --attempts, within the limits of the program's Line Settings.
QString takeLineOption(drivelink::LineSettings& settings, const QString& name, const QString& value)
{
    using drivelink::LineSettings;
    // Anything other than --reply-timeout is --attempts, the only other name takeValueOption
    // passes here.
    const bool replyWait = name == QLatin1String("--reply-timeout");
    const auto number = replyWait ? wholeNumber(value, LineSettings::kLeastReplyWaitMs, LineSettings::kMostReplyWaitMs)
                                  : wholeNumber(value, LineSettings::kLeastAttempts, LineSettings::kMostAttempts);
    if (!number)
        return replyWait ? QStringLiteral("--reply-timeout needs milliseconds from %1 to %2, not \"%3\"")
                               .arg(LineSettings::kLeastReplyWaitMs)
                               .arg(LineSettings::kMostReplyWaitMs)
                               .arg(value)
                         : QStringLiteral("--attempts needs a whole number from %1 to %2, not \"%3\"")
                               .arg(LineSettings::kLeastAttempts)
                               .arg(LineSettings::kMostAttempts)
                               .arg(value);
    (replyWait ? settings.replyWaitMs : settings.attempts) = *number;
    // The number is stored only after it has passed the range check, so a refused value leaves the
    // Line Settings defaults in place.
    return {};
}

// --log-traffic, step-test's and report's options, given as "--kp 200" or "--kp=200";
// i moves past a value given separately. An empty message when taken.
QString takeValueOption(const QStringList& arguments, qsizetype& i, const QString& name,
                        const SubcommandText* subcommand, Arguments& result)
{
    // name is the text before the first '=', so a longer argument carries its value inline:
    // "--kp=200" has the name "--kp" (4 characters) within 8, and the value is mid(5), "200";
    // "--kp=" gives an empty value.
    const bool inlineValue = name.size() < arguments.at(i).size();
    // A separate value is the next argument whatever it looks like, so "--csv --json" takes
    // "--json" as the file name.
    if (!inlineValue && i + 1 >= arguments.size())
        return QStringLiteral("%1 needs a value").arg(name);
    const QString value = inlineValue ? arguments.at(i).mid(name.size() + 1) : arguments.at(++i);
    // --log-traffic is taken anywhere on the line, before or after the subcommand.
    if (name == QLatin1String("--log-traffic")) {
        result.trafficLogPath = value;
        return value.isEmpty() ? QStringLiteral("--log-traffic needs a file") : QString();
    }
    // subcommand is the one named before this argument, so "--site X report out.pdf" is refused
    // while "report out.pdf --site X" is taken.
    if (kReportOptionNames.contains(name)) {
        if (!subcommand || subcommand->subcommand != Subcommand::Report)
            return QStringLiteral("%1 belongs to report").arg(name);
        return takeReportOption(result.report, name, value);
    }
    // The line options also hold anywhere on the line.
    if (name == QLatin1String("--reply-timeout") || name == QLatin1String("--attempts"))
        return takeLineOption(result.lineSettings, name, value);
    // Tune gets the names it shares with step-test first; all else falls to the step-test check
    // below.
    if (subcommand && subcommand->subcommand == Subcommand::Tune && kTuneOptionNames.contains(name))
        return takeTuneOption(result.tune, name, value);
    // The message names the owner: a name not in tune's list belongs to step-test, one only in
    // tune's list belongs to tune, and --current or --sample-period-us belong to both, as in
    // "--current 1" with no subcommand before it.
    if (!subcommand || subcommand->subcommand != Subcommand::StepTest || !kStepTestOptionNames.contains(name))
        return QStringLiteral("%1 belongs to %2").arg(name, !kTuneOptionNames.contains(name) ? QStringLiteral("step-test")
                                                            : !kStepTestOptionNames.contains(name) ? QStringLiteral("tune")
                                                                                                   : QStringLiteral("step-test or tune"));
    return takeStepTestOption(result.stepTest, name, value);
}

// COM1 to COM12 stand for devices through the program's mapping; any other
// COM name has none, and would only be tried as a file "COM13" and fail.
QString comNameError(const QString& port)
{
    // Compiled once; case-insensitive, so "com13" is caught as well as "COM13".
    static const QRegularExpression comName(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(port);
    if (!match.hasMatch())
        return {};
    // Leading zeros are read away: "COM007" is port 7 and is accepted.
    const int number = match.captured(1).toInt();
    // Bounds come from PortMap and are inclusive, so COM0 and COM13 are refused.
    if (number >= drivelink::PortMap::kFirstPort && number <= drivelink::PortMap::kLastPort)
        return {};
    return QStringLiteral("%1 has no device: the port names are COM1 to COM12, or give a device path such as /dev/ttyUSB0")
        .arg(port);
}

} // namespace

// Every control character becomes \x and two lowercase hex digits, for example a newline becomes
// "\x0a", so text quoted from the command line cannot break or restyle the error line on a
// terminal.
QString escapeControls(const QString& message)
{
    QString shown;
    // Most characters are copied one for one, so the input's size is a close guess for the result.
    shown.reserve(message.size());
    for (const QChar c : message) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// The full usage of the tool, as printed for --help given without a subcommand.
QString toolHelp()
{
    QString text = QStringLiteral(
        "Usage: axivane-cli [--port PORT | --simulate] [--json] [--log-traffic FILE] SUBCOMMAND [ARGUMENTS]\n"
        "Reads and writes a KR7040 drive's registers and configuration from the command line.\n\n"
        "Options:\n"
        "  --port PORT         COM1 to COM12 (as the program maps them), a device path, or\n"
        "                      tcp://HOST:PORT for a drive behind a serial device server\n"
        "  --simulate          start the simulated drive (kr7040-sim) and talk to it\n"
        "  --json              machine-readable output on stdout\n"
        "  --quiet             no progress line on a terminal\n"
        "  --log-traffic FILE  write every frame on the line, decoded, and every line event to FILE\n"
        "  --reply-timeout MS  how long the drive may take to answer, 120 to 5000 ms (120): every\n"
        "                      exchange waits MS - 120 ms longer before it looks for the reply\n"
        "  --attempts N        attempts of a usual exchange, 1 to 30 (12); exchanges tried fewer\n"
        "                      times keep their share, rounded up\n"
        "  --help              this text; SUBCOMMAND --help for one subcommand\n"
        "  --version           the version\n\n"
        "Subcommands:\n");
    // Each synopsis is left-aligned in a 50-column field so the descriptions line up, and only the
    // description's first line is shown; subcommandHelp gives the rest.
    for (const auto& entry : kSubcommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(entry.synopsis), -50)
                    .arg(QString::fromLatin1(entry.description).section(QLatin1Char('\n'), 0, 0));
    text += QStringLiteral(
        "\nExit codes: 0 success, 1 the drive failed to answer or refused, 2 bad usage, 3 bad file\n"
        "(or the traffic log could not be written), 4 diff found differences or tune: no tried gains\n"
        "met the targets, 128 + the signal (129, 130, 143) when SIGHUP, SIGINT or SIGTERM stopped tune,\n"
        "step-test, restore, reset or store after putting the drive back as Stop does.\n");
    return text;
}

QString subcommandHelp(Subcommand subcommand)
{
    const auto& entry = textOf(subcommand);
    // The full, multi-line description, under the same global options as the tool's usage line.
    return QStringLiteral("Usage: axivane-cli [--port PORT | --simulate] [--json] [--log-traffic FILE] %1\n%2\n")
        .arg(QLatin1String(entry.synopsis), QLatin1String(entry.description));
}

namespace {

// The report is a PDF: another name would hold a PDF under a name that says
// otherwise, and an empty one no name at all.
QString reportFileError(const QString& path)
{
    // The first test catches an empty operand, given as "" on the command line, which the operand
    // count alone lets through.
    if (path.isEmpty())
        return QStringLiteral("report needs a file name ending in .pdf; the name given is empty");
    // Case-insensitive, so "out.PDF" is accepted.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return QStringLiteral("report writes a PDF: the file name must end in .pdf, not \"%1\"").arg(path);
    return {};
}

} // namespace

// i starts at 0, so the list must not hold the program's own name, which would be taken as the
// subcommand and refused; the first error found ends the parse.
ParsedArguments parseArguments(const QStringList& arguments)
{
    Arguments result;
    const SubcommandText* subcommand = nullptr;
    bool help = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Only noted here: the help is chosen after the loop, so "read --help" and "--help read"
        // both show read's help, and an error found earlier in the pass still wins.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            // Returns at once with the version as text for stdout; the arguments after it are not
            // looked at.
            return {std::nullopt, QStringLiteral("axivane-cli %1\n").arg(QCoreApplication::applicationVersion()), {}};
        } else if (argument == QLatin1String("--port")) {
            // "--port" at the end of the line, or followed by an empty argument, is refused here;
            // "--port=" instead gives an empty port, which is later reported as missing.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                return usageError(QStringLiteral("--port needs a port: COM1 to COM12 or a device path"));
            result.port = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--port="))) {
            result.port = argument.mid(7);
        } else if (const QString name = argument.section(QLatin1Char('='), 0, 0); isValueOption(name)) {
            if (const QString error = takeValueOption(arguments, i, name, subcommand, result); !error.isEmpty())
                return usageError(error);
        } else if (argument == QLatin1String("--simulate")) {
            result.simulate = true;
        } else if (argument == QLatin1String("--json")) {
            result.json = true;
        } else if (argument == QLatin1String("--apply") || argument == QLatin1String("--auto-start")) {
            if (const QString error = takeTuneFlag(argument, subcommand, result); !error.isEmpty())
                return usageError(error);
        } else if (argument == QLatin1String("--store") && subcommand && subcommand->subcommand == Subcommand::Tune) {
            result.store = true;
        } else if (argument == QLatin1String("--quiet") || argument == QLatin1String("-q")) {
            result.quiet = true;
        } else if (argument == QLatin1String("--dry-run") || argument == QLatin1String("--store")) {
            if (!subcommand || subcommand->subcommand != Subcommand::Restore)
                return usageError(QStringLiteral("%1 belongs to restore").arg(argument));
            (argument == QLatin1String("--dry-run") ? result.dryRun : result.store) = true;
        } else if (argument == QLatin1String("--above-out-current")) {
            if (!subcommand
                || (subcommand->subcommand != Subcommand::StepTest && subcommand->subcommand != Subcommand::Tune))
                return usageError(QStringLiteral("--above-out-current belongs to step-test and tune"));
            result.aboveOutCurrent = true;
        } else if (argument == QLatin1String("--yes") || argument == QLatin1String("--store-anyway")) {
            if (!subcommand || subcommand->subcommand != Subcommand::Reset)
                return usageError(QStringLiteral("%1 belongs to reset").arg(argument));
            (argument == QLatin1String("--yes") ? result.yes : result.storeAnyway) = true;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 && !argument.at(1).isDigit()) {
            return usageError(QStringLiteral("unknown option %1").arg(argument));
        } else if (!subcommand) {
            subcommand = findSubcommand(argument);
            if (!subcommand)
                return usageError(QStringLiteral("unknown subcommand \"%1\"").arg(argument));
            result.subcommand = subcommand->subcommand;
        } else {
            result.operands.append(argument);
        }
    }
    // Help wins over the checks below, so "step-test --help" needs no --kp.
    if (help)
        return {std::nullopt, subcommand ? subcommandHelp(subcommand->subcommand) : toolHelp(), {}};
    if (!subcommand)
        return usageError(QStringLiteral("no subcommand given"));
    const auto count = result.operands.size();
    // A maximum of -1 lifts the upper bound; for example, read with no registers fails the minimum
    // of 1 and prints read's synopsis.
    if (count < subcommand->minimumOperands || (subcommand->maximumOperands >= 0 && count > subcommand->maximumOperands))
        return usageError(QStringLiteral("usage: axivane-cli %1").arg(QLatin1String(subcommand->synopsis)));
    if (result.subcommand == Subcommand::Reset && !result.yes)
        return usageError(QStringLiteral("reset overwrites every setting with the factory values: confirm with --yes"));
    // Each of the three is set only by an accepted value, so any one missing or refused gives this
    // message.
    const StepTestOptions& step = result.stepTest;
    if (result.subcommand == Subcommand::StepTest && !(step.kp && step.ki && step.testCurrentA))
        return usageError(QStringLiteral("step-test needs --kp N, --ki N and --current A"));
    if (result.subcommand == Subcommand::Tune)
        if (const QString error = checkTune(result); !error.isEmpty())
            return usageError(error);
    // The operand count above guarantees report has exactly one operand, so at(0) exists.
    if (result.subcommand == Subcommand::Report)
        if (const QString error = reportFileError(result.operands.at(0)); !error.isEmpty())
            return usageError(error);
    if (result.dryRun && result.store)
        return usageError(QStringLiteral("--dry-run writes nothing, so it cannot --store"));
    // Only ports can run without a drive.
    const bool needsDrive = result.subcommand != Subcommand::Ports;
    if (needsDrive && result.port.isEmpty() && !result.simulate)
        return usageError(QStringLiteral("%1 needs --port PORT or --simulate").arg(QLatin1String(subcommand->name)));
    if (!result.port.isEmpty() && result.simulate)
        return usageError(QStringLiteral("--port and --simulate exclude each other"));
    // An empty port passes, since it has no COM name.
    if (const QString error = comNameError(result.port); !error.isEmpty())
        return usageError(error);
    if (QString error; drivelink::isNetworkDevice(result.port) && !drivelink::parseNetworkDevice(result.port, &error))
        return usageError(QStringLiteral("--port: ") + error);
    return {result, {}, {}};
}

// Only single-register entries with the wanted access are matched, by name regardless of case or
// by their number, so a multi-register entry's first number is never matched here.
std::optional<quint16> resolveRegister(const QString& text, bool forWrite, QString* error)
{
    const quint8 function = forWrite ? reg::kWriteSingle : reg::kReadHolding;
    bool isNumber = false;
    // isNumber is false for names, so a name never matches an entry by number.
    const uint number = text.toUInt(&isNumber);
    for (const reg::RegisterInfo& info : reg::registerMap()) {
        if (info.count != 1 || !(forWrite ? info.writes() : info.reads()))
            continue;
        const bool named = text.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0;
        if (named || (isNumber && number == info.first))
            return info.first;
    }
    // A number the map does not name is still a holding register the drive may hold.
    if (isNumber && number <= 0xFFFF && !forWrite && reg::registerInfo(quint16(number), function))
        return quint16(number);
    *error = QStringLiteral("\"%1\" is not a register that can be %2").arg(text, forWrite ? "written" : "read");
    return std::nullopt;
}

// Takes the last '=', so "Kp=200" gives the register text "Kp" and the value "200"; an index of -1
// (no '=') or 0 (an empty register, as in "=5") is refused.
std::optional<Assignment> parseAssignment(const QString& text, QString* error)
{
    const qsizetype equals = text.lastIndexOf(QLatin1Char('='));
    if (equals <= 0) {
        *error = QStringLiteral("\"%1\" is not REG=VALUE").arg(text);
        return std::nullopt;
    }
    const auto number = resolveRegister(text.left(equals), true, error);
    if (!number)
        return std::nullopt;
    // resolveRegister returned this number from an entry that writes, so the lookup is taken to
    // find it.
    const reg::RegisterInfo& info = *reg::registerInfo(*number, reg::kWriteSingle);
    bool ok = false;
    // toInt accepts a sign, so negative values reach the range check of registers that allow them.
    const int value = text.mid(equals + 1).toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("%1: \"%2\" is not a whole number").arg(QLatin1String(info.name), text.mid(equals + 1));
        return std::nullopt;
    }
    if (value < info.minimum || value > info.maximum) {
        *error = QStringLiteral("%1: %2 is outside %3 to %4")
                     .arg(QLatin1String(info.name))
                     .arg(value)
                     .arg(info.minimum)
                     .arg(info.maximum);
        return std::nullopt;
    }
    // A negative value in range is stored in its 16-bit two's-complement form: -1 becomes 0xFFFF.
    return Assignment{*number, quint16(value)};
}

} // namespace cli
