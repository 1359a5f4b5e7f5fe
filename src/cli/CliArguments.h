#pragma once

#include "link/LineSettings.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// axivane-cli's command line as pure functions of the argument list, so the
// parsing can be tested and fuzzed without a drive.
namespace cli {

// Exit codes, as documented in --help and the manual page.
enum ExitCode : int {
    kSuccess = 0,
    kDriveFailed = 1,  // the drive did not answer, refused, or a read-back differed
    kBadUsage = 2,     // unknown subcommand or option, bad register or value
    kBadFile = 3,       // a file that cannot be read, saved or used; the traffic log could not be written
    kDiffers = 4,       // diff: the drive and the file differ
    kTargetsMissed = 4, // tune: no tried gains met the targets; the best is reported
};

enum class Subcommand { Ports, Read, Write, Backup, Restore, Diff, Store, Reset, Errors, ClearErrors, StepTest, Report, Tune };

// step-test: what the Current Loop window's Manual Tuning sends, checked
// against the window's limits before anything goes on the wire.
struct StepTestOptions {
    std::optional<quint16> kp;        // 1 to 65535
    std::optional<quint16> ki;        // 0 to 65535
    std::optional<float> testCurrentA;  // 0 to 5
    QString csvPath;                  // empty: no CSV
    QString saveRunPath;              // empty: the run is not kept; else appended to this runs file
    double samplePeriodUs = 50;       // the drive's sampling period, for times in ms
};

// report: the commissioning report; the drive is only read.
struct ReportOptions {
    QString runsPath;  // empty: no step test in the report
    QString site;
    QString technician;
    QString customer;
    QString machine;      // machine or axis
    QString driveSerial;  // the drive's serial number
    QString motor;
};

// tune: the current-loop tuning search, bounded before anything is sent.
struct TuneOptions {
    std::optional<float> testCurrentA;  // 0 to 5 (a step of 0 A tells nothing, so above 0)
    double maxOvershootPercent = 5;     // 0 to 50
    int maxTests = 20;                  // 1 to 100
    bool apply = false;                 // write the recommendation and read it back
    bool autoStart = false;             // run Auto-Configuration and start from its gains too
    double samplePeriodUs = 50;
};

struct Arguments {
    Subcommand subcommand = Subcommand::Ports;
    QStringList operands;  // registers, assignments or the file
    QString port;          // "COM3", "/dev/ttyUSB0"; empty with --simulate
    bool simulate = false;
    bool json = false;
    bool quiet = false;  // no progress line on a terminal
    bool dryRun = false;
    bool store = false;
    bool yes = false;  // reset: the confirmation the program asks for
    bool storeAnyway = false;  // reset: store even with a factory value unconfirmed
    // step-test and tune: a test current above the drive's Out Current is run
    // only when asked for in so many words.
    bool aboveOutCurrent = false;
    StepTestOptions stepTest;
    ReportOptions report;
    TuneOptions tune;
    QString trafficLogPath;  // --log-traffic FILE: every frame and line event as text
    // --reply-timeout MS and --attempts N: as the program's Line Settings.
    drivelink::LineSettings lineSettings;
};

struct ParsedArguments {
    std::optional<Arguments> arguments;
    QString helpText;  // --help, --version: print and exit 0
    QString error;     // bad usage: print and exit 2
};

// arguments: without the program name.
ParsedArguments parseArguments(const QStringList& arguments);

// A message as a terminal should show it: control characters that came with
// the user's input (a file or register name) escaped, "\x1b" for ESC, so they
// can neither break the one line nor drive the terminal.
QString escapeControls(const QString& message);

QString toolHelp();
QString subcommandHelp(Subcommand subcommand);

// A register by number ("31") or by its name ("PeakCurrent", case ignored)
// among those that read back (reads) or take a write (writes).
std::optional<quint16> resolveRegister(const QString& text, bool forWrite, QString* error);

struct Assignment {
    quint16 reg;
    quint16 value;
};
// "PeakCurrent=3072" or "31=3072": refused before the wire when the value lies
// outside the register's range.
std::optional<Assignment> parseAssignment(const QString& text, QString* error);

} // namespace cli
