// bench_tuning [overshoot limit %, 5 unless given]: the gains the tuning
// search recommends, from the factory gains and with at most 20 step tests,
// for the simulated drive's windings and for made-up plants that share only
// the kind of loop with it (another delay, gain unit, integral form, noise);
// beside each, the shortest settling time a fine grid search over the same
// plant finds within the same limit. Per plant: the step tests, the seconds
// they take at the drive's pacing, the settling time against the grid's best
// and the overshoot. Prints figures; not a test.

#include "drivetasks/GainSearch.h"
#include "sim/CurrentLoopModel.h"
#include "sim/DriveRegisters.h"
#include "sim/SimulatedSerialPort.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using drivetasks::Gains;

constexpr float kTestCurrentA = 0.5f;
constexpr double kSamplePeriodUs = 50;
constexpr int kSamples = 200;
constexpr int kMostTests = 20;
constexpr Gains kFactory{1000, 200};

using Plant = std::function<std::vector<float>(Gains gains, unsigned seed)>;

Plant windingPlant(double ohm, double henry)
{
    sim::Winding winding;
    winding.resistanceOhm = ohm;
    winding.inductanceH = henry;
    return [winding](Gains gains, unsigned) {
        const auto units = sim::loop::simulateStep(winding, gains.kp, gains.ki,
                                                   quint16(std::lround(kTestCurrentA * sim::registers::kUnitsPerAmp)));
        std::vector<float> amps;
        for (qint16 u : units)
            amps.push_back(float(u / sim::registers::kUnitsPerAmp));
        return amps;
    };
}

// A current loop written here from scratch: a winding with decay a per
// sample, a controller whose output per Kp and Ki unit is its own, a
// computation delay, an integral with or without the sample's own error,
// measurement noise (uniform, either way) and 16-bit samples.
struct MadeUpPlant {
    double decay;
    double ampsPerKpUnit;  // per sample, per ampere of error
    double ampsPerKiUnit;  // per sample, per ampere-sample of summed error
    int delay;
    bool integralIncludesNow;
    double noiseA;

    std::vector<float> operator()(Gains gains, unsigned seed) const
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> noise(-noiseA, noiseA);
        std::vector<double> drive(size_t(kSamples + delay + 1), 0.0);
        std::vector<float> measured;
        double current = 0, sum = 0;
        for (int k = 0; k < kSamples; ++k) {
            const double y = current + (noiseA > 0 ? noise(random) : 0.0);
            measured.push_back(float(std::round(y * 1024) / 1024));
            const double error = kTestCurrentA - y;
            if (integralIncludesNow)
                sum += error;
            drive[size_t(k + delay)] = ampsPerKpUnit * gains.kp * error + ampsPerKiUnit * gains.ki * sum;
            if (!integralIncludesNow)
                sum += error;
            current = std::clamp(decay * current + drive[size_t(k)], -32.0, 32.0);
        }
        return measured;
    }
};

struct Case {
    const char* name;
    Plant plant;
    Plant quiet;  // the same without noise, for the grid and the final figures
};

drivetasks::StepFigures figuresOf(const Plant& plant, Gains gains)
{
    return drivetasks::stepFigures(plant(gains, 0), kTestCurrentA, kSamplePeriodUs);
}

struct GridBest {
    Gains gains;
    double settlingSamples = std::numeric_limits<double>::infinity();
};

