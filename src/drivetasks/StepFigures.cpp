/*
 * Computes figures of merit from one recorded current step. The final value is the mean of the
 * last tenth of the record, and rise time, overshoot and settling times are measured against it,
 * with crossings interpolated between samples. stepFigures leaves figures missing, with a reason,
 * when the record is too short or the current did not follow the step. measurementNoise and
 * settlingBeyondNoise let a caller widen the 2 % band by the jitter of the record's tail. toJson
 * writes every figure, its times also in ms, and collects the reasons for missing ones under
 * "missing".
 */
#include "StepFigures.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace drivetasks {

namespace {

constexpr double kFinalWindowShare = 0.10; // the last 10 % of the record is "final"
constexpr double kRiseFrom = 0.10;
constexpr double kRiseTo = 0.90;
constexpr double kTightBand = 0.02;
constexpr double kLooseBand = 0.05;
// Below a tenth of the test current the drive did not follow the step (a
// disabled output, a broken winding): step figures would describe noise.
constexpr double kLeastFollowingShare = 0.10;

size_t finalWindowLength(size_t count)
{
    // At least one sample, so meanOfLast never divides by zero: 200 samples give 20, but 5 samples
    // give 0.5, truncated to 0, and so 1.
    return std::max<size_t>(1, size_t(double(count) * kFinalWindowShare));
}

double meanOfLast(std::span<const float> samples, size_t count)
{
    // count must not exceed the record's length; callers pass finalWindowLength, which stays
    // within it.
    const auto tail = samples.last(count);
    return std::accumulate(tail.begin(), tail.end(), 0.0) / double(count);
}

QString percentText(double share)
{
    return QString::number(share * 100, 'g', 3);
}

// The first time the curve reaches level, from sample `from` on, interpolated
// between the samples either side: from 0.08 at sample 3 to 0.12 at sample 4,
// the level 0.10 is reached at 3.5.
std::optional<double> firstCrossing(std::span<const float> samples, double level, size_t from)
{
    for (size_t k = from; k < samples.size(); ++k) {
        if (samples[k] < level)
            continue;
        // A first sample already at the level has no sample before it to interpolate from.
        if (k == 0)
            return 0.0;
        const double before = samples[k - 1];
        const double rise = samples[k] - before;
        // When the sample before is not lower, which can happen only at k == from, the crossing is
        // taken as sample k itself.
        return double(k - 1) + (rise > 0 ? (level - before) / rise : 1.0);
    }
    return std::nullopt;
}

Figure riseTime(std::span<const float> samples, double finalValue)
{
    const double from = kRiseFrom * finalValue;
    // A rise needs the response to start below 10 % of its final value; otherwise its 10 % point
    // lies before the record.
    if (samples.front() >= from)
        return Figure::missing(QStringLiteral("The response starts at or above %1 % of its final value: "
                                              "its rise began before the record.")
                                   .arg(percentText(kRiseFrom)));
    const auto start = firstCrossing(samples, from, 0);
    // The 90 % search starts at the 10 % crossing truncated to a whole sample, so a 90 % crossing
    // is never found before it: a start of 3.5 searches from sample 3.
    const auto end = start ? firstCrossing(samples, kRiseTo * finalValue, size_t(*start)) : std::nullopt;
    if (!end)
        return Figure::missing(QStringLiteral("The response never reaches %1 % of its final value.")
                                   .arg(percentText(kRiseTo)));
    return Figure::of(*end - *start);
}

// From the step (sample 0) until the curve enters the band around the final
// value for good: after the last sample outside it, interpolated on the
// distance from the final value.
Figure settlingTime(std::span<const float> samples, double finalValue, double band, size_t finalWindow)
{
    const double halfWidth = band * finalValue;
    const auto distance = [&](size_t k) { return std::abs(samples[k] - finalValue); };
    size_t lastOutside = samples.size();
    // Walks back from the last sample; if no sample lies outside the band, lastOutside stays at
    // the record's length and the response counts as settled from sample 0.
    for (size_t k = samples.size(); k-- > 0;) {
        if (distance(k) > halfWidth) {
            lastOutside = k;
            break;
        }
    }
    if (lastOutside == samples.size())
        return Figure::of(0);
    // An excursion inside the final window means the response still moves where its final value is
    // averaged: with 200 samples, any outside sample at index 180 or later. This also keeps
    // lastOutside + 1 within the record below.
    if (lastOutside >= samples.size() - finalWindow)
        return Figure::missing(QStringLiteral("The response does not settle: it is still outside +-%1 % "
                                              "of its final value in the last %2 % of the record.")
                                   .arg(percentText(band), percentText(kFinalWindowShare)));
    const double outside = distance(lastOutside);
    const double inside = distance(lastOutside + 1);
    // The sample after lastOutside is inside, so outside > inside and the result lies just past
    // lastOutside: at sample 40 with distances 0.05 and 0.01 A and a half-width of 0.03 A, 40 +
    // 0.02 / 0.04 = 40.5.
    return Figure::of(double(lastOutside) + (outside - halfWidth) / (outside - inside));
}

// Why the step figures cannot be had, or an empty text when they can.
QString noStepReason(double testCurrentA, double finalValue)
{
    if (testCurrentA <= 0)
        return QStringLiteral("No step: the test current is 0 A.");
    // Test 2 A and final value 0.15 A: 0.15 is under 0.2, so no step figures are computed.
    if (finalValue < kLeastFollowingShare * testCurrentA)
        return QStringLiteral("The current did not follow the step: its final value %1 A is under "
                              "%2 % of the test current.")
            .arg(QString::number(finalValue, 'f', 3), percentText(kLeastFollowingShare));
    return {};
}

void putFigure(QJsonObject& json, QJsonObject& reasons, const QString& key, const Figure& figure)
{
    // A missing figure is written as null, and its reason goes into reasons under the same key.
    json.insert(key, figure.value ? QJsonValue(*figure.value) : QJsonValue(QJsonValue::Null));
    if (!figure.exists())
        reasons.insert(key, figure.reason);
}

} // namespace

