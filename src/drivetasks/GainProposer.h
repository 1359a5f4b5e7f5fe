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
    std::optional<Gains> explorationMove() const;
    bool triedNear(Gains gains) const;
    ProposalConditions conditions() const;

    TuningTargets targets_;
    double testCurrentA_;
    double samplePeriodUs_;
    std::vector<TriedGains> tried_;
    std::optional<loopfit::LoopModel> model_;
    // What the model predicted for its last proposal, to learn its bias.
    std::optional<Prediction> prediction_;
    double overshootBias_ = 0;
    PatternSearch patternSearch_;
};

} // namespace drivetasks