// Kp and Ki each on 200 log-spaced values over the register's range, Ki 0 as
// well, then 41 x 41 values within 4 % of the best pair.
GridBest gridSearch(const Plant& plant, const drivetasks::TuningTargets& targets)
{
    GridBest best;
    const auto consider = [&](double kp, double ki) {
        const Gains gains{quint16(std::clamp(std::lround(kp), 1L, 65535L)), quint16(std::clamp(std::lround(ki), 0L, 65535L))};
        const auto verdict = drivetasks::judge(figuresOf(plant, gains), targets, kSamples);
        if (verdict.met && verdict.settlingSamples < best.settlingSamples)
            best = {gains, verdict.settlingSamples};
    };
    constexpr int kSteps = 200;
    for (int i = 0; i < kSteps; ++i) {
        const double kp = std::pow(65535.0, double(i) / (kSteps - 1));
        consider(kp, 0);
        for (int j = 0; j < kSteps; ++j)
            consider(kp, std::pow(65535.0, double(j) / (kSteps - 1)));
    }
    const Gains coarse = best.gains;
    for (int k = 0; k <= 40; ++k)
        for (int m = 0; m <= 40; ++m)
            consider(coarse.kp * (0.96 + 0.002 * k), coarse.ki * (0.96 + 0.002 * m));
    return best;
}

struct SearchRun {
    Gains gains;
    int tests = 0;
    bool met = false;
};

// The search as searchGains runs it: the present gains, then the proposer's.
// With history, each test is printed as it is tried.
SearchRun search(const Plant& plant, const drivetasks::TuningTargets& targets, bool history)
{
    drivetasks::GainProposer proposer(targets, kTestCurrentA, kSamplePeriodUs);
    unsigned seed = 1;
    proposer.add(kFactory, drivetasks::TryReason::PresentGains, plant(kFactory, seed++));
    while (int(proposer.tried().size()) < kMostTests) {
        const auto next = proposer.next();
        if (!next)
            break;
        const auto& run = proposer.add(next->first, next->second, plant(next->first, seed++));
        if (history)
            std::printf("    %2zu %-18s Kp %5u Ki %5u overshoot %5.1f %% settling %5.1f samples%s\n",
                        proposer.tried().size(), qPrintable(drivetasks::reasonText(run.reason)), run.gains.kp,
                        run.gains.ki, run.figures.overshootPercent.value.value_or(-1), run.verdict.settlingSamples,
                        run.verdict.met ? ", met" : "");
    }
    const auto& best = proposer.tried()[size_t(proposer.best())];
    return {best.gains, int(proposer.tried().size()), best.verdict.met};
}

// What a search costs on the drive, from one run on the simulated drive in
// virtual time at 38 kBd with 120 ms between frames: the reads and the
// write-back once, and each step test.
struct Pacing {
    double fixedS = 0;
    double perTestS = 0;
};

double searchSeconds(int mostTests)
{
    testing_support::VirtualClock clock;
    sim::SimulatedDrive drive;
    sim::SimulatedSerialPort port{drive, [&clock] { return clock.nowMs(); }};
    drivelink::Link link{port, clock};
    port.open(QStringLiteral("COM1"), 38400, nullptr);
    link.setKiloBaud(38);
    link.setInterFrameDelayMs(120);
    drivetasks::SearchOptions options;
    options.mostTests = mostTests;
    drivetasks::searchGains(link, options);
    return clock.nowMs() / 1000.0;
}

Pacing measurePacing()
{
    const double one = searchSeconds(1);
    const double two = searchSeconds(2);
    return {one - (two - one), two - one};
}

