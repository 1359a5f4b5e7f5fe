/*
 * Runs the current-loop tuning search against the drive. It reads the present gains, optionally
 * runs Auto-Configuration, then runs step tests with the start gains and then with whatever
 * GainProposer offers. It stops when the proposer has nothing more, the test limit is reached,
 * Stop is asked or an exchange fails. Once the original gains are known, every exit goes through
 * the finish lambda. That lambda copies the proposer's state into the SearchResult and writes the
 * original gains back whenever lastSent is set. The text functions turn a SearchResult or a failed
 * exchange into sentences for the window and the command line.
 */
#include "GainSearch.h"

#include "StepTest.h"
#include "drive/Registers.h"
#include "link/TrafficDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drivetasks {

namespace reg = drivelink::reg;

namespace {

constexpr int kAutoConfigurationMs = 2000;   // the drive has its gains within two seconds

} // namespace

// --- on the drive ----------------------------------------------------------------

GainsWrite writeGains(drivelink::Link& link, Gains gains)
{
    // Kp is written before Ki, and the first write that fails ends the function, so Ki is never
    // sent after a failed Kp.
    GainsWrite write;
    write.intended = gains;
    for (const auto& [number, value] : {std::pair(reg::CurrentLoopProportionalGain, gains.kp),
                                        std::pair(reg::CurrentLoopIntegralGain, gains.ki)}) {
        if (const auto sent = link.write(number, value); !sent) {
            write.failedRegister = number;
            write.failedVerdict = sent.verdict;
            return write;
        }
    }
    const auto kp = link.read(reg::CurrentLoopProportionalGain);
    // Ki is read only when Kp answered; otherwise ki copies the failed kp result, so both count as
    // failed below.
    const auto ki = kp ? link.read(reg::CurrentLoopIntegralGain) : kp;
    if (!kp || !ki) {
        write.failedOnReadBack = true;
        // The failing register is Ki when Kp answered, otherwise Kp.
        write.failedRegister = kp ? reg::CurrentLoopIntegralGain : reg::CurrentLoopProportionalGain;
        write.failedVerdict = kp ? ki.verdict : kp.verdict;
        // When Kp's read failed, nothing disagreed with the echoes. When Kp answered, it must
        // equal the value written, or echoedOnly stays false and confirmed() fails.
        write.echoedOnly = !kp || kp.unsignedRegister() == gains.kp;
        return write;
    }
    // Both answered; confirmed() then compares readBack with intended.
    write.readBack = Gains{kp.unsignedRegister(), ki.unsignedRegister()};
    return write;
}

namespace {

SearchEnd failureEnd(drivelink::Link& link)
{
    return link.lineIsLost() ? SearchEnd::LineLost : SearchEnd::DriveFailed;
}

// Reads Kp, then Ki, and records the first register that fails in result; Ki is not read when Kp
// fails.
std::optional<Gains> readGains(drivelink::Link& link, SearchResult& result)
{
    const auto kp = link.read(reg::CurrentLoopProportionalGain);
    if (!kp) {
        result.failedRegister = reg::CurrentLoopProportionalGain;
        return std::nullopt;
    }
    const auto ki = link.read(reg::CurrentLoopIntegralGain);
    if (!ki) {
        result.failedRegister = reg::CurrentLoopIntegralGain;
        return std::nullopt;
    }
    return Gains{kp.unsignedRegister(), ki.unsignedRegister()};
}

// The drive's own choice: the command, its two seconds, the gains it set.
std::optional<Gains> autoConfigure(drivelink::Link& link, SearchResult& result)
{
    if (!link.write(reg::AutoConfigurationCommand, 1)) {
        result.failedRegister = reg::AutoConfigurationCommand;
        return std::nullopt;
    }
    // A fixed wait with no polling, so the gains are read only after the drive has had its two
    // seconds.
    link.waitMs(kAutoConfigurationMs);
    return readGains(link, result);
}

} // namespace

