#include "RunJudgement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace drivetasks {

namespace {

// A run with no step to speak of misses by more than any run that settled.
constexpr double kNoStepMiss = 2;
constexpr double kUnsettledMiss = 1;
// Noise is allowed for up to this share of the test current; more is not
// noise but a response that has not settled.
constexpr double kMostNoiseShare = 0.025;

const std::array<std::pair<TryReason, const char*>, 5> kReasonTexts{{
    {TryReason::PresentGains, "present gains"},
    {TryReason::AutoConfiguration, "Auto-Configuration"},
    {TryReason::Exploration, "exploration"},
    {TryReason::Model, "fitted model"},
    {TryReason::LocalSearch, "local search"},
}};

} // namespace

RunVerdict judge(const StepFigures& figures, const TuningTargets& targets, int sampleCount)
{
    RunVerdict verdict;
    verdict.settlingSamples = figures.settling2Samples.value.value_or(double(sampleCount));
    if (!figures.overshootPercent.exists() || !figures.steadyStateErrorPercent.exists()
        || !std::isfinite(figures.finalValueA)) {
        verdict.miss = kNoStepMiss;
        return verdict;
    }
    const double overshoot = *figures.overshootPercent.value;
    const double error = std::abs(*figures.steadyStateErrorPercent.value);
    verdict.miss = std::max(0.0, overshoot - targets.maxOvershootPercent) / std::max(1.0, targets.maxOvershootPercent)
                   + std::max(0.0, error - targets.maxSteadyStateErrorPercent)
                         / std::max(0.1, targets.maxSteadyStateErrorPercent)
                   + (figures.settling2Samples.exists() ? 0.0 : kUnsettledMiss);
    verdict.met = verdict.miss == 0;
    return verdict;
}

bool betterRun(const RunVerdict& a, const RunVerdict& b)
{
    if (a.met != b.met)
        return a.met;
    if (!a.met && a.miss != b.miss)
        return a.miss < b.miss;
    return a.settlingSamples < b.settlingSamples;
}

QString targetsText(const TuningTargets& targets, double noisePercent)
{
    // Noise under a twentieth of a per cent does not show in the text.
    constexpr double kLeastNoiseShown = 0.05;
    const QString noise = noisePercent >= kLeastNoiseShown
                              ? QStringLiteral(", widened by %1 % of measurement noise").arg(noisePercent, 0, 'f', 1)
                              : QString();
    return QStringLiteral("overshoot at most %1 %, steady-state error within %2 % and settling to within 2 %%3")
        .arg(QString::number(targets.maxOvershootPercent, 'g', 3),
             QString::number(targets.maxSteadyStateErrorPercent, 'g', 3), noise);
}

QString reasonText(TryReason reason)
{
    for (const auto& [which, text] : kReasonTexts)
        if (which == reason)
            return QString::fromLatin1(text);
    return {};
}

TriedGains judgedRun(Gains gains, TryReason reason, std::vector<float> samplesA, const TuningTargets& targets,
                     double testCurrentA, double samplePeriodUs)
{
    TriedGains run;
    run.gains = gains;
    run.reason = reason;
    run.samplesA = std::move(samplesA);
    run.figures = stepFigures(run.samplesA, testCurrentA, samplePeriodUs);
    // The verdict's settling time looks beyond the measurement noise: with
    // noise near the 2 % band a settled response would never seem settled.
    StepFigures judged = run.figures;
    if (judged.settling2Samples.exists() || judged.overshootPercent.exists()) {
        const double noiseA = std::min(measurementNoise(run.samplesA), kMostNoiseShare * testCurrentA);
        judged.settling2Samples = settlingBeyondNoise(run.samplesA, noiseA);
        run.verdict = judge(judged, targets, int(run.samplesA.size()));
        run.verdict.noisePercent = judged.finalValueA > 0 ? noiseA / judged.finalValueA * 100 : 0;
    } else {
        run.verdict = judge(judged, targets, int(run.samplesA.size()));
    }
    return run;
}

int bestRun(const std::vector<TriedGains>& runs)
{
    int best = -1;
    for (int i = 0; i < int(runs.size()); ++i)
        if (best < 0 || betterRun(runs[size_t(i)].verdict, runs[size_t(best)].verdict))
            best = i;
    return best;
}

} // namespace drivetasks