QString figure(const drivetasks::Figure& f, int decimals)
{
    return f.exists() ? QString::number(*f.value, 'f', decimals) : QStringLiteral("-");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    drivetasks::TuningTargets targets;
    // --no-grid leaves the grid out, for a quick look at tests and seconds;
    // --history prints every test of each search.
    bool withGrid = true;
    bool history = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--no-grid"))
            withGrid = false;
        else if (argument == QLatin1String("--history"))
            history = true;
        else
            targets.maxOvershootPercent = argument.toDouble();
    }

    const auto winding = [](const char* name, double ohm, double henry) {
        return Case{name, windingPlant(ohm, henry), windingPlant(ohm, henry)};
    };
    const auto madeUp = [](const char* name, MadeUpPlant plant) {
        MadeUpPlant quiet = plant;
        quiet.noiseA = 0;
        return Case{name, plant, quiet};
    };
    const std::vector<Case> cases{
        winding("sim 0.8 ohm 1.2 mH", 0.8, 0.0012),
        winding("sim 1.5 ohm 3 mH", 1.5, 0.003),
        winding("sim 3 ohm 8 mH", 3.0, 0.008),
        winding("sim 2 ohm 2 mH", 2.0, 0.002),
        winding("sim 0.5 ohm 0.4 mH", 0.5, 0.0004),
        winding("sim 6 ohm 20 mH", 6.0, 0.020),
        // Units of 1/6 the simulated drive's, no delay, integral with its own sample.
        madeUp("delay 0, units 1/6", {0.951, 4.1e-6, 1.0e-6, 0, true, 0.002}),
        // The simulated drive's units and delay, the integral a sample late.
        madeUp("delay 1, late sum", {0.951, 2.44e-5, 6.1e-6, 1, false, 0.002}),
        // Two samples of delay, units about 9 times the simulated drive's.
        madeUp("delay 2, units 9x", {0.97, 2.2e-4, 1.5e-5, 2, false, 0.004}),
        // Three samples of delay, noise of 1 % of the test current.
        madeUp("delay 3, noise 1 %", {0.98, 3e-5, 1e-6, 3, false, 0.005}),
        // A fast winding with no delay and fine units.
        madeUp("delay 0, fast", {0.9, 4e-6, 2e-7, 0, false, 0.002}),
        // A slow winding, two samples of delay, units 3 times, noisy.
        madeUp("delay 2, slow, noisy", {0.99, 7e-5, 2e-6, 2, true, 0.005}),
    };

    const Pacing pacing = measurePacing();
    std::printf("Test current %.1f A, overshoot at most %.1f %%, error at most %.0f %%, at most %d step tests.\n"
                "Seconds at the drive's pacing (38 kBd, 120 ms between frames, the simulated drive in virtual "
                "time): %.2f s a step test, %.2f s for the reads and the write-back.\n\n",
                double(kTestCurrentA), targets.maxOvershootPercent, targets.maxSteadyStateErrorPercent, kMostTests,
                pacing.perTestS, pacing.fixedS);
    std::printf("| %-20s | %5s | %7s | %5s | %5s | %9s | %6s | %5s | %5s | %9s | %6s |\n", "plant", "tests", "seconds",
                "Kp", "Ki", "settle ms", "overs.", "grid Kp", "grid Ki", "grid ms", "ratio");
    std::printf("|----------------------|-------|---------|-------|-------|-----------|--------|---------|---------|"
                "-----------|--------|\n");
    std::vector<int> tests;
    for (const Case& c : cases) {
        const SearchRun found = search(c.plant, targets, history);
        const GridBest grid = withGrid ? gridSearch(c.quiet, targets) : GridBest{};
        const auto recommended = figuresOf(c.quiet, found.gains);
        const double settling = recommended.settling2Samples.value.value_or(std::numeric_limits<double>::infinity());
        tests.push_back(found.tests);
        std::printf("| %-20s | %5d | %7.1f | %5u | %5u | %9s | %6s | %7u | %7u | %9.3f | %6.2f |%s\n", c.name,
                    found.tests, pacing.fixedS + found.tests * pacing.perTestS, found.gains.kp, found.gains.ki,
                    qPrintable(figure(recommended.msOf(recommended.settling2Samples), 3)),
                    qPrintable(figure(recommended.overshootPercent, 1)), grid.gains.kp, grid.gains.ki,
                    grid.settlingSamples * kSamplePeriodUs / 1000, settling / grid.settlingSamples,
                    found.met ? "" : " not met");
    }
    std::sort(tests.begin(), tests.end());
    std::printf("\nStep tests: median %.1f, most %d.\n",
                tests.size() % 2 ? double(tests[tests.size() / 2])
                                 : (tests[tests.size() / 2 - 1] + tests[tests.size() / 2]) / 2.0,
                tests.back());
    return 0;
}
