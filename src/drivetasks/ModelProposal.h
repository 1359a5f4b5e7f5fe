#pragma once

#include "LoopFit.h"
#include "RunJudgement.h"

#include <optional>
#include <vector>

// Gains proposed from the loop model fitted to the runs so far: the model's
// best settling time within the targets, found on a grid over the gains near
// those tried, and what the model predicts for them, so that the run that
// follows can confirm the model or show it wrong.
namespace drivetasks {

// What the proposal works under: the targets, the step and how far the model
// has been seen to underestimate overshoot.
struct ProposalConditions {
    TuningTargets targets;
    double testCurrentA = 0.5;
    double samplePeriodUs = kDefaultSamplePeriodUs;
    int sampleCount = 200;
    double overshootBiasPercent = 0;  // added to the model's overshoot when aiming
};

// The model's own figures for a pair of gains.
struct Prediction {
    double settlingSamples = 0;
    double overshootPercent = 0;
};

struct ModelProposal {
    Gains gains;
    Prediction prediction;
    // The model's best lies on the edge of the region it may search, even
    // widened: better gains may lie beyond, so a run that agrees with it does
    // not end the search.
    bool onRegionEdge = false;
};

// The model fitted to the runs a linear model can take in (none that ran far
// past the test current); empty when they tell nothing.
std::optional<loopfit::LoopModel> fitRuns(const std::vector<TriedGains>& runs, double testCurrentA);

// Whether the model explains the runs well enough to propose from.
bool modelTrusted(const loopfit::LoopModel& model);

// The model's figures for the gains, judged as a measured run would be.
Prediction predict(const loopfit::LoopModel& model, Gains gains, const ProposalConditions& conditions);

// The gains with the shortest robust settling time on the model, within the
// gains tried so far times or over a trust factor; the region is widened when
// nothing there meets the model's targets or when its best lies on its edge.
// Empty when no gains meet the model's targets.
std::optional<ModelProposal> proposeFromModel(const loopfit::LoopModel& model, const std::vector<TriedGains>& runs,
                                              const ProposalConditions& conditions);

} // namespace drivetasks
