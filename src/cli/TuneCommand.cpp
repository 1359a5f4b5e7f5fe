/*
 * Runs the tune subcommand: it turns the parsed tune options into search options, runs the gain
 * search on the drive, and returns the step command to 0 after any step was sent. A recommendation
 * that met the targets is then applied, and stored when --store was asked. The search's hooks
 * print one line per step test in text mode and poll the optional StopRequest. Outcome carries
 * what the apply did, and the gains the drive confirmed holding, into the JSON object, the text
 * summary and the error lines. The exit code is chosen in a fixed order: restore failure, drive or
 * line failure, stop, no test run, unconfirmed apply, unconfirmed store, missed targets, then
 * success.
 */
#include "TuneCommand.h"

#include "driveconfig/ConfigFile.h"
#include "driveconfig/DriveTransfers.h"
#include "drivetasks/GainSearch.h"
#include "drivetasks/StepTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

using drivetasks::Figure;
using drivetasks::Gains;
using drivetasks::SearchEnd;
using drivetasks::SearchResult;
using drivetasks::StepFigures;
using drivetasks::TriedGains;

// A figure without a value prints as "-"; for example a value of 0.45 with 3 decimals and unit "
// ms" gives "0.450 ms".
QString figureText(const Figure& figure, int decimals, const QString& unit)
{
    return figure.exists() ? QStringLiteral("%1%2").arg(*figure.value, 0, 'f', decimals).arg(unit)
                           : QStringLiteral("-");
}

// "rise 0.450 ms, overshoot 3.2 %, settling 0.900 ms, error 0.10 %"
QString figuresLine(const StepFigures& figures)
{
    return QStringLiteral("rise %1, overshoot %2, settling %3, error %4")
        .arg(figureText(figures.msOf(figures.riseSamples), 3, QStringLiteral(" ms")),
             figureText(figures.overshootPercent, 1, QStringLiteral(" %")),
             figureText(figures.msOf(figures.settling2Samples), 3, QStringLiteral(" ms")),
             figureText(figures.steadyStateErrorPercent, 2, QStringLiteral(" %")));
}

QJsonObject gainsJson(Gains gains)
{
    return {{"kp", gains.kp}, {"ki", gains.ki}};
}

QJsonObject triedJson(const TriedGains& run)
{
    return {{"kp", run.gains.kp},
            {"ki", run.gains.ki},
            {"reason", drivetasks::reasonText(run.reason)},
            {"figures", drivetasks::toJson(run.figures)},
            {"met", run.verdict.met}};
}

// Supplies the JSON "end" word. A value outside the four cases falls through to an empty string.
QString endText(SearchEnd end)
{
    switch (end) {
    case SearchEnd::Finished: return QStringLiteral("finished");
    case SearchEnd::Stopped: return QStringLiteral("stopped");
    case SearchEnd::DriveFailed: return QStringLiteral("drive failed");
    case SearchEnd::LineLost: return QStringLiteral("line lost");
    }
    return {};
}

// Going has no text; resultJson calls this only when the ending is not Going, so "stoppedBecause"
// never carries an empty string.
QString endingText(drivetasks::SearchEnding ending)
{
    switch (ending) {
    case drivetasks::SearchEnding::ModelAgrees: return QStringLiteral("model agrees");
    case drivetasks::SearchEnding::NoBetterNeighbour: return QStringLiteral("no better neighbour");
    case drivetasks::SearchEnding::TestLimit: return QStringLiteral("test limit");
    case drivetasks::SearchEnding::Going: break;
    }
    return {};
}

// A default Outcome means no apply was attempted. runTune then fills only drive, from the search's
// own ledger.
struct Outcome {
    std::optional<drivetasks::GainsWrite> applied;
    // The original gains written back after an Apply that did not confirm.
    std::optional<drivetasks::GainsWrite> restoredAfterApply;
    bool stoppedDuringApply = false;  // a signal came after the recommendation was confirmed, before the store
    // Set when the apply confirmed and no stop came, before the store is tried. It is true with
    // --store even if the drive then did not confirm it (stored false).
    bool storeSent = false;
    bool stored = false;
    drivetasks::HeldGains drive;  // what the drive confirmed holding at the end
};

