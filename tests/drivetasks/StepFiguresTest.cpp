// Step-response figures checked against responses whose figures are known in
// closed form (first order, second order with known damping), against noisy
// and clipped ones, and the cases where a figure does not exist.

#include "drivetasks/StepFigures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using drivetasks::Figure;
using drivetasks::StepFigures;
using drivetasks::stepFigures;

constexpr int kSamples = 200;
constexpr double kOneSample = 1.0;

using Response = std::function<double(double t)>; // amperes at time t in samples

std::vector<float> sampled(const Response& response)
{
    std::vector<float> samples;
    for (int k = 0; k < kSamples; ++k)
        samples.push_back(float(response(k)));
    return samples;
}

// A first-order rise to `amps` with time constant tau samples, starting at `delay`.
Response firstOrder(double amps, double tau, double delay = 0)
{
    return [=](double t) { return t <= delay ? 0.0 : amps * (1.0 - std::exp(-(t - delay) / tau)); };
}

// The classic underdamped second-order step: damping zeta, the first peak at peakAt samples.
Response secondOrder(double amps, double zeta, double peakAt)
{
    const double dampedRate = std::numbers::pi / peakAt;
    const double naturalRate = dampedRate / std::sqrt(1 - zeta * zeta);
    return [=](double t) {
        const double envelope = std::exp(-zeta * naturalRate * t) / std::sqrt(1 - zeta * zeta);
        return amps * (1.0 - envelope * std::sin(dampedRate * t + std::acos(zeta)));
    };
}

// Brute-force figures of the continuous curve, on a grid a thousandth of a
// sample fine: an oracle independent of the module's sample arithmetic.
double firstTimeAtOrAbove(const Response& r, double level)
{
    for (double t = 0; t < kSamples; t += 1e-3)
        if (r(t) >= level)
            return t;
    return NAN;
}
double settlingOf(const Response& r, double finalValue, double band)
{
    for (double t = kSamples - 1; t > 0; t -= 1e-3)
        if (std::abs(r(t) - finalValue) > band * finalValue)
            return t;
    return 0;
}

void expectFigure(const Figure& figure, double expected, double tolerance, const char* name)
{
    ASSERT_TRUE(figure.exists()) << name << ": " << figure.reason.toStdString();
    EXPECT_NEAR(*figure.value, expected, tolerance) << name;
}

struct ClosedFormCase {
    std::string name;
    Response response;
    double testCurrent;
    double finalValue;      // of the continuous curve
    double overshootPercent;
};

class ClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(ClosedForm, figuresWithinOneSample)
{
    const ClosedFormCase& c = GetParam();
    const StepFigures f = stepFigures(sampled(c.response), c.testCurrent);
    const double rise = firstTimeAtOrAbove(c.response, 0.9 * c.finalValue)
                        - firstTimeAtOrAbove(c.response, 0.1 * c.finalValue);
    expectFigure(f.riseSamples, rise, kOneSample, "rise");
    expectFigure(f.settling2Samples, settlingOf(c.response, c.finalValue, 0.02), kOneSample, "settling 2 %");
    expectFigure(f.settling5Samples, settlingOf(c.response, c.finalValue, 0.05), kOneSample, "settling 5 %");
    expectFigure(f.overshootPercent, c.overshootPercent, 0.1, "overshoot");
    expectFigure(f.steadyStateErrorPercent, (c.testCurrent - c.finalValue) / c.testCurrent * 100, 0.1,
                 "steady-state error");
    expectFigure(f.peakA, c.finalValue * (1 + c.overshootPercent / 100), 0.002 * c.finalValue, "peak");
}

// Second order: overshoot exp(-pi zeta / sqrt(1 - zeta^2)), 37.2 % at 0.3, 16.3 % at 0.5.
double overshootOf(double zeta)
{
    return 100 * std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta));
}

