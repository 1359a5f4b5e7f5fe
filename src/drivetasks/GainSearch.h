#pragma once

#include "LoopFit.h"
#include "StepFigures.h"
#include "link/Link.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The current-loop tuning search: step tests with chosen gains until the
// response meets the targets with the shortest settling time, then the
// drive's own gains back. Its only experiment is the step test the Current
// Loop window runs; the Current Loop window and axivane-cli drive it.
namespace drivetasks {

struct Gains {
    quint16 kp = 0;
    quint16 ki = 0;
    friend bool operator==(const Gains&, const Gains&) = default;
};

struct TuningTargets {
    double maxOvershootPercent = 5;
    double maxSteadyStateErrorPercent = 2;  // either way of the test current
};

constexpr int kDefaultMostTests = 20;
constexpr int kFewestTests = 2;    // the present gains and one move from them
constexpr int kMostTests = 100;

// How a tried run measures up: met, or by how much it misses.
struct RunVerdict {
    bool met = false;
    // 0 when met; the shares by which overshoot and error exceed their limits,
    // plus 1 when the response does not settle (or does not follow at all).
    double miss = 0;
    // Settling time to +-2 % in samples; the record's length when missing.
    double settlingSamples = 0;
};
RunVerdict judge(const StepFigures& figures, const TuningTargets& targets, int sampleCount);
// a is the better run: met before not met, then the smaller miss, then the
// shorter settling time.
bool betterRun(const RunVerdict& a, const RunVerdict& b);

// Why a pair of gains was tried.
enum class TryReason { PresentGains, AutoConfiguration, Exploration, Model, LocalSearch };
QString reasonText(TryReason reason);

struct TriedGains {
    Gains gains;
    TryReason reason = TryReason::Model;
    std::vector<float> samplesA;
    StepFigures figures;
    RunVerdict verdict;
};

// The gains to try next, from the runs measured so far and nothing else:
// the model of LoopFit when it explains them, a pattern search around the best
// run when it does not. No drive here, so it can be tried on any plant.
class GainProposer {
public:
    GainProposer(TuningTargets targets, double testCurrentA, double samplePeriodUs);

    const TriedGains& add(Gains gains, TryReason reason, std::vector<float> samplesA);
    // Empty once nothing untried promises better (the search has converged).
    std::optional<std::pair<Gains, TryReason>> next();

    const std::vector<TriedGains>& tried() const { return tried_; }
    // The run that best meets the targets, or misses them least; -1 before any.
    int best() const;
    const std::optional<loopfit::LoopModel>& model() const { return model_; }

private:
    std::optional<Gains> modelProposal();
    std::optional<Gains> explorationMove() const;
    std::optional<Gains> localMove();
    bool triedNear(Gains gains) const;

    TuningTargets targets_;
    double testCurrentA_;
    double samplePeriodUs_;
    std::vector<TriedGains> tried_;
    std::optional<loopfit::LoopModel> model_;
    // What the model predicted for its last proposal, to learn its bias.
    std::optional<double> predictedOvershoot_;
    double overshootBias_ = 0;
    double localStep_ = 1.25;
};

struct SearchOptions {
    TuningTargets targets;
    int mostTests = kDefaultMostTests;
    float testCurrentA = 0.5f;
    double samplePeriodUs = kDefaultSamplePeriodUs;
    // Another start, tried after the present gains: Auto-Configuration's.
    std::optional<Gains> otherStart;
    // Run the drive's Auto-Configuration first to get that start.
    bool runAutoConfiguration = false;
};

enum class SearchEnd { Finished, Stopped, DriveFailed, LineLost };

// Kp and Ki written and both read back.
struct GainsWrite {
    Gains intended;
    std::optional<Gains> readBack;   // what the read-backs found, when both answered
    std::optional<quint16> failedRegister;
    bool failedOnReadBack = false;   // both writes echoed; failedRegister's read failed
    drivelink::ReplyVerdict failedVerdict = drivelink::ReplyVerdict::Good;  // of failedRegister's last attempt
    bool confirmed() const { return !failedRegister && readBack == intended; }
};
GainsWrite writeGains(drivelink::Link& link, Gains gains);

struct SearchHooks {
    std::function<void(int number, int mostTests, Gains gains)> testStarting;
    std::function<void(const TriedGains& run, int number)> tested;
    std::function<bool()> stopRequested;
};

struct SearchResult {
    SearchEnd end = SearchEnd::Finished;
    std::optional<Gains> original;      // empty when they could not be read
    std::optional<Gains> autoConfigured;
    std::vector<TriedGains> tried;
    int best = -1;                      // into tried
    std::optional<quint16> failedRegister;
    // The write-back of the original gains; empty when nothing was written.
    std::optional<GainsWrite> restore;
    // What was last sent to the gain registers before the write-back.
    std::optional<Gains> lastSent;

    const TriedGains* recommendation() const { return best >= 0 ? &tried[size_t(best)] : nullptr; }
    bool met() const { return recommendation() && recommendation()->verdict.met; }
    bool restoreFailed() const { return restore && !restore->confirmed(); }
};

// Reads the present gains, tries them, then the other start and the
// proposer's gains until the targets are met as well as they can be, mostTests
// are spent, Stop is asked or an exchange gives up; then writes the original
// gains back and reads them back, whatever the end.
SearchResult searchGains(drivelink::Link& link, const SearchOptions& options, const SearchHooks& hooks = {});

// The loud report of a write-back that did not confirm: the gains meant and
// their registers, the one that failed by name and number, and what the drive
// may hold now. Empty when the write-back confirmed.
QString restoreFailureText(const SearchResult& result);

} // namespace drivetasks
