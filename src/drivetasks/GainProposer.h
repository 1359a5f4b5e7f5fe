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
// The search ends when the plant is near its best: the model, refitted with
// the newest run, proposes what that run tried (within a few per cent) and
// the run met the targets; or the pattern search around the best run finds no
// better neighbour. A proposal on the edge of the region the model may search
// never ends it: better gains may lie beyond, so the region is widened and
// the search goes on.
namespace drivetasks {

// Why the proposer had nothing more to try.
enum class SearchEnding {
    Going,              // it still has gains to try
    ModelAgrees,        // the model proposes the newest run again
    NoBetterNeighbour,  // the pattern search is spent
    TestLimit,          // the search ran out of step tests first (set by the caller)
};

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
    // Why next() came back empty; Going until it has.
    SearchEnding ending() const { return ending_; }
    // The model, once asked, does not explain the runs: none fitted, its
    // residual is too large, or its proposals missed the targets twice.
    bool modelDisagrees() const;

private:
    std::optional<ModelProposal> modelProposal();
    bool converged(const ModelProposal& proposal) const;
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
    SearchEnding ending_ = SearchEnding::Going;
    bool modelAsked_ = false;  // the runs have been fitted at least once
    // Model proposals whose runs missed the targets: after two the model is
    // not believed again, since it does not explain the runs it proposes.
    int missedProposals_ = 0;
    double overshootBias_ = 0;
    PatternSearch patternSearch_;
};

} // namespace drivetasks