INSTANTIATE_TEST_SUITE_P(
    StepFigures, ClosedForm,
    ::testing::Values(
        // Rise tau ln 9 = 43.9, settling tau ln 50 = 78.2 and tau ln 20 = 59.9 samples.
        ClosedFormCase{"firstOrderTau20", firstOrder(1.0, 20), 1.0, 1.0, 0},
        ClosedFormCase{"firstOrderDelayed5Tau10", firstOrder(0.5, 10, 5), 0.5, 0.5, 0},
        // 5 % short of the test current: the steady-state error is 5 %.
        ClosedFormCase{"firstOrderShortOfTestCurrent", firstOrder(0.475, 12), 0.5, 0.475, 0},
        ClosedFormCase{"secondOrderZeta03", secondOrder(0.5, 0.3, 20), 0.5, 0.5, overshootOf(0.3)},
        ClosedFormCase{"secondOrderZeta05", secondOrder(2.0, 0.5, 16), 2.0, 2.0, overshootOf(0.5)},
        // A winding fed from a limited supply: the rise to 1 A stops at 0.8 A.
        ClosedFormCase{"clippedAt80Percent",
                       [](double t) { return std::min(0.8, firstOrder(1.0, 25)(t)); }, 1.0, 0.8, 0}),
    [](const auto& info) { return info.param.name; });

// Measurement noise of +-0.4 % of the final value, the same every run.
std::vector<float> withNoise(std::vector<float> samples, double amplitude)
{
    quint32 state = 7040;
    for (float& s : samples) {
        state = state * 1103515245u + 12345u;
        s += float(amplitude * (double((state >> 16) % 1001) / 500.0 - 1.0));
    }
    return samples;
}

TEST(StepFigures, noiseMovesTheTimesByLessThanOneSample)
{
    const auto clean = stepFigures(sampled(secondOrder(0.5, 0.5, 20)), 0.5);
    const auto noisy = stepFigures(withNoise(sampled(secondOrder(0.5, 0.5, 20)), 0.002), 0.5);
    expectFigure(noisy.riseSamples, *clean.riseSamples.value, kOneSample, "rise");
    expectFigure(noisy.settling2Samples, *clean.settling2Samples.value, kOneSample, "settling 2 %");
    expectFigure(noisy.settling5Samples, *clean.settling5Samples.value, kOneSample, "settling 5 %");
    expectFigure(noisy.overshootPercent, *clean.overshootPercent.value, 1.0, "overshoot");
}

TEST(StepFigures, timesInMillisecondsFollowTheSamplingPeriod)
{
    // tau 20 samples at 100 us: rise 43.9 samples = 4.39 ms.
    const auto f = stepFigures(sampled(firstOrder(1.0, 20)), 1.0, 100.0);
    expectFigure(f.msOf(f.riseSamples), *f.riseSamples.value * 0.1, 1e-9, "rise ms");
    expectFigure(f.msOf(f.riseSamples), 20 * std::log(9.0) * 0.1, 0.1, "rise ms");
}

// --- figures that do not exist -------------------------------------------------

struct MissingCase {
    std::string name;
    std::vector<float> samples;
    double testCurrent;
    std::vector<std::string> missing;  // figures that must be "—"
    std::string reasonContains;
};

class Missing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(Missing, showsNoNumberAndSaysWhy)
{
    const MissingCase& c = GetParam();
    const QJsonObject json = drivetasks::toJson(stepFigures(c.samples, c.testCurrent));
    const QJsonObject reasons = json.value(QStringLiteral("missing")).toObject();
    for (const std::string& name : c.missing) {
        const QString key = QString::fromStdString(name);
        EXPECT_TRUE(json.value(key).isNull()) << name << " = " << json.value(key).toDouble();
        EXPECT_TRUE(reasons.value(key).toString().contains(QString::fromStdString(c.reasonContains)))
            << name << ": " << reasons.value(key).toString().toStdString();
    }
    EXPECT_EQ(reasons.size(), qsizetype(c.missing.size())) << "no other figure is missing";
}

const std::vector<std::string> kStepShape{"riseSamples", "riseMs", "overshootPercent", "settling2Samples",
                                          "settling2Ms", "settling5Samples", "settling5Ms"};