// "drive": the gains the drive confirmed, per register (null when it never
// did), and a value sent after them whose answer never came.
QJsonObject driveJson(const drivetasks::HeldGains& held)
{
    // Null means the register's value was never confirmed, as opposed to a confirmed 0.
    const auto confirmedValue = [](const drivetasks::HeldRegister& r) {
        return r.confirmed ? QJsonValue(*r.confirmed) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject json{{"kp", confirmedValue(held.kp)}, {"ki", confirmedValue(held.ki)}, {"confirmed", held.confirmed()}};
    const auto values = [](const QList<quint16>& sent) {
        QJsonArray array;
        for (quint16 value : sent)
            array.append(value);
        return array;
    };
    // Only registers with sent-but-unanswered values appear here, and "sentNotConfirmed" is left
    // out entirely when there are none.
    QJsonObject unconfirmed;
    if (!held.kp.sent.isEmpty())
        unconfirmed.insert("kp", values(held.kp.sent));
    if (!held.ki.sent.isEmpty())
        unconfirmed.insert("ki", values(held.ki.sent));
    if (!unconfirmed.isEmpty())
        json.insert("sentNotConfirmed", unconfirmed);
    return json;
}

QJsonObject resultJson(const SearchResult& result, const Outcome& outcome)
{
    QJsonArray history;
    for (const TriedGains& run : result.tried)
        history.append(triedJson(run));
    QJsonObject json{{"tests", int(result.tried.size())},
                     {"met", result.met()},
                     {"history", history},
                     {"end", endText(result.end)}};
    // With no test run there is no recommendation, and kp, ki and figures are absent rather than
    // null.
    if (const TriedGains* best = result.recommendation()) {
        json.insert("kp", best->gains.kp);
        json.insert("ki", best->gains.ki);
        json.insert("figures", drivetasks::toJson(best->figures));
    }
    if (result.original)
        json.insert("original", gainsJson(*result.original));
    if (result.autoConfigured)
        json.insert("autoConfiguration", gainsJson(*result.autoConfigured));
    // The write-back after an apply takes precedence over the search's own restore. When neither
    // happened, "restored" is absent.
    if (outcome.restoredAfterApply)
        json.insert("restored", outcome.restoredAfterApply->confirmed());
    else if (result.restore)
        json.insert("restored", result.restore->confirmed());
    // A confirmed apply that was followed by a write-back, because of a stop before the store,
    // still reports false. The drive no longer holds those gains.
    json.insert("applied", outcome.applied && outcome.applied->confirmed() && !outcome.restoredAfterApply);
    json.insert("stored", outcome.stored);
    json.insert("drive", driveJson(outcome.drive));
    json.insert("seconds", result.elapsedMs / 1000.0);
    json.insert("targets", QJsonObject{{"maxOvershootPercent", result.targets.maxOvershootPercent},
                                       {"maxSteadyStateErrorPercent", result.targets.maxSteadyStateErrorPercent},
                                       {"settlingBandPercent", 2}});
    if (result.ending != drivetasks::SearchEnding::Going)
        json.insert("stoppedBecause", endingText(result.ending));
    json.insert("modelDisagrees", result.modelDisagrees);
    return json;
}

void printSummary(QTextStream& out, const SearchResult& result)
{
    const TriedGains* best = result.recommendation();
    // With no test run the summary prints nothing at all, not even the test count.
    if (!best)
        return;
    out << (result.met() ? "Recommended" : "No tried gains met the targets; the best was")
        << QStringLiteral(": Kp %1, Ki %2 (%3)\n").arg(best->gains.kp).arg(best->gains.ki).arg(figuresLine(best->figures));
    for (const TriedGains& run : result.tried) {
        // Only the present gains and the Auto-Configuration run are repeated as reference points
        // beside the recommendation.
        if (run.reason == drivetasks::TryReason::PresentGains || run.reason == drivetasks::TryReason::AutoConfiguration)
            out << QStringLiteral("%1: Kp %2, Ki %3 (%4)\n")
                       .arg(run.reason == drivetasks::TryReason::PresentGains ? QStringLiteral("Present gains")
                                                                             : QStringLiteral("Auto-Configuration"))
                       .arg(run.gains.kp)
                       .arg(run.gains.ki)
                       .arg(figuresLine(run.figures));
    }
    // The elapsed time is shown with one decimal; for example 12345 ms prints as "12.3 s".
    out << QStringLiteral("%1 step tests in %2 s.\n").arg(result.tried.size()).arg(result.elapsedMs / 1000.0, 0, 'f', 1);
    if (const QString outcome = drivetasks::searchOutcomeText(result); !outcome.isEmpty())
        out << outcome << '\n';
}


// Apply: the recommendation written and read back, then stored when asked.
// One that does not confirm, or a stop before the store, is followed by the
// original gains, as at the end of a search, so the drive ends on a tested
// pair or says what it holds.
Outcome applyRecommendation(drivelink::Link& link, const SearchResult& result, bool store,
                            const std::function<bool()>& stopAsked)
{
    // Requires a recommendation from the search. It also dereferences result.original without a
    // check when it writes back.
    Outcome outcome;
    // Built before any write, so held() afterwards covers both the recommended write and any
    // write-back.
    const drivetasks::GainLedger ledger(link, result.drive);
    outcome.applied = drivetasks::writeGains(link, result.recommendation()->gains);
    if (outcome.applied->confirmed() && !stopAsked()) {
        outcome.storeSent = store;
        outcome.stored = store && driveconfig::storeDriveSettings(link);
    } else {
        // In this branch a confirmed write can only mean a stop was asked. An unconfirmed write is
        // a failure, not a stop.
        outcome.stoppedDuringApply = outcome.applied->confirmed();
        outcome.restoredAfterApply = drivetasks::writeGains(link, *result.original);
    }
    outcome.drive = ledger.held();
    return outcome;
}

// "the recommended gains Kp 18281, Ki 1572 were not confirmed: Ki (register 1)
// did not answer; the original gains Kp 1000, Ki 200 were written back. The
// drive holds: Kp (register 0) 1000, echoed; Ki (register 1) 200, echoed."
QString applyFailureText(const Outcome& outcome)
{
    // Called only for an unconfirmed apply, which always went through the write-back branch, so
    // restoredAfterApply is set. The reason is the failed register's exchange when there is one,
    // otherwise the mismatched read-back values.
    const drivetasks::GainsWrite& applied = *outcome.applied;
    const QString why = applied.failedRegister
                            ? drivetasks::gainRegisterName(*applied.failedRegister) + QLatin1Char(' ')
                                  + drivetasks::exchangeFailureText(applied.failedVerdict, applied.failedOnReadBack)
                            : QStringLiteral("the drive read back Kp %1, Ki %2")
                                  .arg(applied.readBack->kp)
                                  .arg(applied.readBack->ki);
    const drivetasks::GainsWrite& back = *outcome.restoredAfterApply;
    return QStringLiteral("the recommended gains Kp %1, Ki %2 were not confirmed: %3; the original gains Kp %4, Ki %5 "
                          "%6. The drive holds: %7.")
        .arg(applied.intended.kp)
        .arg(applied.intended.ki)
        .arg(why)
        .arg(back.intended.kp)
        .arg(back.intended.ki)
        .arg(back.confirmed() ? QStringLiteral("were written back") : QStringLiteral("could not be written back"),
             drivetasks::heldGainsText(outcome.drive));
}

} // namespace

