// The loop model fitted from measured steps: a plant of the model's own form,
// written here from its difference equation, is recovered from two steps with
// different PI zeros, clean and with measurement noise, for each delay and
// both forms of the running sum.

#include "drivetasks/LoopFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using drivetasks::loopfit::LoopModel;
using drivetasks::loopfit::MeasuredStep;

constexpr double kTargetA = 0.5;
constexpr int kSamples = 200;

struct KnownPlant {
    const char* name;
    double a;
    double p;
    double q;
    int delay;
    bool sumIncludesNow;
    double noiseA;  // uniform, either way, on the measurement only
};

void PrintTo(const KnownPlant& plant, std::ostream* os) { *os << plant.name; }

// y(k+1) = a y(k) + p Kp e(k-d) + q Ki S(k-d), with e from the noisy
// measurement, as a drive's controller sees it.
MeasuredStep stepOf(const KnownPlant& plant, double kp, double ki, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-plant.noiseA, plant.noiseA);
    std::vector<double> error(kSamples, 0.0), sumBefore(kSamples, 0.0);
    MeasuredStep step{kp, ki, kTargetA, {}};
    double current = 0, sum = 0;
    for (int k = 0; k < kSamples; ++k) {
        const double measured = current + (plant.noiseA > 0 ? noise(random) : 0.0);
        step.samplesA.push_back(float(measured));
        error[size_t(k)] = kTargetA - measured;
        sumBefore[size_t(k)] = sum;
        sum += error[size_t(k)];
        double drive = 0;
        if (k >= plant.delay) {
            const size_t j = size_t(k - plant.delay);
            const double s = plant.sumIncludesNow ? sumBefore[j] + error[j] : sumBefore[j];
            drive = plant.p * kp * error[j] + plant.q * ki * s;
        }
        current = plant.a * current + drive;
    }
    return step;
}

class LoopFitRecovers : public ::testing::TestWithParam<KnownPlant> {};

TEST_P(LoopFitRecovers, theKnownPlantFromTwoStepsWithDifferentZeros)
{
    const KnownPlant& plant = GetParam();
    const std::vector<MeasuredStep> steps{stepOf(plant, 1000, 200, 1), stepOf(plant, 2000, 200, 2)};
    const auto model = drivetasks::loopfit::fitLoop(steps);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->delay, plant.delay);
    // The two forms of the sum differ by q Ki e(k-d) per sample, under a
    // milliampere here: noise may pick either, and a, p and q still hold.
    if (plant.noiseA == 0) {
        EXPECT_EQ(model->sumIncludesNow, plant.sumIncludesNow);
    }
    // Clean steps give the plant to rounding; noise of 0.4 % of the test
    // current still gives each parameter to within a few per cent.
    const double tolerance = plant.noiseA > 0 ? 0.05 : 1e-4;
    EXPECT_NEAR(model->a, plant.a, tolerance * plant.a);
    EXPECT_NEAR(model->p, plant.p, tolerance * plant.p);
    EXPECT_NEAR(model->q, plant.q, 2 * tolerance * plant.q);
    EXPECT_LT(model->residualShare, plant.noiseA > 0 ? 0.01 : 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, LoopFitRecovers,
    ::testing::Values(KnownPlant{"noDelaySumWithNow", 0.97, 2e-5, 2e-6, 0, true, 0},
                      KnownPlant{"oneSampleDelay", 0.975, 2.4e-5, 3e-6, 1, true, 0},
                      KnownPlant{"threeSampleDelaySumBeforeNow", 0.99, 1e-5, 1e-6, 3, false, 0},
                      KnownPlant{"fourSampleDelay", 0.95, 5e-6, 5e-7, 4, true, 0},
                      KnownPlant{"oneSampleDelayNoisy", 0.975, 2.4e-5, 3e-6, 1, true, 0.002},
                      KnownPlant{"twoSampleDelayNoisySumBeforeNow", 0.98, 1.5e-5, 2e-6, 2, false, 0.002}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopFit, findsNothingInStepsThatDidNotMove)
{
    const std::vector<MeasuredStep> flat{{1000, 200, kTargetA, std::vector<float>(kSamples, 0.0f)}};
    EXPECT_FALSE(drivetasks::loopfit::fitLoop(flat));
    EXPECT_FALSE(drivetasks::loopfit::fitLoop({}));
}

// A step the model predicts for the gains of the fitted plant comes back as
// the plant's own clean step.
TEST(LoopFit, predictsTheStepOfTheFittedPlant)
{
    const KnownPlant plant{"oneSampleDelay", 0.975, 2.4e-5, 3e-6, 1, true, 0};
    const std::vector<MeasuredStep> steps{stepOf(plant, 1000, 200, 1), stepOf(plant, 2000, 200, 2)};
    const auto model = drivetasks::loopfit::fitLoop(steps);
    ASSERT_TRUE(model);
    const MeasuredStep other = stepOf(plant, 8000, 900, 3);
    const auto predicted = drivetasks::loopfit::predictStep(*model, 8000, 900, kTargetA, kSamples);
    ASSERT_EQ(predicted.size(), other.samplesA.size());
    for (size_t k = 0; k < predicted.size(); ++k)
        ASSERT_NEAR(predicted[k], other.samplesA[k], 1e-4) << "sample " << k;
}

} // namespace
