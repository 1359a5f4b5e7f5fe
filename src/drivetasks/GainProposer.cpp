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
// The model, refitted with the newest run, proposing gains within 5 % of
// that run's has nothing better to offer: the search has converged.
constexpr double kConvergedRatio = 1.05;
// A run slower than this share of the record (or unsettled) tells the fit
// little of the delay: the next test raises both gains this many times, Kp
// more than Ki so that the PI zero moves too.
constexpr double kSlowShareOfRecord = 0.5;
constexpr double kSlowKpRaise = 4;
constexpr double kSlowKiRaise = 2;
// Only after the first test: then the model knows enough.
constexpr size_t kMostSlowRaises = 1;
// A model whose proposals missed the targets this many times is not asked again.
constexpr int kMostMissedProposals = 2;

bool withinRatio(double a, double b, double ratio)
{
    if (std::abs(a - b) <= 1)
        return true;
    if (a <= 0 || b <= 0)
        return false;
    return std::max(a, b) / std::min(a, b) < ratio;
}

bool sameGain(double a, double b) { return withinRatio(a, b, kSameGainRatio); }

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

// The model, refitted with the newest run, proposes what that run tried,
// the run met the targets, and the proposal is not held back by the edge of
// the region the model may search.
bool GainProposer::converged(const ModelProposal& proposal) const
{
    const TriedGains& newest = tried_.back();
    return newest.verdict.met && !proposal.onRegionEdge
           && withinRatio(proposal.gains.kp, newest.gains.kp, kConvergedRatio)
           && withinRatio(proposal.gains.ki, newest.gains.ki, kConvergedRatio);
}

std::optional<std::pair<Gains, TryReason>> GainProposer::next()
{
    if (tried_.empty())
        return std::nullopt;
    if (const auto move = explorationMove(); move && !triedNear(*move))
        return std::pair(*move, TryReason::Exploration);
    if (const auto proposal = missedProposals_ < kMostMissedProposals ? modelProposal() : std::nullopt) {
        if (converged(*proposal)) {
            ending_ = SearchEnding::ModelAgrees;
            return std::nullopt;
        }
        if (!triedNear(proposal->gains))
            return std::pair(proposal->gains, TryReason::Model);
    }
    const auto triedNearHere = [this](Gains gains) { return triedNear(gains); };
    if (const auto move = patternSearch_.next(tried_[size_t(best())].gains, triedNearHere))
        return std::pair(*move, TryReason::LocalSearch);
    ending_ = SearchEnding::NoBetterNeighbour;
    return std::nullopt;
}

// Before a model can be had: a best run that did not follow the step at all
// gets gains four times higher (or lower, when it ran away); a slow first
// run gets higher gains, Kp more than Ki; while every run has the same PI
// zero, Kp moves alone so the fit sees two.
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
    const bool tooLively = *best.figures.overshootPercent.value > targets_.maxOvershootPercent;
    const bool slow = !best.figures.settling2Samples.exists()
                      || best.verdict.settlingSamples > kSlowShareOfRecord * double(best.samplesA.size());
    if (slow && !tooLively && tried_.size() < kMostSlowRaises + 1)
        return Gains{toGain(kp * kSlowKpRaise, kLowestKp), toGain(ki * kSlowKiRaise, 0)};
    const double zero = zeroOf(best.gains);
    const bool oneZero = std::all_of(tried_.begin(), tried_.end(),
                                     [zero](const TriedGains& run) { return sameZero(zeroOf(run.gains), zero); });
    if (!oneZero)
        return std::nullopt;
    return Gains{toGain(tooLively ? kp / kExplorationCut : kp * kExplorationRaise, kLowestKp), toGain(ki, 0)};
}

bool GainProposer::modelDisagrees() const
{
    return modelAsked_ && (!model_ || !modelTrusted(*model_) || missedProposals_ >= kMostMissedProposals);
}

std::optional<ModelProposal> GainProposer::modelProposal()
{
    modelAsked_ = true;
    model_ = fitRuns(tried_, testCurrentA_);
    if (!model_ || !modelTrusted(*model_))
        return std::nullopt;
    auto proposal = proposeFromModel(*model_, tried_, conditions());
    if (proposal)
        prediction_ = proposal->prediction;
    return proposal;
}

} // namespace drivetasks
