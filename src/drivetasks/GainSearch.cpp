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

constexpr double kLowestKp = 1;
constexpr double kHighestGain = 65535;
constexpr int kAutoConfigurationMs = 2000;   // the drive has its gains within two seconds

// Two gains this close (3 % apart, or one register unit) are the same experiment.
constexpr double kSameGainRatio = 1.03;

// The model is trusted only where it explains the runs to within 5 % of the
// test current per sample; measurement noise of a few milliamperes is far less.
constexpr double kLargestTrustedResidual = 0.05;
// Runs whose current went beyond 2.5 x the test current rang or hit the supply:
// a linear model cannot take them in.
constexpr double kLargestFittedPeak = 2.5;
// Proposals stay within this factor of the gains tried so far, so one bad fit
// cannot send the drive to the other end of the scale.
constexpr double kTrustFactor = 16;
// The model aims below the overshoot limit by this share, as well as by the
// bias measured on its earlier proposals.
constexpr double kOvershootMargin = 0.15;
// The settling time of a proposal is judged at its gains and at its gains
// 8 % off either way: a model that is a little wrong then still lands well.
constexpr double kRobustnessStep = 0.08;
constexpr int kCoarseSteps = 40;
constexpr int kFineSteps = 9;
constexpr double kSmallestLocalStep = 1.1;
// Two PI zeros closer than 15 % tell the fit nothing new about the winding.
constexpr double kDistinctZeroRatio = 1.15;

double unsettled(int sampleCount) { return double(sampleCount); }

quint16 toGain(double value, double lowest)
{
    return quint16(std::clamp(std::round(value), lowest, kHighestGain));
}

bool sameGain(double a, double b)
{
    if (std::abs(a - b) <= 1)
        return true;
    if (a <= 0 || b <= 0)
        return false;
    return std::max(a, b) / std::min(a, b) < kSameGainRatio;
}

// Ki over Kp: the PI zero, which the fit needs seen at two values to tell the
// winding's own pole from the controller's.
double zeroOf(Gains gains) { return double(gains.ki) / std::max(1.0, double(gains.kp)); }

std::vector<double> logSteps(double lowest, double highest, int steps)
{
    std::vector<double> values;
    if (!(lowest > 0) || !(highest >= lowest))
        return values;
    const double span = std::log(highest / lowest);
    for (int i = 0; i < steps; ++i)
        values.push_back(lowest * std::exp(span * i / std::max(1, steps - 1)));
    return values;
}

} // namespace

RunVerdict judge(const StepFigures& figures, const TuningTargets& targets, int sampleCount)
{
    RunVerdict verdict;
    verdict.settlingSamples = figures.settling2Samples.value.value_or(unsettled(sampleCount));
    if (!figures.overshootPercent.exists() || !figures.steadyStateErrorPercent.exists()
        || !std::isfinite(figures.finalValueA)) {
        verdict.miss = 2;  // no step to speak of
        return verdict;
    }
    const double overshoot = *figures.overshootPercent.value;
    const double error = std::abs(*figures.steadyStateErrorPercent.value);
    verdict.miss = std::max(0.0, overshoot - targets.maxOvershootPercent) / std::max(1.0, targets.maxOvershootPercent)
                   + std::max(0.0, error - targets.maxSteadyStateErrorPercent)
                         / std::max(0.1, targets.maxSteadyStateErrorPercent)
                   + (figures.settling2Samples.exists() ? 0.0 : 1.0);
    verdict.met = verdict.miss == 0;
    return verdict;
}

QString reasonText(TryReason reason)
{
    switch (reason) {
    case TryReason::PresentGains: return QStringLiteral("present gains");
    case TryReason::AutoConfiguration: return QStringLiteral("Auto-Configuration");
    case TryReason::Exploration: return QStringLiteral("exploration");
    case TryReason::Model: return QStringLiteral("fitted model");
    case TryReason::LocalSearch: return QStringLiteral("local search");
    }
    return {};
}

// --- the proposer ------------------------------------------------------------------

GainProposer::GainProposer(TuningTargets targets, double testCurrentA, double samplePeriodUs)
    : targets_(targets), testCurrentA_(testCurrentA), samplePeriodUs_(samplePeriodUs)
{
}

