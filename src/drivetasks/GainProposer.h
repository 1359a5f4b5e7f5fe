#pragma once

#include "LoopFit.h"
#include "ModelProposal.h"
#include "PatternSearch.h"
#include "RunJudgement.h"

#include <optional>
#include <utility>
#include <vector>

// The gains to try next, from the runs measured so far and nothing else:
// the model of LoopFit when it explains them, a pattern search around the best
// run when it does not. No drive here, so it can be tried on any plant.
//
// The search ends when the model is confirmed: a model proposal's run meets
// the targets and settles within one sample of the model's prediction, with
// an overshoot within kConfirmedOvershootPoints (or a fifth of the limit, if
// that is more) of the predicted one. A model that predicts its own runs that
// well has nothing better to offer than its proposal, and the pattern search
// would spend tests finding a few per cent. It also ends when the model
// proposes again gains already tried that met the targets.
namespace drivetasks {

class GainProposer {
public:
    GainProposer(TuningTargets targets, double testCurrentA, double samplePeriodUs);

    const TriedGains& add(Gains gains, TryReason reason, std::vector<float> samplesA);
    // Empty once nothing untried promises better (the search has converged).
    std::optional<std::pair<Gains, TryReason>> next();

    const std::vector<TriedGains>& tried() const { return tried_; }
    // The run that best meets the targets, or misses them least; -1 before any.
    int best() const { return bestRun(tried_); }
    const std::optional<loopfit::LoopModel>& model() const { return model_; }

private:
    std::optional<Gains> modelProposal();
    bool confirms(const TriedGains& run, const Prediction& prediction) const;
    bool converged(Gains proposal) const;
    std::optional<Gains> explorationMove() const;
    bool triedNear(Gains gains) const;
    ProposalConditions conditions() const;

    TuningTargets targets_;
    double testCurrentA_;
    double samplePeriodUs_;
    std::vector<TriedGains> tried_;
    std::optional<loopfit::LoopModel> model_;
    // What the model predicted for its last proposal, to learn its bias and
    // to see whether the run confirms it.
    std::optional<Prediction> prediction_;
    // The last model proposal's run met the targets as the model said: the
    // search has converged.
    bool confirmed_ = false;
    // Model proposals whose runs missed the targets: after two the model is
    // not believed again, since it does not explain the runs it proposes.
    int missedProposals_ = 0;
    double overshootBias_ = 0;
    PatternSearch patternSearch_;
};

} // namespace drivetasks
