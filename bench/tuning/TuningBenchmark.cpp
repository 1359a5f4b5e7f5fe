// bench_tuning [overshoot limit %, 5 unless given]: for several windings of
// the simulated drive, the gains the tuning search recommends (from the
// factory gains, at most 20 step tests on the drive's own model in process,
// no line), Auto-Configuration's and the factory's, each with its figures;
// and the shortest settling time a fine grid search over the same model finds
// within the same limit, to which the recommendation's is compared.
// Prints figures; not a test.

#include "drivetasks/GainSearch.h"
#include "sim/CurrentLoopModel.h"
#include "sim/DriveRegisters.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr float kTestCurrentA = 0.5f;
constexpr double kSamplePeriodUs = 50;
constexpr int kMostTests = 20;
constexpr drivetasks::Gains kFactory{1000, 200};

std::vector<float> step(const sim::Winding& winding, drivetasks::Gains gains)
{
    const auto units = sim::loop::simulateStep(winding, gains.kp, gains.ki,
                                               quint16(std::lround(kTestCurrentA * sim::registers::kUnitsPerAmp)));
    std::vector<float> amps;
    for (qint16 u : units)
        amps.push_back(float(u / sim::registers::kUnitsPerAmp));
    return amps;
}

drivetasks::StepFigures figuresOf(const sim::Winding& winding, drivetasks::Gains gains)
{
    return drivetasks::stepFigures(step(winding, gains), kTestCurrentA, kSamplePeriodUs);
}

struct GridBest {
    drivetasks::Gains gains;
    double settlingSamples = std::numeric_limits<double>::infinity();
};

// Kp and Ki each on 200 log-spaced values over the register's range, Ki 0 as
// well, then every whole value within 2 % of the best pair.
GridBest gridSearch(const sim::Winding& winding, const drivetasks::TuningTargets& targets)
{
    GridBest best;
    const auto consider = [&](double kp, double ki) {
        const drivetasks::Gains gains{quint16(std::clamp(std::lround(kp), 1L, 65535L)),
                                      quint16(std::clamp(std::lround(ki), 0L, 65535L))};
        const auto verdict = drivetasks::judge(figuresOf(winding, gains), targets, sim::registers::kStepSampleCount);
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
    const drivetasks::Gains coarse = best.gains;
    for (int k = 0; k < 41; ++k)
        for (int m = 0; m < 41; ++m)
            consider(coarse.kp * (0.98 + 0.001 * k), coarse.ki * (0.98 + 0.001 * m));
    return best;
}

struct SearchRun {
    drivetasks::Gains gains;
    int tests = 0;
    bool met = false;
};

SearchRun search(const sim::Winding& winding, const drivetasks::TuningTargets& targets)
{
    drivetasks::GainProposer proposer(targets, kTestCurrentA, kSamplePeriodUs);
    proposer.add(kFactory, drivetasks::TryReason::PresentGains, step(winding, kFactory));
    while (int(proposer.tried().size()) < kMostTests) {
        const auto next = proposer.next();
        if (!next)
            break;
        proposer.add(next->first, next->second, step(winding, next->first));
    }
    const auto& best = proposer.tried()[size_t(proposer.best())];
    return {best.gains, int(proposer.tried().size()), best.verdict.met};
}

QString figure(const drivetasks::Figure& f, int decimals)
{
    return f.exists() ? QString::number(*f.value, 'f', decimals) : QStringLiteral("-");
}

void printRow(const char* winding, const char* which, drivetasks::Gains gains, const drivetasks::StepFigures& f,
              const QString& tests)
{
    std::printf("| %-16s | %-18s | %5u | %5u | %6s | %6s | %6s | %6s | %5s |\n", winding, which, gains.kp, gains.ki,
                qPrintable(figure(f.msOf(f.riseSamples), 3)), qPrintable(figure(f.overshootPercent, 1)),
                qPrintable(figure(f.msOf(f.settling2Samples), 3)), qPrintable(figure(f.steadyStateErrorPercent, 2)),
                qPrintable(tests));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    drivetasks::TuningTargets targets;
    if (argc > 1)
        targets.maxOvershootPercent = QString::fromLocal8Bit(argv[1]).toDouble();

    struct Case {
        const char* name;
        double ohm;
        double henry;
    };
    const Case cases[] = {{"0.8 ohm 1.2 mH", 0.8, 0.0012}, {"1.5 ohm 3 mH", 1.5, 0.003},
                          {"3 ohm 8 mH", 3.0, 0.008},      {"2 ohm 2 mH", 2.0, 0.002},
                          {"0.5 ohm 0.4 mH", 0.5, 0.0004}, {"6 ohm 20 mH", 6.0, 0.020}};

    std::printf("Test current %.1f A, overshoot at most %.1f %%, error at most %.0f %%; times in ms, "
                "overshoot and error in %%.\n\n",
                double(kTestCurrentA), targets.maxOvershootPercent, targets.maxSteadyStateErrorPercent);
    std::printf("| %-16s | %-18s | %5s | %5s | %6s | %6s | %6s | %6s | %5s |\n", "winding", "gains", "Kp", "Ki", "rise",
                "overs.", "settle", "error", "tests");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", "------------------", "--------------------", "-------", "-------",
                "--------", "--------", "--------", "--------", "-------");
    QStringList ratios;
    for (const Case& c : cases) {
        sim::Winding winding;
        winding.resistanceOhm = c.ohm;
        winding.inductanceH = c.henry;
        const SearchRun found = search(winding, targets);
        const GridBest grid = gridSearch(winding, targets);
        const auto autoGains = sim::loop::autoTunedGains(winding);
        const drivetasks::Gains autoConfigured{autoGains.kp, autoGains.ki};
        const auto recommended = figuresOf(winding, found.gains);
        printRow(c.name, found.met ? "recommended" : "best (not met)", found.gains, recommended,
                 QString::number(found.tests));
        printRow("", "Auto-Configuration", autoConfigured, figuresOf(winding, autoConfigured), {});
        printRow("", "factory", kFactory, figuresOf(winding, kFactory), {});
        printRow("", "grid best", grid.gains, figuresOf(winding, grid.gains), QStringLiteral("grid"));
        const double settling = recommended.settling2Samples.value.value_or(std::numeric_limits<double>::infinity());
        ratios << QStringLiteral("%1: %2 x the grid's best").arg(QLatin1String(c.name)).arg(settling / grid.settlingSamples, 0, 'f', 2);
    }
    std::printf("\nRecommended settling time against the grid's best:\n");
    for (const QString& line : ratios)
        std::printf("  %s\n", qPrintable(line));
    return 0;
}
