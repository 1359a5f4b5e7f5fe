/*
 * Runs one drive subcommand from parsed arguments against a link and turns the outcome into an
 * exit code, with results on the output stream and one-line messages on the error stream. Runner
 * dispatches on the subcommand. Each branch checks its operands and files before the first
 * exchange, then reads or writes registers, and where it has to, ends the drive's state (step
 * command back to 0, store) before reporting. ExchangeWatch and ProgressLine listen to the link's
 * signals, so they must exist before any exchange. ExchangeWatch keeps the last verdict and reply
 * that failure lines are built from. ProgressLine keeps a rewriting progress line on stderr. With
 * --json, runDriveSubcommand buffers both streams and merges any failure into the one JSON object
 * printed at the end.
 */
#include "CliRunner.h"

#include "TuneCommand.h"

#include "driveconfig/ConfigFile.h"
#include "drivetasks/StepFigures.h"
#include "driveconfig/DriveTransfers.h"
#include "drivetasks/ErrorRecords.h"
#include "drivetasks/HeldGains.h"
#include "drivetasks/SamplesCsv.h"
#include "drivetasks/StepTest.h"
#include "files/AtomicFile.h"
#include "drive/RegisterMap.h"
#include "link/TrafficDecoder.h"
#include "driveconfig/SafetyBackups.h"
#include "report/CommissioningReport.h"
#include "report/TuningRuns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <span>

namespace cli {

namespace reg = drivelink::reg;
using driveconfig::Configuration;
using driveconfig::Difference;

namespace {

// Looks the register up by number and function code, so a number can have one name for reads and
// another for writes. A number missing from the map reads as "register 42" rather than failing.
// The default is the read function.
QString nameOf(quint16 number, quint8 function = reg::kReadHolding)
{
    const reg::RegisterInfo* info = reg::registerInfo(number, function);
    return info ? QLatin1String(info->name) : QStringLiteral("register %1").arg(number);
}

// Builds the object printed for each read register. "inUnit" appears only when valueText has a
// converted text for that register, so a register without a unit carries only the raw value.
QJsonObject registerJson(quint16 number, quint16 raw)
{
    QJsonObject entry{{"register", number}, {"name", nameOf(number)}, {"value", raw}};
    if (const QString text = reg::valueText(number, raw); !text.isEmpty())
        entry.insert("inUnit", text);
    return entry;
}

// The number is right-aligned to three places, so "31" prints as " 31" and 7 as "  7", and the
// names line up. The two-argument arg fills %2 and %3 in one pass.
QString registerLine(quint16 number, quint16 raw)
{
    return QStringLiteral("%1 %2 = %3\n").arg(number, 3).arg(nameOf(number), reg::numberWithText(number, raw));
}

// Keeps the list's order and any repeats, one name per register.
QJsonArray namesJson(const QList<quint16>& registers)
{
    QJsonArray names;
    for (quint16 number : registers)
        names.append(nameOf(number));
    return names;
}

// Each entry is "name (number)", for example "PeakCurrent (31)", joined by commas. An empty list
// prints "none" so the output line never ends blank.
QString namesText(const QList<quint16>& registers)
{
    QStringList names;
    for (quint16 number : registers)
        names.append(QStringLiteral("%1 (%2)").arg(nameOf(number)).arg(number));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// Each written register with the value it read back: "Kp (0) = 1000".
QString writtenText(const driveconfig::RestoreReport& report)
{
    // Takes each value from writtenValues by register number. The text shows what the drive
    // confirmed, not what the file asked for.
    QStringList written;
    for (quint16 number : report.written)
        written.append(QStringLiteral("%1 (%2) = %3").arg(nameOf(number)).arg(number).arg(report.writtenValues.value(number)));
    return written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", "));
}

// The register a restore stopped at, with what the drive confirmed of it,
// then those never sent.
QString notWrittenText(const driveconfig::RestoreReport& report)
{
    // The failed register comes first and the unsent ones second, joined by "; ". When neither
    // exists the result is "none".
    QStringList parts;
    if (report.failedRegister)
        parts.append(driveconfig::failedRegisterText(report));
    if (const QList<quint16> notSent = report.notSent(); !notSent.isEmpty())
        parts.append(QStringLiteral("%1 (not sent)").arg(namesText(notSent)));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral("; "));
}

// "confirmed" repeats each written register with the value read back, in the same shape as a read.
// "notSent" comes from the report's own notSent().
QJsonObject restoreJson(const driveconfig::RestoreReport& report, bool stored)
{
    QJsonArray confirmed;
    for (quint16 number : report.written)
        confirmed.append(registerJson(number, report.writtenValues.value(number)));
    QJsonObject json{{"written", namesJson(report.written)},
                     {"confirmed", confirmed},
                     {"notWritten", namesJson(report.notWritten)},
                     {"notSent", namesJson(report.notSent())},
                     {"stored", stored}};
    // The failure fields appear only when the restore stopped at a register. The ternary is
    // checked in order, so a differing read-back outranks an echo that was never read back, and
    // either outranks silence.
    if (report.failedRegister) {
        json.insert("failed", nameOf(*report.failedRegister));
        json.insert("failure", report.readBackDiffered ? "read back another value"
                               : report.failedEchoed   ? "echoed, not read back"
                                                       : "no answer");
        json.insert("sent", report.failedSent);
        if (report.failedReadBack)
            json.insert("readBack", *report.failedReadBack);
    }
    return json;
}

