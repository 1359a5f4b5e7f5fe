#include "GainProposer.h"

#include <algorithm>
#include <cmath>

namespace drivetasks {

namespace {


// Two gains this close (3 % apart, or one register unit) are the same experiment.
constexpr double kSameGainRatio = 1.03;
// Two PI zeros closer than 15 % tell the fit nothing new about the winding.
constexpr double kDistinctZeroRatio = 1.15;
// A run beyond 2.5 x the test current ran away.
constexpr double kRunawayPeak = 2.5;
// A run that did not follow the step gets gains this many times higher (or
// lower, when it ran away).
constexpr double kUnfollowedFactor = 4;
// While every run has one PI zero, Kp alone doubles (or drops by a third when
// the best run overshot).
constexpr double kExplorationRaise = 2;
constexpr double kExplorationCut = 1.5;
// The model's overshoot bias is learnt up to 70 % of the limit.
constexpr double kMostOvershootBias = 0.7;
// A run confirms the model when it settles within one sample of the
// prediction and overshoots within 1 percentage point of it, or a fifth of
// the limit when that is more (2 points at a limit of 10 %).
constexpr double kConfirmedSettlingSamples = 1;
constexpr double kConfirmedOvershootPoints = 1;
constexpr double kConfirmedOvershootShareOfLimit = 0.2;
// A model whose proposals missed the targets this many times is not asked again.
constexpr int kMostMissedProposals = 2;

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

bool sameZero(double a, double b)
{
    if (a <= 0 || b <= 0)
        return a == b;
    return std::max(a, b) / std::min(a, b) < kDistinctZeroRatio;
}

} // namespace

GainProposer::GainProposer(TuningTargets targets, double testCurrentA, double samplePeriodUs)
    : targets_(targets), testCurrentA_(testCurrentA), samplePeriodUs_(samplePeriodUs)
{
}

ProposalConditions GainProposer::conditions() const
{
    const int samples = tried_.empty() ? 0 : int(tried_.front().samplesA.size());
    return {targets_, testCurrentA_, samplePeriodUs_, samples, overshootBias_};
}

const TriedGains& GainProposer::add(Gains gains, TryReason reason, std::vector<float> samplesA)
{
    TriedGains run = judgedRun(gains, reason, std::move(samplesA), targets_, testCurrentA_, samplePeriodUs_);
    confirmed_ = reason == TryReason::Model && prediction_ && run.verdict.met && confirms(run, *prediction_);
    if (reason == TryReason::Model && !run.verdict.met)
        ++missedProposals_;
    // A proposal that overshot more than the model said teaches the model's
    // aim to keep further away from the limit.
    if (reason == TryReason::Model && prediction_ && run.figures.overshootPercent.exists()) {
        const double surprise = *run.figures.overshootPercent.value - prediction_->overshootPercent;
        overshootBias_ = std::clamp(std::max(overshootBias_, surprise), 0.0,
                                    kMostOvershootBias * targets_.maxOvershootPercent);
    }
    prediction_.reset();
    tried_.push_back(std::move(run));
    return tried_.back();
}

bool GainProposer::triedNear(Gains gains) const
{
    return std::any_of(tried_.begin(), tried_.end(), [gains](const TriedGains& run) {
        return sameGain(gains.kp, run.gains.kp) && sameGain(gains.ki, run.gains.ki);
    });
}

bool GainProposer::confirms(const TriedGains& run, const Prediction& prediction) const
{
    const double overshootMargin
        = std::max(kConfirmedOvershootPoints, kConfirmedOvershootShareOfLimit * targets_.maxOvershootPercent);
    return run.figures.overshootPercent.exists()
           && std::abs(run.verdict.settlingSamples - prediction.settlingSamples) <= kConfirmedSettlingSamples
           && std::abs(*run.figures.overshootPercent.value - prediction.overshootPercent) <= overshootMargin;
}

// The model proposes gains it has already seen run and meet the targets.
bool GainProposer::converged(Gains proposal) const
{
    return std::any_of(tried_.begin(), tried_.end(), [proposal](const TriedGains& run) {
        return run.verdict.met && sameGain(proposal.kp, run.gains.kp) && sameGain(proposal.ki, run.gains.ki);
    });
}

std::optional<std::pair<Gains, TryReason>> GainProposer::next()
{
    if (tried_.empty() || confirmed_)
        return std::nullopt;
    if (const auto move = explorationMove(); move && !triedNear(*move))
        return std::pair(*move, TryReason::Exploration);
    if (const auto proposal = missedProposals_ < kMostMissedProposals ? modelProposal() : std::nullopt) {
        if (!triedNear(*proposal))
            return std::pair(*proposal, TryReason::Model);
        if (converged(*proposal))
            return std::nullopt;
    }
    const auto triedNearHere = [this](Gains gains) { return triedNear(gains); };
    if (const auto move = patternSearch_.next(tried_[size_t(best())].gains, triedNearHere))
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
        const bool ranAway = best.figures.peakA.value.value_or(0) > kRunawayPeak * testCurrentA_;
        const double factor = ranAway ? 1 / kUnfollowedFactor : kUnfollowedFactor;
        return Gains{toGain(kp * factor, kLowestKp), toGain(ki * factor, 0)};
    }
    const double zero = zeroOf(best.gains);
    const bool oneZero = std::all_of(tried_.begin(), tried_.end(),
                                     [zero](const TriedGains& run) { return sameZero(zeroOf(run.gains), zero); });
    if (!oneZero)
        return std::nullopt;
    const bool tooLively = *best.figures.overshootPercent.value > targets_.maxOvershootPercent;
    return Gains{toGain(tooLively ? kp / kExplorationCut : kp * kExplorationRaise, kLowestKp), toGain(ki, 0)};
}

std::optional<Gains> GainProposer::modelProposal()
{
    model_ = fitRuns(tried_, testCurrentA_);
    if (!model_ || !modelTrusted(*model_))
        return std::nullopt;
    const auto proposal = proposeFromModel(*model_, tried_, conditions());
    if (!proposal)
        return std::nullopt;
    prediction_ = proposal->prediction;
    return proposal->gains;
}

} // namespace drivetasks
