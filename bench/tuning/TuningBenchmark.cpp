// bench_tuning [options] [overshoot limit %, 5 unless given]: the gains the
// tuning search recommends, with at most 20 step tests, beside the shortest
// settling time a fine grid search over the same plant finds within the same
// limit. Per plant: the step tests, the seconds they take at the drive's
// pacing, the settling time against the grid's best and the overshoot; per
// set of plants the median and the worst of each. Prints figures; not a test.
//
// The sets (--set NAME, repeatable; fixed and development unless given):
//   fixed        the simulated drive's six windings and six made-up plants,
//                from the factory gains;
//   development  40 plants drawn from a seeded random family (below), to
//                work on the search with;
//   evaluation   120 other plants of the same family, held out: run it to
//                report how the search does on plants it was never shaped
//                on, never to shape it.
// --plant SEED runs one plant of the family with every test printed;
// --winding OHM,HENRY [--gains KP,KI] prints the grid's best on one simulated
// winding and how the given gains settle beside it;
// --history prints every test of every search; --no-grid leaves the grid out
// of the fixed set.

#include "drivetasks/GainSearch.h"
#include "sim/CurrentLoopModel.h"
#include "sim/DriveRegisters.h"
#include "sim/SimulatedSerialPort.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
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

// A current loop on a winding, written here from scratch, with everything the
// search must not assume: the winding (R over 0.1 to 10 ohm, L over 0.1 to
// 10 mH), the controller's own volts per Kp and per Ki unit (1/10 to 10 times
// the simulated drive's, each on its own), a computation delay of 0 to 3
// samples, a supply limit, measurement noise (uniform, either way) and one of
// three integral forms.
enum class IntegralForm { WithOwnSample, SampleLate, ClampedAtSupply };

const char* formText(IntegralForm form)
{
    switch (form) {
    case IntegralForm::WithOwnSample: return "own";
    case IntegralForm::SampleLate: return "late";
    case IntegralForm::ClampedAtSupply: return "clamped";
    }
    return "";
}

struct FamilyPlant {
    double ohm = 2;
    double henry = 0.002;
    double kpUnit = 1;   // times the simulated drive's 0.001 V/A
    double kiUnit = 1;   // times the simulated drive's 5 V/(A s)
    int delay = 1;
    double supplyV = 36;
    double noiseA = 0;
    IntegralForm form = IntegralForm::WithOwnSample;

    std::vector<float> operator()(Gains gains, unsigned seed) const
    {
        constexpr double kPeriodS = kSamplePeriodUs * 1e-6;
        const double decay = std::exp(-ohm * kPeriodS / henry);
        const double ampsPerVolt = (1 - decay) / ohm;
        const double kpVolts = gains.kp * 0.001 * kpUnit;
        const double kiVoltsPerSample = gains.ki * 5.0 * kiUnit * kPeriodS;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> noise(-noiseA, noiseA);
        std::vector<double> volts(size_t(kSamples + delay + 1), 0.0);
        std::vector<float> measured;
        double current = 0, integral = 0;
        for (int k = 0; k < kSamples; ++k) {
            const double y = current + (noiseA > 0 ? noise(random) : 0.0);
            measured.push_back(float(std::clamp(std::round(y * 1024), -32768.0, 32767.0) / 1024));
            const double error = kTestCurrentA - y;
            if (form != IntegralForm::SampleLate)
                integral += kiVoltsPerSample * error;
            if (form == IntegralForm::ClampedAtSupply)
                integral = std::clamp(integral, -supplyV, supplyV);
            volts[size_t(k + delay)] = std::clamp(kpVolts * error + integral, -supplyV, supplyV);
            if (form == IntegralForm::SampleLate)
                integral += kiVoltsPerSample * error;
            current = decay * current + ampsPerVolt * volts[size_t(k)];
        }
        return measured;
    }
};

struct Case {
    QString name;
    Plant plant;
    Plant quiet;  // the same without noise, for the grid and the final figures
    Gains start = kFactory;
};

drivetasks::StepFigures figuresOf(const Plant& plant, Gains gains)
{
    return drivetasks::stepFigures(plant(gains, 0), kTestCurrentA, kSamplePeriodUs);
}

struct GridBest {
    Gains gains;
    double settlingSamples = std::numeric_limits<double>::infinity();
    bool found() const { return std::isfinite(settlingSamples); }
};

Gains gainsAt(double kp, double ki)
{
    return {quint16(std::clamp(std::lround(kp), 1L, 65535L)), quint16(std::clamp(std::lround(ki), 0L, 65535L))};
}

