#include "ModelProposal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drivetasks {

namespace {

constexpr double kLowestSearchedKi = 1;

// The model is trusted only where it explains the runs to within 5 % of the
// test current per sample; measurement noise of a few milliamperes is far less.
constexpr double kLargestTrustedResidual = 0.05;
// Runs whose current went beyond 2.5 x the test current rang or hit the supply:
// a linear model cannot take them in.
constexpr double kLargestFittedPeak = 2.5;
// Proposals stay within this factor of the gains tried so far, so one bad fit
// cannot send the drive to the other end of the scale; when nothing there
// meets the model's targets, the factor is squared, once (a fast winding
// whose integral gain must be 300 times the factory's gets there in two
// proposals).
constexpr double kTrustFactor = 16;
constexpr double kWidenedTrustFactor = kTrustFactor * kTrustFactor;
// A best on the region's edge widens it four times further: far enough to
// step past the edge, not so far that a model fitted to slow runs alone
// sends the drive to the end of the scale.
constexpr double kEdgeTrustFactor = kTrustFactor * 4;
// The model aims below the overshoot limit by this share, as well as by the
// bias measured on its earlier proposals, but never below this share of it.
constexpr double kOvershootMargin = 0.1;
constexpr double kLeastOvershootAim = 0.2;
// ... and at half the steady-state error allowed: the model has no offset.
constexpr double kSteadyStateErrorAim = 0.5;
// The settling time of a proposal is judged at its gains and at each gain
// 4 % off either way: a model that is a little wrong then still lands well.
// (8 % kept proposals a sample or more from the best, 1.2 x its settling time.)
constexpr double kRobustnessStep = 0.02;
// 40 log-spaced values per gain over the trusted span, then 9 x 9 within one
// coarse step of the best.
constexpr int kCoarseSteps = 40;
constexpr int kFineSteps = 9;

constexpr double kNever = std::numeric_limits<double>::infinity();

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

bool fittable(const TriedGains& run, double testCurrentA)
{
    return run.figures.peakA.value.value_or(0) <= kLargestFittedPeak * testCurrentA;
}

// The gains over which the model may propose: the span of those tried,
// widened by the trust factor either way.
struct Region {
    double kpFrom = kLowestKp, kpTo = kHighestGain;
    double kiFrom = kLowestSearchedKi, kiTo = kHighestGain;
};

Region trustedRegion(const std::vector<TriedGains>& runs, double testCurrentA, double trustFactor)
{
    double lowKp = kHighestGain, highKp = kLowestKp, lowKi = kHighestGain, highKi = 0;
    for (const TriedGains& run : runs) {
        if (!fittable(run, testCurrentA))
            continue;
        lowKp = std::min(lowKp, double(run.gains.kp));
        highKp = std::max(highKp, double(run.gains.kp));
        if (run.gains.ki > 0) {
            lowKi = std::min(lowKi, double(run.gains.ki));
            highKi = std::max(highKi, double(run.gains.ki));
        }
    }
    if (highKi <= 0) {  // no integral tried yet: the whole range
        lowKi = kLowestSearchedKi;
        highKi = kHighestGain;
    }
    Region region{std::max(kLowestKp, lowKp / trustFactor), std::min(kHighestGain, highKp * trustFactor),
                  std::max(kLowestSearchedKi, lowKi / trustFactor), std::min(kHighestGain, highKi * trustFactor)};
    // A proposal of the model's own that ran away is not in the fit, so the
    // model cannot learn from it: the region ends halfway (on the log scale)
    // between the highest fitted gain and the run's.
    for (const TriedGains& run : runs) {
        if (fittable(run, testCurrentA) || run.reason != TryReason::Model)
            continue;
        if (run.gains.kp > highKp)
            region.kpTo = std::max(highKp, std::min(region.kpTo, std::sqrt(highKp * run.gains.kp)));
        if (run.gains.ki > highKi && highKi > 0)
            region.kiTo = std::max(highKi, std::min(region.kiTo, std::sqrt(highKi * run.gains.ki)));
    }
    return region;
}

// The targets the model aims at: tighter than the technician's, by the
// margin and by what the model has been seen to miss.
TuningTargets modelTargets(const ProposalConditions& conditions)
{
    const double limit = conditions.targets.maxOvershootPercent;
    const double aim = std::max(kLeastOvershootAim * limit,
                                (1 - kOvershootMargin) * limit - conditions.overshootBiasPercent);
    return {aim, kSteadyStateErrorAim * conditions.targets.maxSteadyStateErrorPercent};
}

struct Score {
    double robust = kNever;   // the worst settling time at the gains and around them
    double settling = kNever;
    double overshoot = 0;
    bool operator<(const Score& other) const
    {
        return robust < other.robust || (robust == other.robust && settling < other.settling);
    }
};

class GridScorer {
public:
    GridScorer(const loopfit::LoopModel& model, const ProposalConditions& conditions)
        : model_(model), conditions_(conditions), aim_(modelTargets(conditions))
    {
    }

