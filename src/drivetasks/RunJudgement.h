#pragma once

#include "StepFigures.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

// How the tuning search judges one measured step: the targets, the verdict on
// a run, which of two runs is better, and a tried run with why it was tried.
// Figures only: no drive, no model.
namespace drivetasks {

struct Gains {
    quint16 kp = 0;
    quint16 ki = 0;
    friend bool operator==(const Gains&, const Gains&) = default;
};

// A gain register holds 1 to 65535 for Kp (0 would cut the loop) and 0 to
// 65535 for Ki: what every proposer may ask for.
constexpr double kLowestKp = 1;
constexpr double kHighestGain = 65535;

// A proposed gain as the register value it becomes: rounded, then kept
// between lowest and kHighestGain.
inline quint16 toGain(double value, double lowest)
{
    return quint16(std::clamp(std::round(value), lowest, kHighestGain));
}

struct TuningTargets {
    double maxOvershootPercent = 5;
    double maxSteadyStateErrorPercent = 2;  // either way of the test current
};

// How a tried run measures up: met, or by how much it misses.
struct RunVerdict {
    bool met = false;
    // 0 when met; the shares by which overshoot and error exceed their limits,
    // plus 1 when the response does not settle (or does not follow at all).
    double miss = 0;
    // Settling time to +-2 % in samples; the record's length when missing.
    // For a measured run the band is widened by its measurement noise.
    double settlingSamples = 0;
    double noisePercent = 0;  // that widening, in % of the final value
};
RunVerdict judge(const StepFigures& figures, const TuningTargets& targets, int sampleCount);
// a is the better run: met before not met, then the smaller miss, then the
// shorter settling time.
bool betterRun(const RunVerdict& a, const RunVerdict& b);

// The targets a run was judged against, as a sentence part: "overshoot at
// most 5 %, steady-state error within 2 % and settling to within 2 %", with
// ", widened by 0.4 % of measurement noise" when the band was.
QString targetsText(const TuningTargets& targets, double noisePercent = 0);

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

// The run judged: its figures and verdict from its samples.
TriedGains judgedRun(Gains gains, TryReason reason, std::vector<float> samplesA, const TuningTargets& targets,
                     double testCurrentA, double samplePeriodUs);

// The best of the runs by betterRun; -1 when there are none.
int bestRun(const std::vector<TriedGains>& runs);

} // namespace drivetasks
