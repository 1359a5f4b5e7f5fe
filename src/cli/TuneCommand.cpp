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

struct Outcome {
    std::optional<drivetasks::GainsWrite> applied;
    bool stored = false;
};

QJsonObject resultJson(const SearchResult& result, const Outcome& outcome)
{
    QJsonArray history;
    for (const TriedGains& run : result.tried)
        history.append(triedJson(run));
    QJsonObject json{{"tests", int(result.tried.size())},
                     {"met", result.met()},
                     {"history", history},
                     {"end", endText(result.end)}};
    if (const TriedGains* best = result.recommendation()) {
        json.insert("kp", best->gains.kp);
        json.insert("ki", best->gains.ki);
        json.insert("figures", drivetasks::toJson(best->figures));
    }
    if (result.original)
        json.insert("original", gainsJson(*result.original));
    if (result.autoConfigured)
        json.insert("autoConfiguration", gainsJson(*result.autoConfigured));
    if (result.restore)
        json.insert("restored", result.restore->confirmed());
    json.insert("applied", outcome.applied && outcome.applied->confirmed());
    json.insert("stored", outcome.stored);
    return json;
}

void printSummary(QTextStream& out, const SearchResult& result)
{
    const TriedGains* best = result.recommendation();
    if (!best)
        return;
    out << (result.met() ? "Recommended" : "No tried gains met the targets; the best was")
        << QStringLiteral(": Kp %1, Ki %2 (%3)\n").arg(best->gains.kp).arg(best->gains.ki).arg(figuresLine(best->figures));
    for (const TriedGains& run : result.tried) {
        if (run.reason == drivetasks::TryReason::PresentGains || run.reason == drivetasks::TryReason::AutoConfiguration)
            out << QStringLiteral("%1: Kp %2, Ki %3 (%4)\n")
                       .arg(run.reason == drivetasks::TryReason::PresentGains ? QStringLiteral("Present gains")
                                                                             : QStringLiteral("Auto-Configuration"))
                       .arg(run.gains.kp)
                       .arg(run.gains.ki)
                       .arg(figuresLine(run.figures));
    }
    out << QStringLiteral("%1 step tests.\n").arg(result.tried.size());
}

} // namespace

namespace {

// The one line of a search a signal stopped: what the drive holds now.
QString stoppedText(const SearchResult& result, const termination::StopRequest& stop)
{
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
    const auto stopAsked = [stop] { return stop && stop->requested(); };
    const TuneOptions& tune = arguments.tune;
    drivetasks::SearchOptions options;
    options.targets.maxOvershootPercent = tune.maxOvershootPercent;
    options.mostTests = tune.maxTests;
    options.testCurrentA = *tune.testCurrentA;
    options.samplePeriodUs = tune.samplePeriodUs;
    options.runAutoConfiguration = tune.autoStart;
    drivetasks::SearchHooks hooks;
    if (stop) {
        stop->setFinishing(QStringLiteral("the original gains are written back and read back first"));
        hooks.stopRequested = stopAsked;
    }
    if (!arguments.json)
        hooks.tested = [&out, &tune](const TriedGains& run, int number) {
            out << QStringLiteral("Test %1 of %2: Kp %3, Ki %4 (%5): %6%7\n")
                       .arg(number)
                       .arg(tune.maxTests)
                       .arg(run.gains.kp)
                       .arg(run.gains.ki)
                       .arg(drivetasks::reasonText(run.reason), figuresLine(run.figures),
                            run.verdict.met ? QStringLiteral(", meets the targets") : QString());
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
    const bool searchFailed = result.end == SearchEnd::DriveFailed || result.end == SearchEnd::LineLost;
    const TriedGains* best = result.recommendation();
    if (!searchFailed && !result.restoreFailed() && !stopAsked() && best && best->verdict.met && tune.apply) {
        outcome.applied = drivetasks::writeGains(link, best->gains);
        outcome.stored = outcome.applied->confirmed() && arguments.store && driveconfig::storeDriveSettings(link);
    }
    if (arguments.json)
        out << QJsonDocument(resultJson(result, outcome)).toJson(QJsonDocument::Indented);
    else
        printSummary(out, result);

    if (result.restoreFailed())
        return fail(drivetasks::restoreFailureText(result));
    if (searchFailed) {
        const QString exchange = result.failedRegister ? QStringLiteral("%1 (%2)")
                                                             .arg(driveconfig::registerName(*result.failedRegister))
                                                             .arg(*result.failedRegister)
                                                       : QStringLiteral("the drive");
        return fail(QStringLiteral("%1; the search stopped after %2 step tests%3")
                        .arg(failureOf(exchange))
                        .arg(result.tried.size())
                        .arg(result.restore ? QStringLiteral(", and the original gains were written back") : QString()));
    }
    if (stopAsked()) {
        err << "axivane-cli: " << stoppedText(result, *stop) << '\n';
        return stop->exitCode();
    }
    if (!best)
        return fail(QStringLiteral("no step test was run"));
    if (outcome.applied && !outcome.applied->confirmed())
        return fail(QStringLiteral("the recommended gains Kp %1, Ki %2 did not read back; the drive may hold others")
                        .arg(best->gains.kp)
                        .arg(best->gains.ki));
    if (tune.apply && arguments.store && outcome.applied && !outcome.stored)
        return fail(QStringLiteral("the drive did not confirm the store"));
    if (!arguments.json && outcome.applied)
        out << QStringLiteral("Applied Kp %1, Ki %2%3.\n")
                   .arg(best->gains.kp)
                   .arg(best->gains.ki)
                   .arg(outcome.stored ? QStringLiteral(" and stored them in the drive") : QString());
    if (!result.met()) {
        if (tune.apply)
            err << "axivane-cli: not applied: no tried gains met the targets\n";
        return kTargetsMissed;
    }
    return kSuccess;
}

} // namespace cli