std::vector<double> logValues(double from, double to, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(from * std::pow(to / from, double(i) / (count - 1)));
    return values;
}

// Coarse, then fine: Kp and Ki each on 100 log-spaced values over the
// register's range (Ki 0 as well); 21 x 21 values within one coarse step of
// each of the five best coarse pairs; then 41 x 41 values within 4 % of the
// best pair. The settling time is not smooth in the gains, so more than one
// coarse pair is refined.
GridBest gridSearch(const Plant& plant, const drivetasks::TuningTargets& targets)
{
    struct Scored {
        Gains gains;
        double settling;
    };
    std::vector<Scored> coarse;
    const auto settlingAt = [&](Gains gains) {
        const auto verdict = drivetasks::judge(figuresOf(plant, gains), targets, kSamples);
        return verdict.met ? verdict.settlingSamples : std::numeric_limits<double>::infinity();
    };
    constexpr int kCoarse = 100;
    const auto values = logValues(1, 65535, kCoarse);
    for (double kp : values) {
        for (double ki : values) {
            const Gains gains = gainsAt(kp, ki);
            if (const double s = settlingAt(gains); std::isfinite(s))
                coarse.push_back({gains, s});
        }
        if (const double s = settlingAt(gainsAt(kp, 0)); std::isfinite(s))
            coarse.push_back({gainsAt(kp, 0), s});
    }
    GridBest best;
    const auto consider = [&](Gains gains) {
        if (const double s = settlingAt(gains); s < best.settlingSamples)
            best = {gains, s};
    };
    std::sort(coarse.begin(), coarse.end(), [](const Scored& a, const Scored& b) { return a.settling < b.settling; });
    const double step = std::pow(65535.0, 1.0 / (kCoarse - 1));
    for (size_t n = 0; n < std::min<size_t>(5, coarse.size()); ++n) {
        const Gains c = coarse[n].gains;
        for (double kp : logValues(c.kp / step, c.kp * step, 21))
            for (double ki : c.ki > 0 ? logValues(c.ki / step, c.ki * step, 21) : std::vector<double>{0})
                consider(gainsAt(kp, ki));
    }
    if (!best.found())
        return best;
    const Gains fine = best.gains;
    for (int k = 0; k <= 40; ++k)
        for (int m = 0; m <= 40; ++m)
            consider(gainsAt(fine.kp * (0.96 + 0.002 * k), fine.ki * (0.96 + 0.002 * m)));
    return best;
}

struct SearchRun {
    Gains gains;
    int tests = 0;
    bool met = false;
};