std::vector<std::string> plus(std::vector<std::string> names, const std::string& more)
{
    names.push_back(more);
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    StepFigures, Missing,
    ::testing::Values(
        MissingCase{"testCurrentZero", withNoise(std::vector<float>(kSamples, 0.0f), 0.002), 0.0,
                    plus(kStepShape, "steadyStateErrorPercent"), "test current is 0 A"},
        MissingCase{"currentDidNotFollow", withNoise(std::vector<float>(kSamples, 0.0f), 0.002), 0.5, kStepShape,
                    "did not follow"},
        // A limit cycle of +-10 % around 0.5 A never stays within either band.
        MissingCase{"limitCycleNeverSettles",
                    sampled([](double t) { return t < 3 ? 0.0 : 0.5 + 0.05 * std::sin(t * 0.9); }), 0.5,
                    {"settling2Samples", "settling2Ms", "settling5Samples", "settling5Ms"}, "does not settle"},
        // Still climbing fast at the end of the record: the last sample is 10 % above the final value.
        MissingCase{"stillRising", sampled([](double t) { return 0.5 * (t / 199) * (t / 199); }), 0.5,
                    {"settling2Samples", "settling2Ms", "settling5Samples", "settling5Ms"}, "does not settle"},
        MissingCase{"alreadyAtTheTestCurrent", std::vector<float>(kSamples, 0.5f), 0.5, {"riseSamples", "riseMs"},
                    "starts at or above 10 %"}),
    [](const auto& info) { return info.param.name; });

TEST(StepFigures, jsonCarriesBothTimeUnitsAndTheSamplingPeriod)
{
    const QJsonObject json = drivetasks::toJson(stepFigures(sampled(firstOrder(1.0, 20)), 1.0, 50.0));
    EXPECT_EQ(json.value(QStringLiteral("samplePeriodUs")).toDouble(), 50.0);
    EXPECT_NEAR(json.value(QStringLiteral("riseMs")).toDouble(),
                json.value(QStringLiteral("riseSamples")).toDouble() * 0.05, 1e-9);
    EXPECT_FALSE(json.contains(QStringLiteral("missing")));
}

} // namespace

// The measurement noise is read from how the tail jitters sample to sample:
// noise of +-1 % of 0.5 A is found as about 5 mA, and the settling time beyond
// it exists where the 2 % band alone never holds the noisy record. A slow
// swing in the tail is not noise, so it is not allowed for.
namespace noise {

std::vector<float> withNoise(std::vector<float> samples, double amps)
{
    std::mt19937 random(7040);
    std::uniform_real_distribution<double> noise(-amps, amps);
    for (float& sample : samples)
        sample += float(noise(random));
    return samples;
}

TEST(MeasurementNoise, isFoundInTheTailAndWidensTheSettlingBand)
{
    const auto clean = sampled(firstOrder(0.5, 5));
    const auto noisy = withNoise(clean, 0.011);  // beyond the 2 % band either way
    EXPECT_NEAR(drivetasks::measurementNoise(clean), 0.0, 1e-4);
    EXPECT_FALSE(stepFigures(noisy, 0.5).settling2Samples.exists());
    const double noiseA = drivetasks::measurementNoise(noisy);
    EXPECT_GT(noiseA, 0.008);
    EXPECT_LT(noiseA, 0.015);
    const Figure beyond = drivetasks::settlingBeyondNoise(noisy, noiseA);
    ASSERT_TRUE(beyond.exists());
    // The band is 2 % widened by about 2 %: between the clean 5 % and 2 % times.
    const auto cleanFigures = stepFigures(clean, 0.5);
    EXPECT_GT(*beyond.value, *cleanFigures.settling5Samples.value - 2);
    EXPECT_LT(*beyond.value, *cleanFigures.settling2Samples.value + 1);
}

TEST(MeasurementNoise, aSlowSwingInTheTailIsNotNoise)
{
    const auto swinging = sampled([](double t) { return 0.5 + 0.05 * std::sin(t / 8); });
    EXPECT_LT(drivetasks::measurementNoise(swinging), 0.001);
}

} // namespace noise