// Writes the object as indented JSON, the one format every JSON output in this file uses.
void printJson(QTextStream& out, const QJsonObject& object)
{
    out << QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// One row per difference, holding both sides' raw values so a script can see which way the change
// goes.
QJsonArray differencesJson(const QList<Difference>& changes)
{
    QJsonArray rows;
    for (const Difference& change : changes)
        rows.append(QJsonObject{{"register", change.reg},
                                {"name", nameOf(change.reg)},
                                {"driveValue", change.driveValue},
                                {"fileValue", change.fileValue}});
    return rows;
}

// diff: each difference. restore --dry-run: each write it would make, then
// that nothing was written.
void printDifferences(QTextStream& out, const QList<Difference>& changes, bool dryRun)
{
    // The arg calls always pass register, name, file value, drive value in that order. The two
    // formats only place %3 and %4 differently. For example, with drive 2048 and file 3072 a dry
    // run prints "would write  31 PeakCurrent: 3072 (the drive holds 2048)" and diff prints " 31
    // PeakCurrent: drive 2048, file 3072".
    for (const Difference& change : changes)
        out << QString::fromLatin1(dryRun ? "would write %1 %2: %3 (the drive holds %4)\n" : "%1 %2: drive %4, file %3\n")
                   .arg(change.reg, 3)
                   .arg(nameOf(change.reg))
                   .arg(change.fileValue)
                   .arg(change.driveValue);
    // With no differences the agreement line is printed in both modes, and a dry run still ends
    // with its nothing-written line.
    if (changes.isEmpty())
        out << "The drive holds the file's values.\n";
    if (dryRun)
        out << "Dry run: nothing was written.\n";
}

// Walks every record slot up to kErrorRecordCount, even empty ones. Each record's register is
// ErrorRecords plus its index, so record 2 sits at ErrorRecords + 2.
QJsonArray recordsJson(const drivetasks::ErrorRecords& records)
{
    QJsonArray rows;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        rows.append(QJsonObject{{"record", k},
                                {"register", reg::ErrorRecords + k},
                                {"value", records.values.at(size_t(k))},
                                {"flags", records.flags(k)},
                                {"errors", QJsonArray::fromStringList(records.flagNames(k))}});
    return rows;
}

// One line per record, as the Error Log's saved files have them.
void printRecords(QTextStream& out, const drivetasks::ErrorRecords& records)
{
    // Uses the records' own line text, so the output matches the Error Log's saved files.
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        out << records.line(k) << '\n';
}

// The samples in amperes against time, one row each.
QByteArray samplesCsv(const QList<float>& samplesA, double samplePeriodUs)
{
    // The span views the list's storage without copying. It stays valid because samplesA outlives
    // the call that reads it.
    const std::span<const float> samples(samplesA.constData(), size_t(samplesA.size()));
    // A single column under one heading. samplesTable derives the time column from the sample
    // period.
    return drivetasks::samplesTable({QStringLiteral("current (A)")}, {samples}, samplePeriodUs).toUtf8();
}

QString figureText(const drivetasks::Figure& figure, const QString& unit, int decimals)
{
    // A figure that could not be found prints "none (reason)". Otherwise the value is printed
    // fixed-point and the unit appended, for example 4.237 with " %" and 1 decimal gives "4.2 %".
    if (!figure.exists())
        return QStringLiteral("none (%1)").arg(figure.reason);
    return QStringLiteral("%1%2").arg(*figure.value, 0, 'f', decimals).arg(unit);
}

QString timeText(const drivetasks::StepFigures& figures, const drivetasks::Figure& samples)
{
    // A missing sample count falls back to "none (reason)" with no unit. Otherwise samples go to
    // one decimal and milliseconds to three, with milliseconds taken from msOf. This relies on
    // msOf giving a value whenever the sample count exists.
    if (!samples.exists())
        return figureText(samples, {}, 0);
    return QStringLiteral("%1 samples, %2 ms")
        .arg(*samples.value, 0, 'f', 1)
        .arg(*figures.msOf(samples).value, 0, 'f', 3);
}

void printFigures(QTextStream& out, const drivetasks::StepFigures& figures)
{
    // Labels are padded to one column. The peak's time is added only when a peak was found,
    // because timeText on a missing figure would only repeat "none".
    out << "Rise time 10 % to 90 %:   " << timeText(figures, figures.riseSamples) << '\n'
        << "Overshoot:                " << figureText(figures.overshootPercent, QStringLiteral(" %"), 1) << '\n'
        << "Settling time to +-2 %:   " << timeText(figures, figures.settling2Samples) << '\n'
        << "Settling time to +-5 %:   " << timeText(figures, figures.settling5Samples) << '\n'
        << "Steady-state error:       " << figureText(figures.steadyStateErrorPercent, QStringLiteral(" %"), 2) << '\n'
        << "Peak current:             " << figureText(figures.peakA, QStringLiteral(" A"), 3);
    if (figures.peakA.exists())
        out << " at " << timeText(figures, figures.peakSample);
    out << '\n';
}

// The verdict in a few words, as the one line of a failed exchange says it.
QString verdictWords(drivelink::ReplyVerdict verdict)
{
    using drivelink::ReplyVerdict;
    // Maps each verdict to the words used after "register (number): " in a failure line. Good maps
    // to "answered".
    switch (verdict) {
    case ReplyVerdict::Good: return QStringLiteral("answered");
    case ReplyVerdict::Late: return QStringLiteral("the reply came late");
    case ReplyVerdict::BadCrc: return QStringLiteral("the reply failed its CRC check");
    case ReplyVerdict::WrongAddress: return QStringLiteral("the reply came from another address");
    case ReplyVerdict::WrongFunction: return QStringLiteral("the reply had another function code");
    case ReplyVerdict::WrongByteCount: return QStringLiteral("the reply had a wrong byte count");
    case ReplyVerdict::WrongEcho: return QStringLiteral("the drive echoed another register or value");
    case ReplyVerdict::Short: return QStringLiteral("the reply was cut short");
    case ReplyVerdict::Silent: return QStringLiteral("no answer");
    case ReplyVerdict::TooLong: return QStringLiteral("the reply was too long");
    case ReplyVerdict::Refused: return QStringLiteral("the value has no 16-bit form, nothing was sent");
    case ReplyVerdict::LineLost: return QStringLiteral("the line to the drive was lost");
    case ReplyVerdict::DriveRefused: return QStringLiteral("the drive refused");
    case ReplyVerdict::Disagreed: return QStringLiteral("two reads in a row never gave the same value");
    }
    // Reached only by a value outside the listed enumerators, which gives empty words.
    return {};
}

// What the link's exchanges came to, from its own reports: the verdict of the
// last attempt, how many attempts in a row failed, and a device that vanished.
class ExchangeWatch {
public:
    // Every connection uses context_ as receiver, so Qt drops it when the watch is destroyed and
    // no lambda outlives the captured this. On each checked reply the count of failed attempts
    // resets to 0 on Good and grows by one otherwise. Three CRC failures and then silence give 4.
    explicit ExchangeWatch(drivelink::Link& link) : link_(link)
    {
        QObject::connect(&link, &drivelink::Link::replyChecked, &context_,
                         [this](const QByteArray& reply, drivelink::ReplyVerdict verdict) {
                             verdict_ = verdict;
                             reply_ = reply;
                             failedAttempts_ = verdict == drivelink::ReplyVerdict::Good ? 0 : failedAttempts_ + 1;
                         });
        // Once a device is recorded, failureOf and failureJson report the lost line ahead of any
        // verdict.
        QObject::connect(&link, &drivelink::Link::lineLost, &context_,
                         [this](const QString& device) { lostDevice_ = device; });
        // A disagreement sets the attempt count to kMostConfirmingReads so the line can say how
        // many reads were tried. It also keeps the last two value lists for the message.
        QObject::connect(&link, &drivelink::Link::readsDisagreed, &context_,
                         [this](quint16, const QList<quint16>& earlier, const QList<quint16>& later) {
                             verdict_ = drivelink::ReplyVerdict::Disagreed;
                             failedAttempts_ = drivelink::Link::kMostConfirmingReads;
                             disagreement_ = QStringLiteral(" (the last two: %1, then %2)")
                                                 .arg(valuesText(earlier), valuesText(later));
                         });
    }

    // "PeakCurrent (31): the reply failed its CRC check, 4 attempts",
    // "PeakCurrent (31): the drive refused the read: exception 2, illegal data
    // address", "PeakCurrent (31): the reply came late, 12 attempts; the drive
    // answers about 400 ms late, try --reply-timeout 600", or "the line to the
    // drive was lost: /dev/pts/3 vanished".
    QString failureOf(const QString& what) const
    {
        // A vanished device outranks every other cause, because no later verdict on that line
        // means anything.
        if (!lostDevice_.isEmpty())
            return QStringLiteral("the line to the drive was lost: %1 vanished").arg(lostDevice_);
        // A single failed attempt gets no count. From two on it adds ", N attempts".
        const QString attempts = failedAttempts_ > 1 ? QStringLiteral(", %1 attempts").arg(failedAttempts_) : QString();
        const auto code = refusalCode();
        // For a refusal, byte 1 of the reply with its high bit masked off gives the function the
        // drive refused, as a Modbus exception reply sets that bit. The code comes from
        // refusalCode. Any other verdict falls back to the verdict words, with bytes where that
        // applies.
        const QString words = code ? drivelink::refusalWords(quint8(reply_.at(1)) & 0x7F, *code) : verdictWithBytes();
        QString line = QStringLiteral("%1: %2%3").arg(what, words, attempts);
        // A disagreement replaces the line built above, putting the number of reads and the last
        // two values in place of the attempt count.
        if (verdict_ == drivelink::ReplyVerdict::Disagreed)
            line = QStringLiteral("%1: %2 in %3 reads%4; a reply came late on this line")
                       .arg(what, words)
                       .arg(failedAttempts_)
                       .arg(disagreement_);
        // Advice on a reply timeout is added only when the verdict is Late and the link recorded
        // how late the drive answered.
        if (const auto& late = link_.lastFailureCause().late; verdict_ == drivelink::ReplyVerdict::Late && late)
            line += QStringLiteral("; ") + drivelink::toolLateAdvice(*late);
        return line;
    }

    // The same for --json: {"verdict": "refused", "attempts": 1, "exception":
    // 2, "exceptionName": "illegal data address"}, or with "lateMs" and
    // "replyTimeoutThatServes" for a late drive.
    QJsonObject failureJson() const
    {
        // The verdict text switches to LineLost when a device vanished, matching what failureOf
        // says first.
        QJsonObject json{{"verdict", lostDevice_.isEmpty() ? drivelink::traffic::verdictText(verdict_)
                                                           : drivelink::traffic::verdictText(drivelink::ReplyVerdict::LineLost)},
                         {"attempts", failedAttempts_}};
        // The exception code and its name appear only for a drive refusal with a reply long enough
        // to carry the code.
        if (const auto code = refusalCode()) {
            json.insert("exception", *code);
            json.insert("exceptionName", drivelink::exceptionName(*code));
        }
        // Both timing fields come from the link's last failure cause, and only for a late verdict,
        // as in the text form.
        if (const auto& late = link_.lastFailureCause().late; verdict_ == drivelink::ReplyVerdict::Late && late) {
            json.insert("lateMs", late->answeredAfterMs);
            json.insert("replyTimeoutThatServes", late->replyWaitThatServesMs);
        }
        return json;
    }

private:
    // "no answer", or what came instead of one: "no answer (6 bytes, not a
    // whole reply)", "no answer (a reply from slave 2)".
    QString verdictWithBytes() const
    {
        // Only Silent and TooLong with some bytes received describe those bytes. Every other
        // verdict, or an empty reply, keeps the bare words.
        const QString words = verdictWords(verdict_);
        if (reply_.isEmpty() || (verdict_ != drivelink::ReplyVerdict::Silent && verdict_ != drivelink::ReplyVerdict::TooLong))
            return words;
        // Rebuilds the request from the drive address and the function of the last failed
        // exchange, so the decoder can say how the stray bytes relate to what was asked.
        const drivelink::Request request{drivelink::reg::kDriveAddress, link_.lastFailureCause().function};
        return QStringLiteral("%1 (%2)").arg(words, drivelink::traffic::unansweredBytesText(request, reply_));
    }

    // Prints the values separated by spaces, for example "3072 3071".
    static QString valuesText(const QList<quint16>& values)
    {
        QStringList texts;
        for (quint16 value : values)
            texts.append(QString::number(value));
        return texts.join(QLatin1Char(' '));
    }

    // A code exists only for a DriveRefused verdict whose reply reaches kRefusalLength. It is byte
    // 2 of the reply.
    std::optional<quint8> refusalCode() const
    {
        if (verdict_ != drivelink::ReplyVerdict::DriveRefused || reply_.size() < drivelink::kRefusalLength)
            return std::nullopt;
        return quint8(reply_.at(2));
    }

    // The link whose signals are watched and whose last failure cause adds the late-reply details.
    drivelink::Link& link_;
    // The bytes of the last checked reply. They are read for refusal codes and for the bytes of an
    // unanswered exchange.
    QByteArray reply_;
    QObject context_;  // the connections end with the watch
    // Starts as Silent, so a failure seen before any reply was checked reads "no answer".
    drivelink::ReplyVerdict verdict_ = drivelink::ReplyVerdict::Silent;
    // Failed replies in a row, up to and including the last one. A good reply resets it.
    int failedAttempts_ = 0;
    // Set once a device vanishes and never cleared for the watch's life.
    QString lostDevice_;
    QString disagreement_;
};

// One line on a terminal's stderr that rewrites itself as the exchanges go:
// "step 3 of 20: PeakCurrent (31), 1.1 s". A retry (the same frame again after
// a failed reply) is the same step. Silent unless enabled.
class ProgressLine {
public:
    // When disabled, nothing is connected and shown_ stays false, so clear and the destructor
    // write nothing.
    ProgressLine(drivelink::Link& link, QTextStream& err, bool enabled) : err_(err), enabled_(enabled)
    {
        if (!enabled_)
            return;
        clock_.start();
        QObject::connect(&link, &drivelink::Link::requestSent, &context_,
                         [this](const QByteArray& frame) { onRequest(frame); });
        QObject::connect(&link, &drivelink::Link::replyChecked, &context_,
                         [this](const QByteArray&, drivelink::ReplyVerdict verdict) {
                             lastReplyGood_ = verdict == drivelink::ReplyVerdict::Good;
                         });
    }
    // Erases the line on the way out so a later message does not land after the progress text.
    ~ProgressLine() { clear(); }

    // Zero leaves out the " of N" part. Runner sets the count of exchanges it expects.
    void setTotal(int steps) { total_ = steps; }
    // Before any other line goes to stderr.
    void clear()
    {
        // "\r\x1b[K" returns to the start of the line and erases it with the ANSI
        // erase-to-end-of-line sequence. The line is then left empty for the message that follows.
        if (!shown_)
            return;
        err_ << "\r\x1b[K";
        err_.flush();
        shown_ = false;
    }

private:
    void onRequest(const QByteArray& frame)
    {
        // A new step begins after a good reply, or with a frame that differs from the last one.
        // For example, frame A failing, A again succeeding, then B gives steps 1, 1, 2. The same
        // frame again after a good reply, as in a confirming read, counts as a new step.
        if (lastReplyGood_ || frame != lastFrame_)
            ++step_;
        // Cleared on each request, so the next request counts as a retry unless a good reply
        // arrives in between.
        lastReplyGood_ = false;
        lastFrame_ = frame;
        const auto request = drivelink::traffic::parseRequest(frame);
        const QString what = request ? QStringLiteral("%1 (%2)").arg(nameOf(request->reg, request->function)).arg(request->reg)
                                     : QString();
        // The total shown never falls below the current step. A run that needs more exchanges than
        // expected reads "step 22 of 22" rather than "step 22 of 20".
        const QString of = total_ > 0 ? QStringLiteral(" of %1").arg(std::max(total_, step_)) : QString();
        // The time is seconds since the line was enabled, to one decimal.
        err_ << "\r\x1b[K"
             << QStringLiteral("step %1%2: %3, %4 s").arg(step_).arg(of, what).arg(double(clock_.elapsed()) / 1000.0, 0, 'f', 1);
        err_.flush();
        shown_ = true;
    }

    // The receiver of both connections, so they end with the progress line.
    QObject context_;
    QTextStream& err_;
    bool enabled_;
    QElapsedTimer clock_;
    int total_ = 0;
    int step_ = 0;
    QByteArray lastFrame_;
    bool lastReplyGood_ = false;
    bool shown_ = false;
};

// Runs one subcommand. It holds references to the link, arguments, streams and options, so all of
// them must outlive it. watch_ and progress_ are connected in the constructor, before the first
// exchange.
class Runner {
public:
    Runner(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
           const RunOptions& options)
        : link_(link), arguments_(arguments), out_(out), err_(err), options_(options), watch_(link),
          progress_(link, err, options.progress)
    {
    }

    // Every drive subcommand maps to one method, and diff shares restore in read-only mode. Tune
    // first refuses a step above Out Current, relying on the parsed arguments holding a test
    // current. It then hands the failure wording and the stop object to runTune. Ports needs no
    // drive, so reaching it here is a usage error.
    int run()
    {
        switch (arguments_.subcommand) {
        case Subcommand::Read: return read();
        case Subcommand::Write: return write();
        case Subcommand::Backup: return backup();
        case Subcommand::Restore: return restore(arguments_.dryRun);
        case Subcommand::Diff: return restore(true);
        case Subcommand::Store: return store();
        case Subcommand::Reset: return reset();
        case Subcommand::Errors: return errors();
        case Subcommand::ClearErrors: return clearErrors();
        case Subcommand::StepTest: return stepTest();
        case Subcommand::Report: return commissioningReport();
        case Subcommand::Tune:
            if (const auto refused = refuseAboveOutCurrent(*arguments_.tune.testCurrentA))
                return *refused;
            return runTune(link_, arguments_, out_, err_,
                           [this](const QString& exchange) { return watch_.failureOf(exchange); }, options_.stop);
        case Subcommand::Ports: break;
        }
        return kBadUsage;
    }

private:
    // The progress line is cleared first so the message starts at column 0. Control characters in
    // it are escaped, because it can carry user input.
    void say(const QString& message)
    {
        progress_.clear();
        err_ << "axivane-cli: " << escapeControls(message) << '\n';
    }
    int usage(const QString& message)
    {
        say(message);
        return kBadUsage;
    }
    // A stop reason from outside, such as a failing traffic log, turns a drive failure into exit 3
    // with that reason as the message.
    int driveFailed(const QString& message)
    {
        // Stopped from outside (the traffic log failed): that is the news,
        // not the exchanges it cut short.
        if (const QString stop = options_.stoppedBecause ? options_.stoppedBecause() : QString(); !stop.isEmpty())
            return badFile(stop);
        say(message);
        return kDriveFailed;
    }
    int badFile(const QString& message)
    {
        say(message);
        return kBadFile;
    }

    // A stop signal came (Ctrl+C, a kill, a closed terminal); asked between exchanges.
    bool stopAsked() const { return options_.stop && options_.stop->requested(); }
    // What the command still finishes once stopped, for the refusal of a second signal.
    void finishingOnStop(const QString& what)
    {
        // Tells the stop object what is still being finished, so the message on a second signal
        // can name it. There is nothing to tell without a stop object.
        if (options_.stop)
            options_.stop->setFinishing(what);
    }
    // The one line of a command a signal ended, and 128 + the signal.
    int stoppedBySignal(const QString& what)
    {
        // Reached only after stopAsked() was true, which needs options_.stop to be set. The exit
        // code comes from the stop object.
        say(QStringLiteral("stopped by %1; %2").arg(options_.stop->signalName(), what));
        return options_.stop->exitCode();
    }
    // The one line of a failed exchange: the register, the verdict, and what
    // became of the subcommand.
    // With --json the failure also goes to stdout, unless the subcommand's
    // own output carries it.
    int exchangeFailed(quint16 number, quint8 function, const QString& consequence, bool printJsonFailure = true)
    {
        // The name is looked up with the exchange's own function, so a failed write names the
        // register as the write map knows it.
        const QString what = QStringLiteral("%1 (%2)").arg(nameOf(number, function)).arg(number);
        const QString line = watch_.failureOf(what) + consequence;
        // The JSON error object is written only when the caller's own output does not carry the
        // failure, and only when no outside stop reason is set. In that case driveFailed reports
        // the stop reason instead.
        if (printJsonFailure && arguments_.json && (!options_.stoppedBecause || options_.stoppedBecause().isEmpty()))
            printJson(out_, {{"error", line}, {"register", number}, {"failure", watch_.failureJson()}});
        return driveFailed(line);
    }

    // A step above the drive's Out Current drives the winding past the
    // current it is set to carry: without --above-out-current the Out
    // Current is read first and such a step refused before anything is sent.
    std::optional<int> refuseAboveOutCurrent(float testCurrentA)
    {
        // With --above-out-current, or a current of 0 or less, nothing is compared and nothing is
        // read.
        if (arguments_.aboveOutCurrent || testCurrentA <= 0)
            return std::nullopt;
        // The drive's Out Current is taken from the PeakCurrent register, read with retries.
        const auto held = link_.readRegistersWithRetry(reg::kDriveAddress, reg::PeakCurrent, reg::kSingleCount);
        // A failed read exits as a drive failure before any step is sent.
        if (!held)
            return exchangeFailed(reg::PeakCurrent, reg::kReadHolding, QStringLiteral("; nothing was sent"));
        if (!drivetasks::aboveOutCurrent(testCurrentA, held.unsignedRegister()))
            return std::nullopt;
        // A step above Out Current counts as bad usage (exit 2), and the message names the flag
        // that allows it.
        return usage(drivetasks::aboveOutCurrentText(testCurrentA, held.unsignedRegister())
                     + QStringLiteral("; nothing was sent: give --above-out-current to run it all the same"));
    }

    int read()
    {
        // Every operand is resolved before the first read, so one bad name sends nothing at all.
        QList<quint16> registers;
        for (const QString& operand : arguments_.operands) {
            QString error;
            const auto number = resolveRegister(operand, false, &error);
            if (!number)
                return usage(error);
            registers.append(*number);
        }
        // One step per register. Retries and confirming reads stay within the same step or raise
        // the shown total.
        progress_.setTotal(int(registers.size()));
        QJsonArray rows;
        for (quint16 number : registers) {
            // Each register is read with confirmation. The first failure ends the command: text
            // lines already printed stay, while JSON rows gathered so far are not printed.
            const auto result = link_.readRegistersConfirmed(reg::kDriveAddress, number, reg::kSingleCount);
            if (!result)
                return exchangeFailed(number, reg::kReadHolding, {});
            if (arguments_.json)
                rows.append(registerJson(number, result.unsignedRegister()));
            else
                out_ << registerLine(number, result.unsignedRegister());
        }
        // In JSON mode all rows go out as one object only after every read succeeded.
        if (arguments_.json)
            printJson(out_, {{"registers", rows}});
        return kSuccess;
    }

    int write()
    {
        // All assignments are parsed, with ranges checked, before anything goes on the wire.
        QList<Assignment> assignments;
        for (const QString& operand : arguments_.operands) {
            QString error;
            const auto assignment = parseAssignment(operand, &error);
            if (!assignment)
                return usage(error);
            assignments.append(*assignment);
        }
        progress_.setTotal(int(assignments.size()));
        // A stop is checked only between registers, so a write under way always finishes. This
        // line tells a second signal that.
        finishingOnStop(QStringLiteral("the register under way is written first"));
        QList<quint16> written;
        for (const Assignment& assignment : assignments) {
            if (stopAsked())
                return writeStopped(written, assignments);
            // On a failed write, the failing register and every later one form notWritten. The
            // written list grows in step with the loop, so its size is the index of the failure.
            // With three assignments and the second failing, written is [first] and notWritten is
            // [second, third].
            if (!link_.writeRegisterWithRetry(reg::kDriveAddress, assignment.reg, assignment.value)) {
                QList<quint16> notWritten;
                for (qsizetype i = written.size(); i < assignments.size(); ++i)
                    notWritten.append(assignments.at(i).reg);
                // The report carries the failure JSON itself, so exchangeFailed is told not to
                // print another JSON object.
                reportWrites(written, notWritten, watch_.failureJson());
                return exchangeFailed(assignment.reg, reg::kWriteSingle,
                                      QStringLiteral("; not written: %1").arg(namesText(notWritten)), false);
            }
            written.append(assignment.reg);
        }
        reportWrites(written, {});
        // A signal that came during the last write still ends with the signal's exit code, after
        // every register was written.
        return stopAsked() ? stoppedBySignal(QStringLiteral("every register was written")) : kSuccess;
    }

    // Stopped between two registers: those echoed, and those never sent.
    int writeStopped(const QList<quint16>& written, const QList<Assignment>& assignments)
    {
        // Registers from the first unwritten index on were never sent, because the stop came
        // between exchanges.
        QList<quint16> notSent;
        for (qsizetype i = written.size(); i < assignments.size(); ++i)
            notSent.append(assignments.at(i).reg);
        reportWrites(written, notSent);
        // Text output adds the unsent list. In JSON it is already in "notWritten".
        if (!arguments_.json)
            out_ << "Not sent: " << namesText(notSent) << '\n';
        return stoppedBySignal(QStringLiteral("%1 of %2 registers written; not sent: %3")
                                   .arg(written.size())
                                   .arg(assignments.size())
                                   .arg(namesText(notSent)));
    }

    void reportWrites(const QList<quint16>& written, const QList<quint16>& notWritten,
                      const QJsonObject& failure = {})
    {
        // Adds "failure" only when one is given. Text output lists only what was written, because
        // the failure line on stderr names the rest.
        QJsonObject json{{"written", namesJson(written)}, {"notWritten", namesJson(notWritten)}};
        if (!failure.isEmpty())
            json.insert("failure", failure);
        if (arguments_.json)
            printJson(out_, json);
        else
            out_ << "Written: " << namesText(written) << '\n';
    }

    int backup()
    {
        // The path is the first operand. Its place is checked first so an unwritable path costs no
        // reads.
        const QString path = arguments_.operands.at(0);
        // A place that cannot take the file is said before the drive is read.
        if (const QString reason = files::cannotWriteReason(path); !reason.isEmpty())
            return badFile(files::SaveOutcome{false, path, reason}.message());
        progress_.setTotal(int(driveconfig::configurationRegisters().size()));
        quint16 failed = 0;
        // Fills failed with the register whose read failed, so the failure line can name it.
        const auto configuration = driveconfig::readConfiguration(link_, &failed);
        if (!configuration)
            return exchangeFailed(failed, reg::kReadHolding, QStringLiteral("; nothing saved"));
        // Saving comes before any output, so a save failure prints no success line.
        if (const auto saved = driveconfig::saveConfiguration(path, *configuration); !saved)
            return badFile(saved.message());
        // The JSON output is the saved configuration itself, parsed back from its file form. Text
        // output gives the count of registers saved.
        if (arguments_.json)
            printJson(out_, QJsonDocument::fromJson(driveconfig::toJson(*configuration)).object());
        else
            out_ << "Saved " << configuration->values.size() << " registers to " << escapeControls(arguments_.operands.at(0)) << '\n';
        return kSuccess;
    }

    // diff, restore --dry-run and restore: validate, read the drive, compare,
    // and (restore) write only the changed registers.
    int restore(bool readOnly)
    {
        // The drive is read through a callback handed to compareWithFile. The progress total is
        // set as that read starts, and the read stops when a signal is asked.
        const QString path = arguments_.operands.at(0);
        const int reads = int(driveconfig::configurationRegisters().size());
        quint16 failed = 0;
        const auto comparison = driveconfig::compareWithFile(path, [this, reads, &failed] {
            progress_.setTotal(reads);
            return driveconfig::readConfiguration(link_, &failed, [this] { return stopAsked(); });
        });
        // A stop is checked before the drive failure, so a read cut short by a signal is not
        // reported as a failed exchange.
        if (comparison.driveUnread && stopAsked())
            return stoppedBySignal(QStringLiteral("the restore stopped while the drive was read; nothing written"));
        if (comparison.driveUnread)
            return exchangeFailed(failed, reg::kReadHolding, QStringLiteral("; nothing written"));
        // A file that could not be used is reported as bad file (exit 3), with the file's error
        // after the path.
        if (!comparison.succeeded())
            return badFile(QStringLiteral("%1: %2").arg(path, comparison.fileError));
        // An older file: what it lacks is left as the drive holds it, and said so.
        if (const QString lacking = driveconfig::missingRegistersNote(comparison.file); !lacking.isEmpty()) {
            // A note on the file's missing registers goes to stderr, after clearing the progress
            // line, and does not change the outcome.
            progress_.clear();
            err_ << path << ": " << lacking << '\n';
        }
        const QList<Difference>& changes = comparison.changes;
        // diff and restore --dry-run end here, with no backup and no writes.
        if (readOnly)
            return reportDifferences(changes);
        // The total adds a write and a read-back for each change. For example, 40 reads and 3
        // changes give 46.
        progress_.setTotal(reads + 2 * int(changes.size()));  // each change written and read back
        QString backupPath;
        // A backup is made only when there is something to write. Without one nothing is written
        // and the run exits 3.
        if (!changes.isEmpty()) {
            const auto backup = keepBackup(comparison.drive, QStringLiteral("restore"));
            if (!backup)
                return badFile(QStringLiteral("no backup of the drive's configuration: %1; nothing written")
                                   .arg(backup.error));
            backupPath = backup.path;
        }
        finishingOnStop(QStringLiteral("the register under way is written and read back first"));
        const auto report = driveconfig::writeChangedRegisters(link_, changes, [this] { return stopAsked(); });
        // The store is sent only when every change was confirmed, --store was given and no stop
        // was asked.
        const bool storeSent = report.complete() && arguments_.store && !stopAsked();
        if (storeSent)
            finishingOnStop(QStringLiteral("the store under way ends first"));
        // storeDriveSettings runs only when storeSent is true, because && stops short before it.
        const bool stored = storeSent && driveconfig::storeDriveSettings(link_);
        // The written/not written report is printed in both modes before the exit code is chosen,
        // so a failed or stopped restore still shows what reached the drive.
        if (arguments_.json) {
            QJsonObject json = restoreJson(report, stored);
            if (!backupPath.isEmpty())
                json.insert("backup", backupPath);
            printJson(out_, json);
        } else {
            printBackup(backupPath);
            out_ << "Written: " << writtenText(report) << '\n'
                 << "Not written: " << notWrittenText(report) << '\n'
                 << (stored ? "Stored in the drive.\n" : "")
                 << (!arguments_.store && !report.written.isEmpty() ? kNotStoredNote : "");
        }
        // The outcomes are checked in order: stopped between registers, stopped at a failed
        // register, stopped around the store, store unconfirmed.
        if (report.stopped)
            return stoppedBySignal(QStringLiteral("the restore stopped between registers; written: %1")
                                       .arg(writtenText(report)));
        if (!report.complete()) {
            // A report that is neither stopped nor complete names the register it failed at.
            const quint16 failedRegister = *report.failedRegister;
            // A differing read-back has its own line with both values. The JSON report already
            // carries the failure, so exchangeFailed is not used here.
            if (report.readBackDiffered)
                return driveFailed(QStringLiteral("%1 (%2) read back %3 after %4 was sent; the restore stopped there")
                                       .arg(nameOf(failedRegister))
                                       .arg(failedRegister)
                                       .arg(*report.failedReadBack)
                                       .arg(report.failedSent));
            return exchangeFailed(failedRegister, reg::kWriteSingle, QStringLiteral("; the restore stopped there"), false);
        }
        // A stop after the writes is told three ways: store not sent, sent and confirmed, or sent
        // and unconfirmed.
        if (arguments_.store && stopAsked())
            return stoppedBySignal(!storeSent ? QStringLiteral("every register was written; the store was not sent")
                                   : stored   ? QStringLiteral("every register was written, and the store was sent and "
                                                               "confirmed: the drive keeps them")
                                              : QStringLiteral("every register was written; the store was sent, not confirmed"));
        // An unconfirmed store is a drive failure even though every register was written.
        if (arguments_.store && !stored)
            return exchangeFailed(reg::StoreCommand, reg::kWriteSingle, QStringLiteral("; the drive did not confirm the store"),
                                  false);
        return kSuccess;
    }

    // Printed after a restore that wrote values without --store.
    static constexpr const char* kNotStoredNote =
        "Not stored: the drive keeps these values until it is switched off. Run `axivane-cli store` to keep them.\n";

    // diff: exit 4 when the drive and the file differ, so a script can tell.
    // restore --dry-run: what a restore would write, and that it wrote nothing.
    int reportDifferences(const QList<Difference>& changes)
    {
        // restore(true) is reached by both diff and restore --dry-run, so the subcommand tells
        // them apart here.
        const bool dryRun = arguments_.subcommand == Subcommand::Restore;
        if (arguments_.json) {
            QJsonObject report{{"differences", differencesJson(changes)}};
            if (dryRun)
                report.insert("written", false);
            printJson(out_, report);
        } else {
            printDifferences(out_, changes, dryRun);
        }
        // Only diff exits 4 on differences. A dry run exits 0 whatever it would write.
        return !dryRun && !changes.isEmpty() ? kDiffers : kSuccess;
    }

    int store()
    {
        // One exchange. A stop is checked only after the store ends.
        progress_.setTotal(1);
        finishingOnStop(QStringLiteral("the store under way ends first"));
        const bool stored = driveconfig::storeDriveSettings(link_);
        // JSON prints "stored": false as well, and text prints nothing on failure, leaving the
        // error line to say why.
        if (arguments_.json)
            printJson(out_, {{"stored", stored}});
        else if (stored)
            out_ << "Stored in the drive.\n";
        if (stopAsked())
            return stoppedBySignal(stored ? QStringLiteral("the store under way ended and the drive confirmed it")
                                          : QStringLiteral("the drive did not confirm the store under way"));
        return stored ? kSuccess
                      : exchangeFailed(reg::StoreCommand, reg::kWriteSingle,
                                       QStringLiteral("; the drive did not confirm the store"), false);
    }

    // The program's Reset: the factory values, then the store. With a value
    // the drive did not confirm the settings are not stored unless asked
    // (--store-anyway): the stored ones stay what the drive held.
    int reset()
    {
        // The total is every configuration read, each factory value and one store. The whole
        // configuration is read first so the backup holds what the drive held.
        const int reads = int(driveconfig::configurationRegisters().size());
        progress_.setTotal(reads + int(reg::kFactoryResetOrder.size()) + 1);
        quint16 failed = 0;
        const auto drive = driveconfig::readConfiguration(link_, &failed, [this] { return stopAsked(); });
        // A read cut short by a signal exits with the signal's code. Any other read failure exits
        // as a drive failure. Neither writes or backs up anything.
        if (!drive)
            return stopAsked() ? stoppedBySignal(QStringLiteral("the reset stopped while the drive was read; nothing written"))
                               : exchangeFailed(failed, reg::kReadHolding, QStringLiteral("; no backup, nothing written"));
        // Without a backup nothing is written and the run exits 3.
        const auto backup = keepBackup(*drive, QStringLiteral("reset"));
        if (!backup)
            return badFile(QStringLiteral("no backup of the drive's configuration: %1; nothing written").arg(backup.error));
        finishingOnStop(QStringLiteral("the factory value under way is written first"));
        const auto writes =
            driveconfig::writeFactoryValuesUntil(link_, reg::kFactoryResetOrder, [this] { return stopAsked(); });
        // A stop between factory values, or one asked during the last write, ends here without
        // sending the store.
        if (writes.stopped || stopAsked())
            return resetStopped(writes, backup.path, std::nullopt);
        const bool written = writes.complete();
        // The store is sent when every factory value was confirmed, or when --store-anyway asks
        // for it despite unconfirmed values.
        const bool storeSent = written || arguments_.storeAnyway;
        finishingOnStop(QStringLiteral("the store under way ends first"));
        const bool stored = storeSent && driveconfig::storeDriveSettings(link_);
        if (stopAsked())
            return resetStopped(writes, backup.path, storeSent ? std::optional(stored) : std::nullopt);
        if (arguments_.json) {
            printJson(out_, {{"written", written},
                             {"stored", stored},
                             {"backup", backup.path},
                             {"notConfirmed", namesJson(writes.failed)},
                             {"notSent", namesJson(writes.notSent)}});
        } else {
            printBackup(backup.path);
            if (written && stored)
                out_ << "Reset to the factory values and stored.\n";
        }
        // An unconfirmed factory value exits as a drive failure. The message lists the unconfirmed
        // values, any unsent ones, and the store's fate, for example "not every factory value was
        // confirmed: Kp (0) sent, not confirmed; the settings were not stored (--store-anyway
        // stores them)".
        if (!written)
            return driveFailed(QStringLiteral("not every factory value was confirmed: %1%2; %3")
                                   .arg(namesText(writes.failed) + QStringLiteral(" sent, not confirmed"),
                                        writes.notSent.isEmpty() ? QString()
                                                                 : QStringLiteral("; %1 not sent").arg(namesText(writes.notSent)),
                                        !storeSent ? QStringLiteral("the settings were not stored (--store-anyway stores them)")
                                        : stored   ? QStringLiteral("the settings were stored all the same (--store-anyway)")
                                                   : QStringLiteral("the drive did not confirm the store")));
        // With every value confirmed, the store alone decides the exit code.
        return stored ? kSuccess
                      : exchangeFailed(reg::StoreCommand, reg::kWriteSingle,
                                       QStringLiteral("; the drive did not confirm the store"), false);
    }

    // Stopped by a signal: between two factory values (nothing stored, the
    // drive goes back to its stored settings when switched off), or during the
    // store. store: nothing when it was not sent, else whether the drive
    // confirmed it.
    int resetStopped(const driveconfig::FactoryWrites& writes, const QString& backupPath, std::optional<bool> store)
    {
        // nullopt means the store was not sent, and value_or counts that as not stored.
        const bool stored = store.value_or(false);
        if (arguments_.json)
            printJson(out_, {{"written", writes.complete()},
                             {"stored", stored},
                             {"backup", backupPath},
                             {"writtenRegisters", namesJson(writes.written)},
                             {"notConfirmed", namesJson(writes.failed)},
                             {"notSent", namesJson(writes.notSent)}});
        else {
            printBackup(backupPath);
            out_ << "Written: " << namesText(writes.written) << '\n'
                 << "Not sent: " << namesText(writes.notSent) << '\n';
            if (!writes.failed.isEmpty())
                out_ << "Sent, not confirmed: " << namesText(writes.failed) << '\n';
        }
        // For example, "5 of 12 factory values": how far the reset got out of the whole reset
        // order.
        const QString values = QStringLiteral("%1 of %2 factory values").arg(writes.written.size()).arg(reg::kFactoryResetOrder.size());
        // The three endings follow store: sent and confirmed, sent but unconfirmed, or never sent.
        if (stored)
            return stoppedBySignal(QStringLiteral("the reset wrote %1 and the store was sent and confirmed: "
                                                  "the drive keeps them").arg(values));
        if (store)
            return stoppedBySignal(QStringLiteral("the reset wrote %1; the store was sent, not confirmed")
                                       .arg(values));
        return stoppedBySignal(QStringLiteral("the reset stopped after %1 and nothing was stored; "
                                              "the drive goes back to its stored settings when it is switched off")
                                   .arg(values));
    }

    // The drive's configuration as read before a change, kept in the backups folder.
    driveconfig::BackupOutcome keepBackup(driveconfig::Configuration drive, const QString& change)
    {
        // The configuration is taken by value, so recording the port does not change the caller's
        // copy. The time is UTC.
        drive.port = link_.port().deviceName();
        return driveconfig::saveBackup(drive, change, QDateTime::currentDateTimeUtc());
    }
    void printBackup(const QString& path)
    {
        // No backup path, as when a restore had nothing to write, prints no line.
        if (!path.isEmpty())
            out_ << "The configuration the drive held before is saved in " << QDir::toNativeSeparators(path) << '\n';
    }

    int errorRecordsFailed(const QString& consequence)
    {
        // The failure line names the records by one fixed text rather than by register.
        return driveFailed(watch_.failureOf(QStringLiteral("the error records (16 to 25)")) + consequence);
    }

    int errors()
    {
        // The records are read as one exchange.
        progress_.setTotal(1);
        const auto records = drivetasks::readErrorRecords(link_);
        if (!records)
            return errorRecordsFailed({});
        if (arguments_.json)
            printJson(out_, {{"records", recordsJson(*records)}});
        else
            printRecords(out_, *records);
        return kSuccess;
    }

    // As the Error Log's "Clear All Errors": the clear, then the records read
    // again, so what is printed is what the drive holds afterwards.
    int clearErrors()
    {
        // Two exchanges: the clear and the read that follows.
        progress_.setTotal(2);
        finishingOnStop(QStringLiteral("the clear under way ends first"));
        const bool cleared = drivetasks::clearErrorRecords(link_);
        // A stop after the clear prints whether it was confirmed and skips the second read.
        if (stopAsked()) {
            if (arguments_.json)
                printJson(out_, {{"cleared", cleared}});
            else if (cleared)
                out_ << "Cleared the error records.\n";
            return stoppedBySignal(cleared ? QStringLiteral("the clear was sent and confirmed; the records were not read again")
                                           : QStringLiteral("the clear was sent, not confirmed"));
        }
        // Here the JSON failure object is printed, because nothing else has been printed yet.
        if (!cleared)
            return exchangeFailed(reg::ClearErrorsCommand, reg::kWriteSingle, QStringLiteral("; the drive did not confirm the clear"));
        // The records are read again after the clear. JSON output carries them only if that read
        // succeeded, and "cleared" is true either way.
        const auto records = drivetasks::readErrorRecords(link_);
        if (arguments_.json)
            printJson(out_, records ? QJsonObject{{"cleared", true}, {"records", recordsJson(*records)}}
                                    : QJsonObject{{"cleared", true}});
        else
            out_ << "Cleared the error records.\n";
        // A failed read after a confirmed clear is still a drive failure, and the message says it
        // came after the clear.
        if (!records)
            return errorRecordsFailed(QStringLiteral(" after the clear"));
        if (!arguments_.json)
            printRecords(out_, *records);
        return kSuccess;
    }

    // The window's Manual Tuning with the given values, then the step command
    // back to 0 as when the window closes. A CSV place that cannot take the
    // file is said before anything is sent, so it costs no step; the file
    // replaces the old one only once complete.
    int stepTest()
    {
        // Both files are checked before the Out Current read, so a bad path costs no exchange.
        const StepTestOptions& options = arguments_.stepTest;
        if (const QString refused = runsFileRefusal(options.saveRunPath); !refused.isEmpty())
            return badFile(refused);
        if (!options.csvPath.isEmpty())
            if (const QString reason = files::cannotWriteReason(options.csvPath); !reason.isEmpty())
                return badFile(files::SaveOutcome{false, options.csvPath, reason}.message());
        // This read of Out Current is the first exchange when a test current above 0 is asked
        // without --above-out-current.
        if (const auto refused = refuseAboveOutCurrent(*options.testCurrentA))
            return *refused;
        progress_.setTotal(kStepTestExchanges);
        finishingOnStop(QStringLiteral("the step command is set back to 0 first"));
        // kp, ki and testCurrentA are dereferenced here, relying on parsing having filled them for
        // step-test.
        auto values = drivetasks::StepTestValues::fixed(*options.kp, *options.ki, *options.testCurrentA);
        values.stopRequested = [this] { return stopAsked(); };
        // gains is built on the link before the run. A stopped run asks it for the gains the drive
        // holds.
        const drivetasks::GainLedger gains(link_);
        const auto run = drivetasks::runStepTest(link_, values);
        if (run.stopped)
            return stepTestStopped(gains.held());
        // Once the step command may have reached the drive, it is ended as
        // the window's closing ends it, whatever came after.
        const bool stepSent = run.ok() || run.failedRegister == reg::StepTestCommand
                              || run.failedRegister == reg::StepResponseBuffer;
        // The step command is ended only when it may have been sent, that is on success or on a
        // failure at the step command or the sample buffer.
        const bool ended = stepSent && drivetasks::endStepTest(link_);
        // Only the sample buffer is read. Every other failed register was being written, and the
        // failure line looks the name up with that function.
        if (!run.ok()) {
            const quint16 failed = *run.failedRegister;
            return exchangeFailed(failed, failed == reg::StepResponseBuffer ? reg::kReadHolding : reg::kWriteSingle,
                                  QStringLiteral("; the step test stopped there"));
        }
        // The figures use the test current the run reports and the given sample period, so times
        // in ms follow that period.
        const auto figures = drivetasks::stepFigures(std::span<const float>(run.samplesA.constData(), size_t(run.samplesA.size())),
                                                      run.testCurrentA, options.samplePeriodUs);
        // Files are written only after the run, and a failure here exits 3 even though the step
        // was run and ended.
        if (!options.csvPath.isEmpty())
            if (const auto saved = files::saveAtomically(options.csvPath, samplesCsv(run.samplesA, options.samplePeriodUs));
                !saved)
                return badFile(saved.message());
        if (!options.saveRunPath.isEmpty()) {
            // The run is kept with its gains, current, sample period, UTC time and samples. The
            // port is passed to appendRun along with it.
            const report::TuningRun kept{run.kp, run.ki, run.testCurrentA, options.samplePeriodUs,
                                         QDateTime::currentDateTimeUtc(), {run.samplesA.begin(), run.samplesA.end()}};
            if (const QString error = report::appendRun(options.saveRunPath, kept, link_.port().deviceName());
                !error.isEmpty())
                return badFile(error);
        }
        // Results are printed only after both files were saved.
        printStepTest(run, figures);
        // A signal during the run's last exchanges still exits with its code, saying whether the
        // step command is back at 0.
        if (stopAsked())
            return stoppedBySignal(ended ? QStringLiteral("the step test had run and the step command is back at 0")
                                         : QStringLiteral("the drive did not confirm the step command back at 0"));
        // An unconfirmed end of the step is a drive failure, after the results were printed.
        return ended ? kSuccess
                     : exchangeFailed(reg::StepTestCommand, reg::kWriteSingle,
                                      QStringLiteral("; the drive did not confirm the end of the step test"), false);
    }

    // Stopped between two of its exchanges: the step command goes back to 0,
    // as the window's Stop and closing leave it, whether or not it was sent.
    int stepTestStopped(const drivetasks::HeldGains& gains)
    {
        // The end is sent whatever the stopped run reached, then the gains the drive holds are
        // added to the message.
        const bool ended = drivetasks::endStepTest(link_);
        return stoppedBySignal((ended ? QStringLiteral("the step test stopped and the step command is back at 0")
                                      : QStringLiteral("the step test stopped; the drive did not confirm the step "
                                                       "command back at 0"))
                               + gainsAfterStopText(gains));
    }

    // What a stopped step test left in the gain registers, from what the
    // drive echoed: "; the drive holds Kp (register 0) 300, echoed; Ki was
    // not sent, so the drive keeps the Ki it held before".
    static QString gainsAfterStopText(const drivetasks::HeldGains& gains)
    {
        // A gain counts as touched when it was confirmed or anything was sent for it.
        const auto touched = [](const drivetasks::HeldRegister& r) { return r.confirmed || !r.sent.isEmpty(); };
        // Neither gain touched means the drive's gains are as they were.
        if (!touched(gains.kp) && !touched(gains.ki))
            return QStringLiteral("; no gain was sent");
        QString text = QStringLiteral("; the drive holds %1").arg(drivetasks::heldGainsText(gains));
        // Only Ki gets this note, for the case where a stop came between Kp and Ki.
        if (!touched(gains.ki))
            text += QStringLiteral("; Ki was not sent, so the drive keeps the Ki it held before");
        return text;
    }

    void printStepTest(const drivetasks::StepTestRun& run, const drivetasks::StepFigures& figures)
    {
        const StepTestOptions& options = arguments_.stepTest;
        // JSON carries every sample as a number in amperes, and the CSV path only when one was
        // given.
        if (arguments_.json) {
            QJsonArray samples;
            for (float amps : run.samplesA)
                samples.append(double(amps));
            QJsonObject report{{"kp", run.kp},
                               {"ki", run.ki},
                               {"testCurrentA", run.testCurrentA},
                               {"figures", drivetasks::toJson(figures)},
                               {"samplesA", samples}};
            if (!options.csvPath.isEmpty())
                report.insert("csv", options.csvPath);
            printJson(out_, report);
            return;
        }
        // The heading line gives the sample count and the spacing in microseconds. The figures
        // follow it.
        out_ << QStringLiteral("Step test: Kp %1, Ki %2, test current %3 A; %4 samples, %5 us apart\n")
                    .arg(run.kp)
                    .arg(run.ki)
                    .arg(run.testCurrentA)
                    .arg(run.samplesA.size())
                    .arg(options.samplePeriodUs);
        printFigures(out_, figures);
        if (!options.csvPath.isEmpty())
            out_ << "Samples saved to " << escapeControls(options.csvPath) << '\n';
        if (!options.saveRunPath.isEmpty())
            out_ << "Run added to " << escapeControls(options.saveRunPath) << '\n';
    }

    // Why a run could not be added to path, found before the step is run: a
    // file there that is not a runs file, or a place that takes no file.
    static QString runsFileRefusal(const QString& path)
    {
        // An empty path means no runs file, so there is nothing to refuse.
        if (path.isEmpty())
            return {};
        // Whatever is there already must be a runs file; a FIFO or a device is refused before a byte is sent.
        if (QFileInfo::exists(path)) {
            // An existing path must load as a runs file. Anything else there, such as another
            // file, a FIFO or a device, is refused with loadRuns' error.
            if (const auto existing = report::loadRuns(path); !existing)
                return QStringLiteral("%1: %2; nothing was sent").arg(path, existing.error);
        }
        // A path that does not exist yet only has to be a place that can take a file.
        const QString reason = files::cannotWriteReason(path);
        return reason.isEmpty() ? QString() : QStringLiteral("%1: %2; nothing was sent").arg(path, reason);
    }

    // The runs file is checked and the report's place looked at before the
    // drive is asked anything; the drive is only read, and the PDF reaches the
    // disk whole or not at all.
    int commissioningReport()
    {
        // The path is the first operand. Runs are loaded and the output place checked before the
        // drive is read, so either failure costs no exchange.
        const QString path = arguments_.operands.at(0);
        const ReportOptions& options = arguments_.report;
        report::ReportContent content;
        report::TuningRuns candidateRuns;   // chosen from once the drive's gains are read
        if (!options.runsPath.isEmpty()) {
            auto runs = report::loadRuns(options.runsPath);
            if (!runs)
                return badFile(QStringLiteral("%1: %2; no report written").arg(options.runsPath, runs.error));
            candidateRuns = std::move(*runs.runs);
        }
        if (const QString reason = files::cannotWriteReason(path); !reason.isEmpty())
            return badFile(QStringLiteral("%1: %2; the drive was not read").arg(path, reason));
        QString failure;
        // The drive is only read. failure names the exchange that failed, and it goes through the
        // watch for the verdict.
        auto drive = report::readDriveState(link_, &failure);
        if (!drive)
            return driveFailed(watch_.failureOf(failure) + QStringLiteral("; no report written"));
        content.programVersion = QCoreApplication::applicationVersion();
        content.madeAt = QDateTime::currentDateTimeUtc();
        content.port = link_.port().deviceName();
        content.details = {options.customer, options.machine, options.driveSerial, options.motor, options.site,
                           options.technician};
        content.drive = std::move(*drive);
        // Runs are chosen only when the file held any, and they are matched against the gains the
        // drive holds.
        if (!candidateRuns.runs.empty()) {
            content.runs = report::latestRuns(candidateRuns, report::heldGains(content.drive));
            // The note gives how many runs were chosen out of how many in the file, the file's
            // name, the time it was saved in UTC and the port it was saved from.
            content.runsSource = QStringLiteral("%1 of the %2 runs in %3, saved %4 from %5.")
                                     .arg(content.runs.size())
                                     .arg(candidateRuns.runs.size())
                                     .arg(QFileInfo(options.runsPath).fileName(),
                                          candidateRuns.savedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                                          candidateRuns.port);
        }
        // The page size follows the system locale.
        if (const QString error = report::saveReport(path, content, report::pageSizeFor(QLocale::system()));
            !error.isEmpty())
            return badFile(error);
        // JSON gives counts of registers and chosen runs, plus the error records read for the
        // report.
        if (arguments_.json)
            printJson(out_, {{"report", path},
                             {"registers", content.drive.configuration.values.size()},
                             {"runs", qint64(content.runs.size())},
                             {"records", recordsJson(content.drive.errors)}});
        else
            out_ << "Report written to " << escapeControls(path) << '\n';
        return kSuccess;
    }

    // Kp, Ki, the test current, the step, the samples, the end of the step.
    static constexpr int kStepTestExchanges = 6;

    // watch_ is declared before progress_, so it is built first. Both connect to the link in their
    // constructors.
    drivelink::Link& link_;
    const Arguments& arguments_;
    QTextStream& out_;
    QTextStream& err_;
    const RunOptions& options_;
    ExchangeWatch watch_;
    ProgressLine progress_;
};

} // namespace