// The search as searchGains runs it: the present gains, then the proposer's.
// With history, each test is printed as it is tried.
SearchRun search(const Plant& plant, Gains start, const drivetasks::TuningTargets& targets, bool history)
{
    drivetasks::GainProposer proposer(targets, kTestCurrentA, kSamplePeriodUs);
    unsigned seed = 1;
    proposer.add(start, drivetasks::TryReason::PresentGains, plant(start, seed++));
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

double logUniform(std::mt19937& random, double from, double to)
{
    return from * std::pow(to / from, std::uniform_real_distribution<double>(0, 1)(random));
}

// One plant of the family and where its search starts, from its seed alone.
// A plant whose best gains would not leave room in the registers for a start
// three times higher (or that has no gains within the targets at all) is
// drawn again from the same generator, so each seed still names one plant.
struct DrawnPlant {
    FamilyPlant plant;
    GridBest grid;
    Gains start;
};

DrawnPlant drawPlant(unsigned seed, const drivetasks::TuningTargets& targets)
{
    std::mt19937 random(seed);
    for (;;) {
        FamilyPlant p;
        p.ohm = logUniform(random, 0.1, 10);
        p.henry = logUniform(random, 0.0001, 0.01);
        p.kpUnit = logUniform(random, 0.1, 10);
        p.kiUnit = logUniform(random, 0.1, 10);
        p.delay = std::uniform_int_distribution<int>(0, 3)(random);
        p.supplyV = std::uniform_real_distribution<double>(12, 48)(random);
        p.noiseA = std::uniform_real_distribution<double>(0, 0.02)(random) * kTestCurrentA;
        p.form = IntegralForm(std::uniform_int_distribution<int>(0, 2)(random));
        const double kpStart = logUniform(random, 1.0 / 50, 3);
        const double kiStart = logUniform(random, 1.0 / 50, 3);
        FamilyPlant quiet = p;
        quiet.noiseA = 0;
        const GridBest grid = gridSearch(quiet, targets);
        if (!grid.found() || grid.gains.kp * 3 > 65535 || grid.gains.ki * 3 > 65535 || grid.gains.kp < 10)
            continue;
        return {p, grid, gainsAt(grid.gains.kp * kpStart, grid.gains.ki * kiStart)};
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The figures of one set, as each plant's row is printed.
class SetSummary {
public:
    explicit SetSummary(Pacing pacing) : pacing_(pacing) {}

    void printHeader() const
    {
        std::printf("| %-44s | %11s | %11s | %5s | %7s | %11s | %6s | %6s |\n", "plant", "start", "grid best", "tests",
                    "seconds", "found", "ratio", "overs.");
        std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", QByteArray(46, '-').constData(), QByteArray(13, '-').constData(),
                    QByteArray(13, '-').constData(), QByteArray(7, '-').constData(), QByteArray(9, '-').constData(),
                    QByteArray(13, '-').constData(), QByteArray(8, '-').constData(), QByteArray(8, '-').constData());
    }

    void add(const QString& name, Gains start, const GridBest& grid, const SearchRun& found, const Plant& quiet)
    {
        const auto figures = figuresOf(quiet, found.gains);
        const double settling = figures.settling2Samples.value.value_or(std::numeric_limits<double>::infinity());
        const double ratio = grid.found() ? settling / grid.settlingSamples : 0;
        const double seconds = pacing_.fixedS + found.tests * pacing_.perTestS;
        tests_.push_back(found.tests);
        seconds_.push_back(seconds);
        if (grid.found())
            ratios_.push_back(ratio);
        overshoots_.push_back(figures.overshootPercent.value.value_or(std::numeric_limits<double>::infinity()));
        std::printf("| %-44s | %5u %5u | %5u %5u | %5d | %7.1f | %5u %5u | %6.2f | %6s |%s\n", qPrintable(name),
                    start.kp, start.ki, grid.gains.kp, grid.gains.ki, found.tests, seconds, found.gains.kp,
                    found.gains.ki, ratio, qPrintable(figure(figures.overshootPercent, 1)),
                    found.met ? "" : " not met");
        std::fflush(stdout);
    }

    void print(const char* set, double computingS) const
    {
        std::printf("\n%s: %zu plants. Tests: median %.1f, max %.0f. Seconds at the drive's pacing: median %.1f, "
                    "max %.1f. Settling / grid best: median %.3f, max %.3f. Overshoot: max %.1f %%. "
                    "The searches' own computing: %.1f s.\n\n",
                    set, tests_.size(), median(tests_), largest(tests_), median(seconds_), largest(seconds_),
                    median(ratios_), largest(ratios_), largest(overshoots_), computingS);
    }

private:
    Pacing pacing_;
    std::vector<double> tests_, seconds_, ratios_, overshoots_;
};

QString plantName(unsigned seed, const FamilyPlant& p)
{
    return QStringLiteral("%1: %2 ohm %3 mH d%4 u%5/%6 %7V n%8% %9")
        .arg(seed)
        .arg(p.ohm, 0, 'g', 2)
        .arg(p.henry * 1000, 0, 'g', 2)
        .arg(p.delay)
        .arg(p.kpUnit, 0, 'g', 2)
        .arg(p.kiUnit, 0, 'g', 2)
        .arg(p.supplyV, 0, 'f', 0)
        .arg(p.noiseA / kTestCurrentA * 100, 0, 'f', 1)
        .arg(QString::fromLatin1(formText(p.form)));
}

void runFamily(const char* set, const std::vector<unsigned>& seeds, const drivetasks::TuningTargets& targets,
               Pacing pacing, bool history)
{
    SetSummary summary(pacing);
    std::printf("%s set\n", set);
    summary.printHeader();
    double computingS = 0;
    for (unsigned seed : seeds) {
        const DrawnPlant drawn = drawPlant(seed, targets);
        FamilyPlant quiet = drawn.plant;
        quiet.noiseA = 0;
        QElapsedTimer timer;
        timer.start();
        const SearchRun found = search(drawn.plant, drawn.start, targets, history);
        computingS += double(timer.nsecsElapsed()) / 1e9;
        summary.add(plantName(seed, drawn.plant), drawn.start, drawn.grid, found, quiet);
    }
    summary.print(set, computingS);
}

std::vector<unsigned> seedsFrom(unsigned first, int count)
{
    std::vector<unsigned> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(first + unsigned(i));
    return seeds;
}

void runFixed(const drivetasks::TuningTargets& targets, Pacing pacing, bool withGrid, bool history)
{
    const auto winding = [](const char* name, double ohm, double henry) {
        return Case{QString::fromLatin1(name), windingPlant(ohm, henry), windingPlant(ohm, henry)};
    };
    const auto madeUp = [](const char* name, MadeUpPlant plant) {
        MadeUpPlant quiet = plant;
        quiet.noiseA = 0;
        return Case{QString::fromLatin1(name), plant, quiet};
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
    SetSummary summary(pacing);
    std::printf("fixed set\n");
    summary.printHeader();
    double computingS = 0;
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const SearchRun found = search(c.plant, c.start, targets, history);
        computingS += double(timer.nsecsElapsed()) / 1e9;
        summary.add(c.name, c.start, withGrid ? gridSearch(c.quiet, targets) : GridBest{}, found, c.quiet);
    }
    summary.print("fixed", computingS);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    drivetasks::TuningTargets targets;
    bool withGrid = true;
    bool history = false;
    QStringList sets;
    std::optional<unsigned> onePlant;
    std::optional<std::pair<double, double>> winding;  // ohm, henry
    std::optional<Gains> gains;
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--no-grid"))
            withGrid = false;
        else if (argument == QLatin1String("--history"))
            history = true;
        else if (argument == QLatin1String("--set") && i + 1 < arguments.size())
            sets << arguments[++i];
        else if (argument == QLatin1String("--plant") && i + 1 < arguments.size())
            onePlant = arguments[++i].toUInt();
        else if (argument == QLatin1String("--winding") && i + 1 < arguments.size()) {
            const QStringList rl = arguments[++i].split(QLatin1Char(','));
            winding = std::pair(rl.value(0).toDouble(), rl.value(1).toDouble());
        } else if (argument == QLatin1String("--gains") && i + 1 < arguments.size()) {
            const QStringList pi = arguments[++i].split(QLatin1Char(','));
            gains = Gains{quint16(pi.value(0).toUInt()), quint16(pi.value(1).toUInt())};
        }
        else
            targets.maxOvershootPercent = argument.toDouble();
    }
    if (sets.isEmpty())
        sets = {QStringLiteral("fixed"), QStringLiteral("development")};

    const Pacing pacing = measurePacing();
    std::printf("Test current %.1f A, overshoot at most %.1f %%, error at most %.0f %%, at most %d step tests.\n"
                "Seconds at the drive's pacing (38 kBd, 120 ms between frames, the simulated drive in virtual "
                "time): %.2f s a step test, %.2f s for the reads and the write-back.\n"
                "Family plants: seed: R, L, delay in samples, Kp/Ki units against the simulated drive's, supply, "
                "noise in %% of the test current, integral form.\n\n",
                double(kTestCurrentA), targets.maxOvershootPercent, targets.maxSteadyStateErrorPercent, kMostTests,
                pacing.perTestS, pacing.fixedS);
    if (winding) {
        // The grid's best on one simulated winding, and how given gains (a
        // recommendation of axivane-cli tune against kr7040-sim --winding)
        // settle beside it.
        const Plant plant = windingPlant(winding->first, winding->second);
        const GridBest grid = gridSearch(plant, targets);
        std::printf("winding %g ohm %g mH: grid best Kp %u Ki %u, settling %.1f samples\n", winding->first,
                    winding->second * 1000, grid.gains.kp, grid.gains.ki, grid.settlingSamples);
        if (gains) {
            const auto figures = figuresOf(plant, *gains);
            const double settling = figures.settling2Samples.value.value_or(std::numeric_limits<double>::infinity());
            std::printf("Kp %u Ki %u: settling %.1f samples, overshoot %s %%, ratio %.2f\n", gains->kp, gains->ki,
                        settling, qPrintable(figure(figures.overshootPercent, 1)), settling / grid.settlingSamples);
        }
        return 0;
    }
    if (onePlant) {
        runFamily("one plant", {*onePlant}, targets, pacing, true);
        return 0;
    }
    for (const QString& set : sets) {
        if (set == QLatin1String("fixed"))
            runFixed(targets, pacing, withGrid, history);
        else if (set == QLatin1String("development"))
            runFamily("development", seedsFrom(1, 40), targets, pacing, history);
        else if (set == QLatin1String("evaluation"))
            runFamily("evaluation", seedsFrom(100001, 120), targets, pacing, history);
        else
            std::fprintf(stderr, "bench_tuning: no set called %s (fixed, development, evaluation)\n",
                         qPrintable(set));
    }
    return 0;
}
