#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <span>

// Figures of merit of one current step response, computed from its samples
// alone: no widgets, no drive. The program shows them under the response plot;
// a command-line tool can call stepFigures() and print toJson().
namespace drivetasks {

// The drive records its step at a fixed rate that it does not report; the
// simulated drive samples every 50 us, so 200 samples span 10 ms.
constexpr double kDefaultSamplePeriodUs = 50.0;
// The period a technician may give: from 1 us (1 MHz, faster than any drive
// samples its current) to 10 ms.
constexpr double kLeastSamplePeriodUs = 1.0;
constexpr double kMostSamplePeriodUs = 10000.0;

// A figure that may not exist for a run. When it does not, reason says why
// ("the test current is 0 A"), and the figure is shown as a dash, never as a
// number made up to fill the gap.
struct Figure {
    std::optional<double> value;
    QString reason;

    static Figure of(double v) { return {v, {}}; }
    static Figure missing(const QString& why) { return {std::nullopt, why}; }
    bool exists() const { return value.has_value(); }
};

struct StepFigures {
    double samplePeriodUs = kDefaultSamplePeriodUs;
    // The mean of the last 10 % of the samples (the last 20 of 200), amperes.
    double finalValueA = 0;
    // Times in samples, possibly fractional (crossings are interpolated
    // between samples); msOf() turns them into milliseconds.
    Figure riseSamples;          // 10 % to 90 % of the final value
    Figure overshootPercent;     // peak above the final value, % of the final value
    Figure settling2Samples;     // from the step to staying within +-2 % of the final value
    Figure settling5Samples;     // the same within +-5 %
    Figure steadyStateErrorPercent; // (test current - final value), % of the test current
    Figure peakA;                // the highest sample
    Figure peakSample;           // where it is (the first, if several)

    // A time figure in milliseconds: 44 samples at 50 us are 2.2 ms.
    Figure msOf(const Figure& samples) const;
};

// The figures of one step from 0 A to testCurrentA, sampled every samplePeriodUs.
StepFigures stepFigures(std::span<const float> samplesA, double testCurrentA,
                        double samplePeriodUs = kDefaultSamplePeriodUs);

// How far measurement noise moves a sample either way, in amperes, from how
// the last quarter of the record jitters sample to sample.
double measurementNoise(std::span<const float> samplesA);
// The settling time to within 2 % of the final value widened by noiseA either
// way: when the band is no wider than the noise, a settled response would
// still seem to leave it.
Figure settlingBeyondNoise(std::span<const float> samplesA, double noiseA);

// A JSON-friendly form: every figure as a number, or null with a
// "<name>Missing" text giving the reason; times both in samples and in ms.
QJsonObject toJson(const StepFigures& figures);

} // namespace drivetasks