SearchResult searchGains(drivelink::Link& link, const SearchOptions& options, const SearchHooks& hooks)
{
    SearchResult result;
    // The ledger is built before any exchange, and held() fills result.drive both on the early
    // return and in finish.
    const GainLedger ledger(link);
    const qint64 startMs = link.clock().nowMs();
    // A missing stopRequested hook means Stop is never asked.
    const auto stopAsked = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };
    const auto finish = [&](SearchEnd end, const GainProposer& proposer) {
        result.end = end;
        result.tried = proposer.tried();
        result.best = proposer.best();
        result.targets = options.targets;
        result.modelDisagrees = proposer.modelDisagrees();
        if (end == SearchEnd::Finished)
            result.ending = proposer.ending() == SearchEnding::Going ? SearchEnding::TestLimit : proposer.ending();
        // Whatever the end, the drive gets back the gains it began with.
        if (result.lastSent)
            result.restore = writeGains(link, *result.original);
        result.drive = ledger.held();
        result.elapsedMs = link.clock().nowMs() - startMs;
        return result;
    };
    GainProposer proposer(options.targets, options.testCurrentA, options.samplePeriodUs);

    result.original = readGains(link, result);
    result.drive = ledger.held();
    // With no original gains there is nothing to write back, so this return skips finish and its
    // restore.
    if (!result.original) {
        result.end = failureEnd(link);
        result.elapsedMs = link.clock().nowMs() - startMs;
        return result;
    }
    // otherStart is used as given unless Auto-Configuration runs, which replaces it below.
    result.autoConfigured = options.otherStart;
    if (options.runAutoConfiguration && !stopAsked()) {
        // Set before the command, so a failure while reading the new gains still leads finish to
        // restore the originals.
        result.lastSent = result.original;  // the command changes the gains
        result.autoConfigured = autoConfigure(link, result);
        if (!result.autoConfigured)
            return finish(failureEnd(link), proposer);
    }

    std::vector<std::pair<Gains, TryReason>> starts{{*result.original, TryReason::PresentGains}};
    // The Auto-Configuration start is tried only when it differs from the present gains, so the
    // same gains are never tested twice at the start.
    if (result.autoConfigured && *result.autoConfigured != *result.original)
        starts.emplace_back(*result.autoConfigured, TryReason::AutoConfiguration);

    // An option of 0 becomes 1 and 500 becomes 100, so the present gains are always tested first.
    const int mostTests = std::clamp(options.mostTests, 1, kMostTests);
    for (int number = 1; number <= mostTests; ++number) {
        // Test numbers up to starts.size() take the start gains in order; later tests ask the
        // proposer. With two starts, test 3 is the first to call next(), which by then has two
        // runs to work from.
        const auto next = size_t(number) <= starts.size() ? std::optional(starts[size_t(number) - 1]) : proposer.next();
        if (!next)
            break;
        // Stop is checked after the next gains are chosen but before any of them are written.
        if (stopAsked())
            return finish(SearchEnd::Stopped, proposer);
        const auto [gains, reason] = *next;
        if (hooks.testStarting)
            hooks.testStarting(number, mostTests, gains);
        StepTestValues values = StepTestValues::fixed(gains.kp, gains.ki, options.testCurrentA);
        values.stopRequested = hooks.stopRequested;
        result.lastSent = gains;  // a write that gave up may still have reached the drive
        const StepTestRun run = runStepTest(link, values);
        // A stopped test is not added to the proposer, so tried holds only complete runs.
        if (run.stopped)
            return finish(SearchEnd::Stopped, proposer);
        if (!run.ok()) {
            result.failedRegister = run.failedRegister;
            return finish(failureEnd(link), proposer);
        }
        // The samples are copied into a vector for the proposer; the hook gets the judged run the
        // proposer now holds.
        const TriedGains& tried = proposer.add(gains, reason, {run.samplesA.begin(), run.samplesA.end()});
        if (hooks.tested)
            hooks.tested(tried, number);
    }
    return finish(SearchEnd::Finished, proposer);
}