const TriedGains& GainProposer::add(Gains gains, TryReason reason, std::vector<float> samplesA)
{
    TriedGains run;
    run.gains = gains;
    run.reason = reason;
    run.samplesA = std::move(samplesA);
    run.figures = stepFigures(run.samplesA, testCurrentA_, samplePeriodUs_);
    run.verdict = judge(run.figures, targets_, int(run.samplesA.size()));
    // A proposal that overshot more than the model said teaches the model's
    // aim to keep further away from the limit.
    if (reason == TryReason::Model && predictedOvershoot_ && run.figures.overshootPercent.exists()) {
        const double surprise = *run.figures.overshootPercent.value - *predictedOvershoot_;
        overshootBias_ = std::clamp(std::max(overshootBias_, surprise), 0.0, 0.7 * targets_.maxOvershootPercent);
    }
    predictedOvershoot_.reset();
    tried_.push_back(std::move(run));
    return tried_.back();
}

bool betterRun(const RunVerdict& a, const RunVerdict& b)
{
    if (a.met != b.met)
        return a.met;
    if (!a.met && a.miss != b.miss)
        return a.miss < b.miss;
    return a.settlingSamples < b.settlingSamples;
}

int GainProposer::best() const
{
    int best = -1;
    for (int i = 0; i < int(tried_.size()); ++i)
        if (best < 0 || betterRun(tried_[size_t(i)].verdict, tried_[size_t(best)].verdict))
            best = i;
    return best;
}

bool GainProposer::triedNear(Gains gains) const
{
    return std::any_of(tried_.begin(), tried_.end(), [gains](const TriedGains& run) {
        return sameGain(gains.kp, run.gains.kp) && sameGain(gains.ki, run.gains.ki);
    });
}

std::optional<std::pair<Gains, TryReason>> GainProposer::next()
{
    if (tried_.empty())
        return std::nullopt;
    if (const auto move = explorationMove(); move && !triedNear(*move))
        return std::pair(*move, TryReason::Exploration);
    if (const auto proposal = modelProposal(); proposal && !triedNear(*proposal))
        return std::pair(*proposal, TryReason::Model);
    if (const auto move = localMove())
        return std::pair(*move, TryReason::LocalSearch);
    return std::nullopt;
}

// Before a model can be had: a best run that did not follow the step at all
// gets gains four times higher (or lower, when it ran away); while every run
// has the same PI zero, Kp moves alone so the fit sees two.
std::optional<Gains> GainProposer::explorationMove() const
{
    const TriedGains& best = tried_[size_t(this->best())];
    const double kp = best.gains.kp;
    const double ki = best.gains.ki;
    if (!best.figures.overshootPercent.exists()) {
        const bool ranAway = best.figures.peakA.value.value_or(0) > kLargestFittedPeak * testCurrentA_;
        const double factor = ranAway ? 0.25 : 4.0;
        return Gains{toGain(kp * factor, kLowestKp), toGain(ki * factor, 0)};
    }
    const double zero = zeroOf(best.gains);
    const bool oneZero = std::all_of(tried_.begin(), tried_.end(), [zero](const TriedGains& run) {
        const double other = zeroOf(run.gains);
        if (other <= 0 || zero <= 0)
            return other == zero;
        return std::max(other, zero) / std::min(other, zero) < kDistinctZeroRatio;
    });
    if (!oneZero)
        return std::nullopt;
    const bool tooLively = *best.figures.overshootPercent.value > targets_.maxOvershootPercent;
    return Gains{toGain(tooLively ? kp / 1.5 : kp * 2, kLowestKp), toGain(ki, 0)};
}