namespace {

// After a stop during the apply or its store, what became of them, from
// what the drive echoed and read back.
QString applyStoppedText(const Outcome& outcome)
{
    const drivetasks::GainsWrite& applied = *outcome.applied;
    const QString recommended = QStringLiteral("Kp %1, Ki %2").arg(applied.intended.kp).arg(applied.intended.ki);
    // storeSent means the store branch ran and no write-back followed. Otherwise
    // restoredAfterApply was set.
    if (outcome.storeSent)
        return QStringLiteral("the recommended gains %1 were applied and read back, and the store was sent%2. The drive holds: %3.")
            .arg(recommended,
                 outcome.stored ? QStringLiteral(" and confirmed: the drive keeps them") : QStringLiteral(", not confirmed"),
                 drivetasks::heldGainsText(outcome.drive));
    const drivetasks::GainsWrite& back = *outcome.restoredAfterApply;
    return QStringLiteral("the recommended gains %1 were %2; the original gains Kp %3, Ki %4 %5. The drive holds: %6.")
        .arg(recommended, applied.confirmed() ? QStringLiteral("applied") : QStringLiteral("not confirmed"))
        .arg(back.intended.kp)
        .arg(back.intended.ki)
        .arg(back.confirmed() ? QStringLiteral("were written back and read back")
                              : QStringLiteral("could not be written back"),
             drivetasks::heldGainsText(outcome.drive));
}

// The one line of a search a signal stopped: what the drive holds now.
QString stoppedText(const SearchResult& result, const Outcome& outcome, const termination::StopRequest& stop)
{
    // Any apply attempt marks the stop as happening during the apply, whatever the search had done
    // before.
    if (outcome.applied)
        return QStringLiteral("stopped by %1 after %2 step tests, during the apply; %3")
            .arg(stop.signalName())
            .arg(result.tried.size())
            .arg(applyStoppedText(outcome));
    // result.restore present means the search itself wrote the original gains back before ending.
    const QString held = result.restore
                             ? QStringLiteral("the original gains Kp %1, Ki %2 were written back and read back")
                                   .arg(result.original->kp)
                                   .arg(result.original->ki)
                             : QStringLiteral("no gains had been sent");
    return QStringLiteral("stopped by %1 after %2 step tests; %3").arg(stop.signalName()).arg(result.tried.size()).arg(held);
}

} // namespace