namespace {

// How an exchange failed, as a write and as a read-back; %1 is the verdict.
struct FailureTexts {
    drivelink::ReplyVerdict verdict;
    const char* onWrite;
    const char* onReadBack;
};
constexpr FailureTexts kFailureTexts[] = {
    {drivelink::ReplyVerdict::Silent, "did not answer", "did not answer when read back"},
    {drivelink::ReplyVerdict::LineLost, "got no answer: the line to the drive was lost",
     "was not read back: the line to the drive was lost"},
};
constexpr FailureTexts kOtherFailure{drivelink::ReplyVerdict::Good, "answered wrongly (%1)",
                                     "answered its read-back wrongly (%1)"};

} // namespace

QString exchangeFailureText(drivelink::ReplyVerdict verdict, bool readBack)
{
    // Any verdict not listed in kFailureTexts, Good included, takes the "answered wrongly"
    // wording.
    FailureTexts texts = kOtherFailure;
    for (const FailureTexts& row : kFailureTexts)
        if (row.verdict == verdict)
            texts = row;
    QString text = QString::fromLatin1(readBack ? texts.onReadBack : texts.onWrite);
    // Only the fallback wordings hold %1, which becomes the verdict's text.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(drivelink::traffic::verdictText(verdict));
    return text;
}

QString searchOutcomeText(const SearchResult& result)
{
    const TriedGains* best = result.recommendation();
    // Stopped or failed searches and searches with no runs get no outcome sentence.
    if (result.end != SearchEnd::Finished || !best)
        return {};
    // The noise figure goes into the targets text only when the recommendation met the targets.
    QString text = result.met() ? QStringLiteral("The recommendation meets the targets: %1.")
                                      .arg(targetsText(result.targets, best->verdict.noisePercent))
                                : QStringLiteral("No tried gains met the targets: %1.").arg(targetsText(result.targets));
    switch (result.ending) {
    case SearchEnding::ModelAgrees:
        text += QStringLiteral(" The search stopped when the model, refitted with the last run, proposed the same "
                               "gains again.");
        break;
    case SearchEnding::NoBetterNeighbour:
        text += QStringLiteral(" The search stopped when no neighbouring gains did better.");
        break;
    case SearchEnding::TestLimit:
    // Going is worded like TestLimit, though finish already maps Going to TestLimit for a finished
    // search.
    case SearchEnding::Going:
        text += QStringLiteral(" The search stopped at its limit of %1 step tests: better gains may remain.")
                    .arg(result.tried.size());
        break;
    }
    if (result.modelDisagrees)
        text += QStringLiteral(" The model does not explain the runs, so the recommendation rests on the measured "
                               "runs alone.");
    return text;
}

QString restoreFailureText(const SearchResult& result)
{
    // This is empty when no write-back was attempted or when it confirmed.
    if (!result.restoreFailed())
        return {};
    const GainsWrite& restore = *result.restore;
    const Gains original = restore.intended;
    const QString meant = QStringLiteral("The drive's original gains Kp %1, Ki %2 could not be written back to "
                                         "%3 and %4: ")
                              .arg(original.kp)
                              .arg(original.ki)
                              .arg(gainRegisterName(reg::CurrentLoopProportionalGain),
                                   gainRegisterName(reg::CurrentLoopIntegralGain));
    // With no failed register, both read-backs answered and disagreed with the intended gains, so
    // readBack is present.
    const QString failed = restore.failedRegister
                               ? gainRegisterName(*restore.failedRegister) + QLatin1Char(' ')
                                     + exchangeFailureText(restore.failedVerdict, restore.failedOnReadBack)
                               : QStringLiteral("the drive read back Kp %1, Ki %2")
                                     .arg(restore.readBack->kp)
                                     .arg(restore.readBack->ki);
    return meant + failed + QStringLiteral(". The drive holds: %1. Check the gains before the motor runs.")
                                .arg(heldGainsText(result.drive));
}

} // namespace drivetasks