std::optional<Gains> GainProposer::modelProposal()
{
    std::vector<loopfit::MeasuredStep> steps;
    double lowKp = kHighestGain, highKp = kLowestKp, lowKi = kHighestGain, highKi = 0;
    for (const TriedGains& run : tried_) {
        if (run.figures.peakA.value.value_or(0) > kLargestFittedPeak * testCurrentA_)
            continue;
        steps.push_back({double(run.gains.kp), double(run.gains.ki), testCurrentA_, run.samplesA});
        lowKp = std::min(lowKp, double(run.gains.kp));
        highKp = std::max(highKp, double(run.gains.kp));
        if (run.gains.ki > 0) {
            lowKi = std::min(lowKi, double(run.gains.ki));
            highKi = std::max(highKi, double(run.gains.ki));
        }
    }
    model_ = loopfit::fitLoop(steps);
    if (!model_ || model_->residualShare > kLargestTrustedResidual)
        return std::nullopt;
    if (highKi <= 0) {
        lowKi = 1;
        highKi = kHighestGain;
    }
    const int samples = int(tried_.front().samplesA.size());
    const double aim = std::max(0.2 * targets_.maxOvershootPercent,
                                (1 - kOvershootMargin) * targets_.maxOvershootPercent - overshootBias_);
    const TuningTargets modelTargets{aim, targets_.maxSteadyStateErrorPercent / 2};
    const loopfit::LoopModel model = *model_;

    struct Score {
        double robust = std::numeric_limits<double>::infinity();
        double settling = 0;
        double overshoot = 0;
    };
    const auto settleAt = [&](double kp, double ki, double* overshoot) {
        const auto predicted = loopfit::predictStep(model, kp, ki, testCurrentA_, samples);
        const auto figures = stepFigures(predicted, testCurrentA_, samplePeriodUs_);
        const RunVerdict verdict = judge(figures, modelTargets, samples);
        if (overshoot)
            *overshoot = figures.overshootPercent.value.value_or(0);
        return verdict.met ? verdict.settlingSamples : std::numeric_limits<double>::infinity();
    };
    const auto score = [&](double kp, double ki) {
        Score s;
        s.settling = settleAt(kp, ki, &s.overshoot);
        if (!std::isfinite(s.settling))
            return s;
        s.robust = s.settling;
        for (double f : {1 - kRobustnessStep, 1 + kRobustnessStep}) {
            s.robust = std::max(s.robust, std::min(unsettled(samples), settleAt(kp * f, ki, nullptr)));
            s.robust = std::max(s.robust, std::min(unsettled(samples), settleAt(kp, ki * f, nullptr)));
        }
        return s;
    };

    const double kpFrom = std::max(kLowestKp, lowKp / kTrustFactor);
    const double kpTo = std::min(kHighestGain, highKp * kTrustFactor);
    const double kiFrom = std::max(1.0, lowKi / kTrustFactor);
    const double kiTo = std::min(kHighestGain, highKi * kTrustFactor);
    double bestKp = 0, bestKi = 0;
    Score bestScore;
    const auto consider = [&](double kp, double ki) {
        const Score s = score(kp, ki);
        if (s.robust < bestScore.robust || (s.robust == bestScore.robust && s.settling < bestScore.settling)) {
            bestScore = s;
            bestKp = kp;
            bestKi = ki;
        }
    };
    for (double kp : logSteps(kpFrom, kpTo, kCoarseSteps))
        for (double ki : logSteps(kiFrom, kiTo, kCoarseSteps))
            consider(kp, ki);
    if (!std::isfinite(bestScore.robust))
        return std::nullopt;
    // Then finer, one coarse step either way of the best.
    const double kpStep = std::pow(kpTo / kpFrom, 1.0 / (kCoarseSteps - 1));
    const double kiStep = std::pow(kiTo / kiFrom, 1.0 / (kCoarseSteps - 1));
    const double coarseKp = bestKp, coarseKi = bestKi;
    for (double kp : logSteps(coarseKp / kpStep, coarseKp * kpStep, kFineSteps))
        for (double ki : logSteps(coarseKi / kiStep, coarseKi * kiStep, kFineSteps))
            consider(std::clamp(kp, kLowestKp, kHighestGain), std::clamp(ki, 1.0, kHighestGain));
    predictedOvershoot_ = bestScore.overshoot;
    return Gains{toGain(bestKp, kLowestKp), toGain(bestKi, 0)};
}

// A pattern search around the best run: each gain up and down by the step,
// then both together; the step shrinks once all of them have been tried.
std::optional<Gains> GainProposer::localMove()
{
    const Gains best = tried_[size_t(this->best())].gains;
    while (localStep_ >= kSmallestLocalStep) {
        const double f = localStep_;
        const std::pair<double, double> moves[] = {{1, f}, {1, 1 / f}, {f, 1}, {1 / f, 1}, {f, f}, {1 / f, 1 / f}};
        for (const auto& [kpFactor, kiFactor] : moves) {
            const Gains candidate{toGain(best.kp * kpFactor, kLowestKp), toGain(best.ki * kiFactor, 0)};
            if (!triedNear(candidate))
                return candidate;
        }
        localStep_ = std::sqrt(localStep_);
    }
    return std::nullopt;
}

// --- on the drive ----------------------------------------------------------------

GainsWrite writeGains(drivelink::Link& link, Gains gains)
{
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
    const auto ki = kp ? link.read(reg::CurrentLoopIntegralGain) : kp;
    if (!kp || !ki) {
        write.failedOnReadBack = true;
        write.failedRegister = kp ? reg::CurrentLoopIntegralGain : reg::CurrentLoopProportionalGain;
        write.failedVerdict = kp ? ki.verdict : kp.verdict;
        return write;
    }
    write.readBack = Gains{kp.unsignedRegister(), ki.unsignedRegister()};
    return write;
}

namespace {

SearchEnd failureEnd(drivelink::Link& link)
{
    return link.lineIsLost() ? SearchEnd::LineLost : SearchEnd::DriveFailed;
}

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
    link.waitMs(kAutoConfigurationMs);
    return readGains(link, result);
}

} // namespace