int runTune(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
            const std::function<QString(const QString& exchange)>& failureOf, termination::StopRequest* stop)
{
    // With no StopRequest given, stops are never reported as asked.
    const auto stopAsked = [stop] { return stop && stop->requested(); };
    const TuneOptions& tune = arguments.tune;
    drivetasks::SearchOptions options;
    options.targets.maxOvershootPercent = tune.maxOvershootPercent;
    options.mostTests = tune.maxTests;
    // The test current must already be set by argument parsing; it is dereferenced here without a
    // check.
    options.testCurrentA = *tune.testCurrentA;
    options.samplePeriodUs = tune.samplePeriodUs;
    options.runAutoConfiguration = tune.autoStart;
    drivetasks::SearchHooks hooks;
    if (stop) {
        stop->setFinishing(QStringLiteral("the original gains are written back and read back first"));
        hooks.stopRequested = stopAsked;
    }
    // The per-test hook is installed only in text mode, so JSON output stays a single object.
    if (!arguments.json)
        hooks.tested = [&out, &tune, &options](const TriedGains& run, int number) {
            out << QStringLiteral("Test %1 of %2: Kp %3, Ki %4 (%5): %6%7\n")
                       .arg(number)
                       .arg(tune.maxTests)
                       .arg(run.gains.kp)
                       .arg(run.gains.ki)
                       .arg(drivetasks::reasonText(run.reason), figuresLine(run.figures),
                            run.verdict.met ? QStringLiteral(", meets the targets (%1)")
                                                  .arg(drivetasks::targetsText(options.targets, run.verdict.noisePercent))
                                            : QString());
            // Flushing after each test lets progress appear while a long search is still running.
            out.flush();
        };

    SearchResult result = drivetasks::searchGains(link, options, hooks);
    // The step command goes back to 0, as when the Current Loop window closes.
    if (result.lastSent && result.end != SearchEnd::LineLost)
        drivetasks::endStepTest(link);

    const auto fail = [&](const QString& message) {
        err << "axivane-cli: " << message << '\n';
        return kDriveFailed;
    };
    Outcome outcome;
    outcome.drive = result.drive;
    // Both cases mean the drive or the line gave up, so applying is skipped and the failure path
    // is taken below.
    const bool searchFailed = result.end == SearchEnd::DriveFailed || result.end == SearchEnd::LineLost;
    const TriedGains* best = result.recommendation();
    // The apply runs only after a clean search with a confirmed restore, no stop, and a best pair
    // that met the targets, and only when --apply was asked.
    if (!searchFailed && !result.restoreFailed() && !stopAsked() && best && best->verdict.met && tune.apply)
        outcome = applyRecommendation(link, result, arguments.store, stopAsked);
    // The result is printed before the failure checks, so a failing run still shows the tests it
    // ran.
    if (arguments.json)
        out << QJsonDocument(resultJson(result, outcome)).toJson(QJsonDocument::Indented);
    else
        printSummary(out, result);

    if (result.restoreFailed())
        return fail(drivetasks::restoreFailureText(result));
    if (searchFailed) {
        // Names the exchange that gave up, for example "Current Loop Proportional Gain (0)", or
        // the drive as a whole when no register was recorded.
        const QString exchange = result.failedRegister ? QStringLiteral("%1 (%2)")
                                                             .arg(driveconfig::registerName(*result.failedRegister))
                                                             .arg(*result.failedRegister)
                                                       : QStringLiteral("the drive");
        return fail(QStringLiteral("%1; the search stopped after %2 step tests%3")
                        .arg(failureOf(exchange))
                        .arg(result.tried.size())
                        .arg(result.restore ? QStringLiteral(", and the original gains were written back") : QString()));
    }
    // Checked after the failures above, so a drive failure during a stop reports the failure, not
    // the signal.
    if (stopAsked()) {
        err << "axivane-cli: " << stoppedText(result, outcome, *stop) << '\n';
        // The stop's own exit code is returned instead of a drive-failure code.
        return stop->exitCode();
    }
    if (!best)
        return fail(QStringLiteral("no step test was run"));
    if (outcome.applied && !outcome.applied->confirmed())
        return fail(applyFailureText(outcome));
    // Reached only when the apply confirmed, since an unconfirmed apply returned just above.
    if (tune.apply && arguments.store && outcome.applied && !outcome.stored)
        return fail(QStringLiteral("the drive did not confirm the store"));
    if (!arguments.json && outcome.applied)
        out << QStringLiteral("Applied Kp %1, Ki %2%3.\n")
                   .arg(best->gains.kp)
                   .arg(best->gains.ki)
                   .arg(outcome.stored ? QStringLiteral(" and stored them in the drive") : QString());
    // Missing the targets gives kTargetsMissed whether or not --apply was given. The extra line
    // explains only why nothing was applied.
    if (!result.met()) {
        if (tune.apply)
            err << "axivane-cli: not applied: no tried gains met the targets\n";
        return kTargetsMissed;
    }
    return kSuccess;
}

} // namespace cli