Figure StepFigures::msOf(const Figure& samples) const
{
    // A missing time passes through unchanged, keeping its reason.
    if (!samples.value)
        return samples;
    return Figure::of(*samples.value * samplePeriodUs / 1000.0);
}

StepFigures stepFigures(std::span<const float> samplesA, double testCurrentA, double samplePeriodUs)
{
    StepFigures figures;
    figures.samplePeriodUs = samplePeriodUs;
    // With fewer than two samples there is nothing to interpolate; finalValueA stays 0.
    if (samplesA.size() < 2) {
        const Figure none = Figure::missing(QStringLiteral("The record holds fewer than 2 samples."));
        figures.riseSamples = figures.overshootPercent = figures.settling2Samples = none;
        figures.settling5Samples = figures.steadyStateErrorPercent = figures.peakA = none;
        figures.peakSample = none;
        return figures;
    }

    const size_t finalWindow = finalWindowLength(samplesA.size());
    const double finalValue = meanOfLast(samplesA, finalWindow);
    figures.finalValueA = finalValue;

    // max_element returns the first of equal maxima, so peakSample is the earliest peak.
    const auto peak = std::max_element(samplesA.begin(), samplesA.end());
    figures.peakA = Figure::of(*peak);
    figures.peakSample = Figure::of(double(peak - samplesA.begin()));

    // The error is kept even when the current did not follow, so a dead output still shows its
    // shortfall: test 2 A, final 0.05 A gives 97.5 %, positive when the final value falls short.
    figures.steadyStateErrorPercent =
        testCurrentA > 0 ? Figure::of((testCurrentA - finalValue) / testCurrentA * 100.0)
                         : Figure::missing(QStringLiteral("No step: the test current is 0 A."));

    // From here on rise, overshoot and settling stay missing, but peak and steady-state error
    // remain.
    if (const QString reason = noStepReason(testCurrentA, finalValue); !reason.isEmpty()) {
        const Figure none = Figure::missing(reason);
        figures.riseSamples = figures.overshootPercent = none;
        figures.settling2Samples = figures.settling5Samples = none;
        return figures;
    }
    figures.riseSamples = riseTime(samplesA, finalValue);
    // finalValue is positive here because noStepReason passed; only a peak above it counts: peak
    // 2.1 A over 2.0 A gives 5 %.
    figures.overshootPercent = Figure::of(std::max(0.0, (*peak - finalValue) / finalValue * 100.0));
    figures.settling2Samples = settlingTime(samplesA, finalValue, kTightBand, finalWindow);
    figures.settling5Samples = settlingTime(samplesA, finalValue, kLooseBand, finalWindow);
    return figures;
}