    Score score(double kp, double ki) const
    {
        Score s;
        s.settling = settlingWithin(kp, ki, &s.overshoot);
        if (!std::isfinite(s.settling))
            return s;
        s.robust = s.settling;
        const double longest = conditions_.sampleCount;
        for (double f : {1 - kRobustnessStep, 1 + kRobustnessStep}) {
            s.robust = std::max(s.robust, std::min(longest, settlingWithin(kp * f, ki)));
            s.robust = std::max(s.robust, std::min(longest, settlingWithin(kp, ki * f)));
        }
        return s;
    }

private:
    // The predicted settling time when the prediction meets the model's
    // targets; never otherwise.
    double settlingWithin(double kp, double ki, double* overshoot = nullptr) const
    {
        const auto predicted = loopfit::predictStep(model_, kp, ki, conditions_.testCurrentA, conditions_.sampleCount);
        const auto figures = stepFigures(predicted, conditions_.testCurrentA, conditions_.samplePeriodUs);
        const RunVerdict verdict = judge(figures, aim_, conditions_.sampleCount);
        if (overshoot)
            *overshoot = figures.overshootPercent.value.value_or(0);
        return verdict.met ? verdict.settlingSamples : kNever;
    }

    const loopfit::LoopModel& model_;
    const ProposalConditions& conditions_;
    TuningTargets aim_;
};

struct GridBest {
    double kp = 0, ki = 0;
    Score score;
};

void considerGrid(const GridScorer& scorer, const std::vector<double>& kps, const std::vector<double>& kis,
                  GridBest& best)
{
    for (double kp : kps) {
        for (double ki : kis) {
            const double k = std::clamp(kp, kLowestKp, kHighestGain);
            const double i = std::clamp(ki, kLowestSearchedKi, kHighestGain);
            if (const Score s = scorer.score(k, i); s < best.score)
                best = {k, i, s};
        }
    }
}

double coarseStep(double from, double to) { return std::pow(to / from, 1.0 / (kCoarseSteps - 1)); }

// Within one coarse step of a bound that the registers do not set.
bool onEdge(double value, double from, double to, double lowest)
{
    const double step = coarseStep(from, to);
    return (value >= to / step && to < kHighestGain) || (value <= from * step && from > lowest);
}

bool onRegionEdge(const GridBest& best, const Region& region)
{
    return onEdge(best.kp, region.kpFrom, region.kpTo, kLowestKp)
           || onEdge(best.ki, region.kiFrom, region.kiTo, kLowestSearchedKi);
}

// The best of a coarse grid over the region, then of a finer one within one
// coarse step of it; empty when no gains there meet the model's targets.
std::optional<GridBest> bestInRegion(const GridScorer& scorer, const Region& region)
{
    GridBest best;
    considerGrid(scorer, logSteps(region.kpFrom, region.kpTo, kCoarseSteps),
                 logSteps(region.kiFrom, region.kiTo, kCoarseSteps), best);
    if (!std::isfinite(best.score.robust))
        return std::nullopt;
    const double kpStep = coarseStep(region.kpFrom, region.kpTo);
    const double kiStep = coarseStep(region.kiFrom, region.kiTo);
    const GridBest coarse = best;
    considerGrid(scorer, logSteps(coarse.kp / kpStep, coarse.kp * kpStep, kFineSteps),
                 logSteps(coarse.ki / kiStep, coarse.ki * kiStep, kFineSteps), best);
    return best;
}

} // namespace

std::optional<loopfit::LoopModel> fitRuns(const std::vector<TriedGains>& runs, double testCurrentA)
{
    std::vector<loopfit::MeasuredStep> steps;
    for (const TriedGains& run : runs)
        if (fittable(run, testCurrentA))
            steps.push_back({double(run.gains.kp), double(run.gains.ki), testCurrentA, run.samplesA});
    return loopfit::fitLoop(steps);
}

bool modelTrusted(const loopfit::LoopModel& model)
{
    return model.residualShare <= kLargestTrustedResidual;
}

Prediction predict(const loopfit::LoopModel& model, Gains gains, const ProposalConditions& conditions)
{
    const auto predicted = loopfit::predictStep(model, gains.kp, gains.ki, conditions.testCurrentA,
                                                conditions.sampleCount);
    const auto figures = stepFigures(predicted, conditions.testCurrentA, conditions.samplePeriodUs);
    return {judge(figures, conditions.targets, conditions.sampleCount).settlingSamples,
            figures.overshootPercent.value.value_or(0)};
}

std::optional<ModelProposal> proposeFromModel(const loopfit::LoopModel& model, const std::vector<TriedGains>& runs,
                                              const ProposalConditions& conditions)
{
    const GridScorer scorer(model, conditions);
    Region region = trustedRegion(runs, conditions.testCurrentA, kTrustFactor);
    auto best = bestInRegion(scorer, region);
    if (!best || onRegionEdge(*best, region)) {
        const double factor = best ? kEdgeTrustFactor : kWidenedTrustFactor;
        const Region wider = trustedRegion(runs, conditions.testCurrentA, factor);
        if (auto widened = bestInRegion(scorer, wider)) {
            best = widened;
            region = wider;
        }
    }
    if (!best)
        return std::nullopt;
    const Gains gains{toGain(best->kp, kLowestKp), toGain(best->ki, 0)};
    return ModelProposal{gains, predict(model, gains, conditions), onRegionEdge(*best, region)};
}

} // namespace drivetasks
