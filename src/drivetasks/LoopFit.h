#pragma once

#include <optional>
#include <span>
#include <vector>

// A model of a current loop fitted from measured steps alone, for the tuning
// search to propose gains with. Pure arithmetic: no drive, no Qt.
//
// What it assumes of the drive, and nothing more:
//   - the controller is a PI acting on the error e = target - measured, its
//     output proportional to Kp x e plus Ki x (the running sum of e), each in
//     the drive's own unknown unit;
//   - the winding answers that output as a first-order lag sampled at the
//     record's rate, after a computation delay of a whole number of samples.
// In one sample that is
//   y(k+1) = a y(k) + p Kp e(k-d) + q Ki S(k-d),
// with a, p, q and the delay d (0 to 4 samples) unknown: the fit finds them,
// so another gain unit changes p and q, another delay changes d, and neither
// has to be known beforehand. The sum S either includes the error of its own
// sample or stops one before; the fit tries both.
namespace drivetasks::loopfit {

// One measured step: the gains as sent (register values), the test current
// and the samples, all in amperes.
struct MeasuredStep {
    double kp = 0;
    double ki = 0;
    double targetA = 0;
    std::vector<float> samplesA;
};

struct LoopModel {
    double a = 0;        // the winding's decay per sample
    double p = 0;        // amperes per sample per (Kp unit x ampere of error)
    double q = 0;        // the same per (Ki unit x ampere-sample of summed error)
    int delay = 0;       // samples between a measurement and the output it causes
    bool sumIncludesNow = true;
    // Root-mean-square one-sample prediction error over the fitted samples,
    // as a share of the largest target: small when the structure fits.
    double residualShare = 0;
};

constexpr int kMostDelaySamples = 4;

// Least squares over every sample of every step, for each delay and each form
// of the sum; the best fit whose a, p and q make physical sense (0 < a <= 1.05,
// p > 0, q >= 0). Empty when no step moved enough to tell anything.
std::optional<LoopModel> fitLoop(std::span<const MeasuredStep> steps);

// The step the model predicts for the gains and test current, samples long.
std::vector<float> predictStep(const LoopModel& model, double kp, double ki, double targetA, int samples);

} // namespace drivetasks::loopfit