namespace {

// A traffic log that failed after the last exchange still fails the run: the
// log promised every frame.
int withLateLogFailure(int code, const RunOptions& options, QTextStream& err)
{
    // A code already at 3, or options with no stop reason, passes through unchanged.
    if (code == kBadFile || !options.stoppedBecause)
        return code;
    const QString stop = options.stoppedBecause();
    if (stop.isEmpty())
        return code;
    // A non-empty stop reason overrides even success. A read that succeeded before the traffic log
    // failed still exits 3.
    err << "axivane-cli: " << escapeControls(stop) << '\n';
    return kBadFile;
}

// The subcommand's JSON report with the failure added: "error", its one line
// on stderr without the tool's name, and "exit". An empty report gives an
// object of the two alone.
QByteArray jsonWithOutcome(const QString& report, const QString& said, int code)
{
    // A report that is empty or not an object parses to an empty object, so the result still holds
    // the failure fields.
    QJsonObject json = QJsonDocument::fromJson(report.toUtf8()).object();
    if (code != kSuccess) {
        const QString prefix = QStringLiteral("axivane-cli: ");
        // The last non-empty stderr line is taken as the error, with the tool's prefix removed.
        // For example, "axivane-cli: Kp (0): no answer\n" gives "error": "Kp (0): no answer".
        QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            QString last = lines.takeLast();
            json.insert("error", last.startsWith(prefix) ? last.mid(prefix.size()) : last);
        }
        // Failure fields are added only for a non-zero code, so a successful report stays as the
        // subcommand printed it.
        json.insert("exit", code);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

} // namespace

int runDriveSubcommand(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
                       const RunOptions& options)
{
    // Without --json the runner writes straight to the given streams.
    if (!arguments.json)
        return withLateLogFailure(Runner(link, arguments, out, err, options).run(), options, err);
    // Kept until the end, so that a failure can join the report in one object.
    QString report;
    QString said;
    int code = 0;
    {
        QTextStream reportStream(&report);
        QTextStream saidStream(&said);
        // A late traffic-log failure is added to the captured stderr, so it also becomes the JSON
        // "error".
        code = withLateLogFailure(Runner(link, arguments, reportStream, saidStream, options).run(), options, saidStream);
    }
    // The captured stderr lines are still shown, before the one JSON object on stdout.
    err << said;
    err.flush();
    out << jsonWithOutcome(report, said, code);
    return code;
}

} // namespace cli