double measurementNoise(std::span<const float> samplesA)
{
    // Second differences of the last quarter: a smooth creep or a slow swing
    // hardly shows in them, independent noise of spread s shows as 6 s^2.
    const auto tail = samplesA.last(samplesA.size() / 4);
    // A record under 12 samples has a quarter of fewer than 3 samples and so reports no noise.
    if (tail.size() < 3)
        return 0;
    double squares = 0;
    for (size_t k = 1; k + 1 < tail.size(); ++k) {
        const double d = double(tail[k + 1]) - 2.0 * tail[k] + tail[k - 1];
        squares += d * d;
    }
    // Mean square over the tail.size() - 2 differences, divided by 6, gives s^2.
    const double spread = std::sqrt(squares / double(tail.size() - 2) / 6);
    // Noise spread evenly either way reaches sqrt(3) x its spread.
    return std::sqrt(3.0) * spread;
}

Figure settlingBeyondNoise(std::span<const float> samplesA, double noiseA)
{
    if (samplesA.size() < 2)
        return Figure::missing(QStringLiteral("The record holds fewer than 2 samples."));
    const size_t finalWindow = finalWindowLength(samplesA.size());
    const double finalValue = meanOfLast(samplesA, finalWindow);
    // The negated test also refuses a NaN final value.
    if (!(finalValue > 0))
        return Figure::missing(QStringLiteral("The response has no final value above 0 A."));
    // The band is widened by the noise as a share of the final value: 0.012 A of noise on 2 A
    // gives 0.02 + 0.006, so +-2.6 %.
    return settlingTime(samplesA, finalValue, kTightBand + noiseA / finalValue, finalWindow);
}

QJsonObject toJson(const StepFigures& figures)
{
    QJsonObject json;
    QJsonObject reasons;
    json.insert(QStringLiteral("samplePeriodUs"), figures.samplePeriodUs);
    json.insert(QStringLiteral("finalValueA"), figures.finalValueA);
    putFigure(json, reasons, QStringLiteral("riseSamples"), figures.riseSamples);
    // A missing time yields two missing entries, in samples and in ms, each with the same reason.
    putFigure(json, reasons, QStringLiteral("riseMs"), figures.msOf(figures.riseSamples));
    putFigure(json, reasons, QStringLiteral("overshootPercent"), figures.overshootPercent);
    putFigure(json, reasons, QStringLiteral("settling2Samples"), figures.settling2Samples);
    putFigure(json, reasons, QStringLiteral("settling2Ms"), figures.msOf(figures.settling2Samples));
    putFigure(json, reasons, QStringLiteral("settling5Samples"), figures.settling5Samples);
    putFigure(json, reasons, QStringLiteral("settling5Ms"), figures.msOf(figures.settling5Samples));
    putFigure(json, reasons, QStringLiteral("steadyStateErrorPercent"), figures.steadyStateErrorPercent);
    putFigure(json, reasons, QStringLiteral("peakA"), figures.peakA);
    putFigure(json, reasons, QStringLiteral("peakSample"), figures.peakSample);
    putFigure(json, reasons, QStringLiteral("peakMs"), figures.msOf(figures.peakSample));
    // The "missing" object appears only when at least one figure is missing.
    if (!reasons.isEmpty())
        json.insert(QStringLiteral("missing"), reasons);
    return json;
}

} // namespace drivetasks