SearchResult searchGains(drivelink::Link& link, const SearchOptions& options, const SearchHooks& hooks)
{
    SearchResult result;
    const auto stopAsked = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };
    const auto finish = [&](SearchEnd end, const GainProposer& proposer) {
        result.end = end;
        result.tried = proposer.tried();
        result.best = proposer.best();
        // Whatever the end, the drive gets back the gains it began with.
        if (result.lastSent)
            result.restore = writeGains(link, *result.original);
        return result;
    };
    GainProposer proposer(options.targets, options.testCurrentA, options.samplePeriodUs);

    result.original = readGains(link, result);
    if (!result.original) {
        result.end = failureEnd(link);
        return result;
    }
    result.autoConfigured = options.otherStart;
    if (options.runAutoConfiguration && !stopAsked()) {
        result.lastSent = result.original;  // the command changes the gains
        result.autoConfigured = autoConfigure(link, result);
        if (!result.autoConfigured)
            return finish(failureEnd(link), proposer);
    }

    std::vector<std::pair<Gains, TryReason>> starts{{*result.original, TryReason::PresentGains}};
    if (result.autoConfigured && *result.autoConfigured != *result.original)
        starts.emplace_back(*result.autoConfigured, TryReason::AutoConfiguration);

    const int mostTests = std::clamp(options.mostTests, 1, kMostTests);
    for (int number = 1; number <= mostTests; ++number) {
        const auto next = size_t(number) <= starts.size() ? std::optional(starts[size_t(number) - 1]) : proposer.next();
        if (!next)
            break;
        if (stopAsked())
            return finish(SearchEnd::Stopped, proposer);
        const auto [gains, reason] = *next;
        if (hooks.testStarting)
            hooks.testStarting(number, mostTests, gains);
        StepTestValues values = StepTestValues::fixed(gains.kp, gains.ki, options.testCurrentA);
        values.stopRequested = hooks.stopRequested;
        result.lastSent = gains;  // a write that gave up may still have reached the drive
        const StepTestRun run = runStepTest(link, values);
        if (run.stopped)
            return finish(SearchEnd::Stopped, proposer);
        if (!run.ok()) {
            result.failedRegister = run.failedRegister;
            return finish(failureEnd(link), proposer);
        }
        const TriedGains& tried = proposer.add(gains, reason, {run.samplesA.begin(), run.samplesA.end()});
        if (hooks.tested)
            hooks.tested(tried, number);
    }
    return finish(SearchEnd::Finished, proposer);
}

namespace {

// "Kp (register 0)": the gain a technician knows, with the register the tools name.
QString gainRegisterName(quint16 number)
{
    switch (number) {
    case reg::CurrentLoopProportionalGain:
        return QStringLiteral("Kp (register %1)").arg(number);
    case reg::CurrentLoopIntegralGain:
        return QStringLiteral("Ki (register %1)").arg(number);
    default:
        return QStringLiteral("register %1").arg(number);
    }
}

// "did not answer", "answered its read-back wrongly (bad CRC)".
QString exchangeFailure(drivelink::ReplyVerdict verdict, bool readBack)
{
    switch (verdict) {
    case drivelink::ReplyVerdict::Silent:
        return readBack ? QStringLiteral("did not answer when read back") : QStringLiteral("did not answer");
    case drivelink::ReplyVerdict::LineLost:
        return readBack ? QStringLiteral("was not read back: the line to the drive was lost")
                        : QStringLiteral("was not written: the line to the drive was lost");
    default:
        return (readBack ? QStringLiteral("answered its read-back wrongly (%1)")
                         : QStringLiteral("answered wrongly (%1)"))
            .arg(drivelink::traffic::verdictText(verdict));
    }
}

} // namespace

QString restoreFailureText(const SearchResult& result)
{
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
    const QString check = QStringLiteral("Check the gains before the motor runs.");
    if (!restore.failedRegister)
        return meant
               + QStringLiteral("the drive read back Kp %1, Ki %2. ").arg(restore.readBack->kp).arg(restore.readBack->ki)
               + check;
    const QString failed = gainRegisterName(*restore.failedRegister) + QLatin1Char(' ')
                           + exchangeFailure(restore.failedVerdict, restore.failedOnReadBack);
    if (restore.failedOnReadBack)
        return meant + failed + QStringLiteral(". Both writes were echoed, so the drive most likely holds them. ")
               + check;
    const Gains sent = result.lastSent.value_or(original);
    return meant + failed
           + QStringLiteral(". The drive may now hold Kp %1, Ki %2 (the last gains sent), or partly its original "
                            "ones. ")
                 .arg(sent.kp)
                 .arg(sent.ki)
           + check;
}

} // namespace drivetasks
