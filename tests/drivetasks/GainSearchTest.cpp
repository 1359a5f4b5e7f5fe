// The tuning search: on made-up plants that share nothing with the simulated
// drive but the kind of loop (another delay, gain unit, controller form and
// noise), on the simulated drive in virtual time, and its safety rules: the
// drive's own gains come back after a Stop, a failed exchange and a lost
// line, or the failure says loudly what the drive may hold.

#include "drivetasks/GainSearch.h"
#include "drive/Registers.h"
#include "sim/CurrentLoopModel.h"
#include "support/DriveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace {

using drivetasks::Gains;
using drivetasks::GainProposer;
using drivetasks::SearchEnd;
using drivetasks::TryReason;
using drivetasks::TuningTargets;
using testing_support::DriveRig;
namespace reg = drivelink::reg;

constexpr double kTestCurrentA = 0.5;
constexpr int kSamples = 200;

// A current loop written here from scratch: a winding with decay a per
// sample, a controller whose output unit per Kp and Ki unit is its own, a
// computation delay of `delay` samples, an integral that takes the error one
// sample late (unlike the simulated drive), and measurement noise.
struct MadeUpPlant {
    const char* name;
    double decay;
    double ampsPerKpUnit;   // per sample, per ampere of error
    double ampsPerKiUnit;   // per sample, per ampere-sample of summed error
    int delay;
    double noiseA;          // uniform, either way

    std::vector<float> step(Gains gains, unsigned seed) const
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> noise(-noiseA, noiseA);
        std::vector<double> drive(kSamples + delay + 1, 0.0);
        std::vector<float> measured;
        double current = 0;
        double sum = 0;
        for (int k = 0; k < kSamples; ++k) {
            const double y = current + noise(random);
            measured.push_back(float(std::round(y * 1024) / 1024));
            const double error = kTestCurrentA - y;
            drive[size_t(k + delay)] = ampsPerKpUnit * gains.kp * error + ampsPerKiUnit * gains.ki * sum;
            sum += error;
            // The drive's samples are 16-bit: +-32 A at most.
            current = std::clamp(decay * current + drive[size_t(k)], -32.0, 32.0);
        }
        return measured;
    }
};

void PrintTo(const MadeUpPlant& plant, std::ostream* os) { *os << plant.name; }

// The shortest settling time the plant allows within the targets, searched on
// a grid over its noise-free response.
double gridBestSettling(MadeUpPlant plant, const TuningTargets& targets)
{
    plant.noiseA = 0;
    double best = std::numeric_limits<double>::infinity();
    constexpr int kSteps = 90;
    for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; j < kSteps; ++j) {
            const Gains gains{quint16(std::lround(std::pow(65535.0, double(i) / (kSteps - 1)))),
                              quint16(std::lround(std::pow(65535.0, double(j) / (kSteps - 1))))};
            const auto figures = drivetasks::stepFigures(plant.step(gains, 0), kTestCurrentA);
            const auto verdict = drivetasks::judge(figures, targets, kSamples);
            if (verdict.met)
                best = std::min(best, verdict.settlingSamples);
        }
    }
    return best;
}

struct ProposerRun {
    GainProposer proposer;
    explicit ProposerRun(const TuningTargets& targets = {})
        : proposer(targets, kTestCurrentA, drivetasks::kDefaultSamplePeriodUs)
    {
    }
    // The present gains, then the proposer's until it ends or the tests are spent.
    template <typename Plant> void search(const Plant& plant, int mostTests = drivetasks::kDefaultMostTests)
    {
        unsigned seed = 1;
        proposer.add({1000, 200}, TryReason::PresentGains, plant.step({1000, 200}, seed++));
        while (proposer.tried().size() < size_t(mostTests)) {
            const auto next = proposer.next();
            if (!next)
                break;
            proposer.add(next->first, next->second, plant.step(next->first, seed++));
        }
    }
    const drivetasks::TriedGains& best() const { return proposer.tried()[size_t(proposer.best())]; }
};

class MadeUpPlantSearch : public ::testing::TestWithParam<MadeUpPlant> {};

TEST_P(MadeUpPlantSearch, findsGainsNearTheGridsBestInEightTestsAtMost)
{
    const MadeUpPlant plant = GetParam();
    const TuningTargets targets;
    ProposerRun run(targets);
    run.search(plant);
    const auto& best = run.best();
    ASSERT_TRUE(best.verdict.met) << "best Kp " << best.gains.kp << " Ki " << best.gains.ki;
    EXPECT_LE(run.proposer.tried().size(), 8u);
    // Judged again without noise, so a lucky sample cannot make the figure.
    MadeUpPlant quiet = plant;
    quiet.noiseA = 0;
    const auto clean = drivetasks::judge(drivetasks::stepFigures(quiet.step(best.gains, 0), kTestCurrentA), targets, kSamples);
    const double grid = gridBestSettling(plant, targets);
    EXPECT_TRUE(clean.met);
    EXPECT_LE(clean.settlingSamples, 1.2 * grid)
        << "Kp " << best.gains.kp << " Ki " << best.gains.ki << " after " << run.proposer.tried().size() << " tests";
}

INSTANTIATE_TEST_SUITE_P(
    Plants, MadeUpPlantSearch,
    ::testing::Values(
        // Two samples of delay, a gain unit about 8 times the simulated drive's.
        MadeUpPlant{"twoSampleDelayCoarseGains", 0.97, 2.2e-4, 1.5e-5, 2, 0.004},
        // No delay beyond the sample, a fine gain unit, a fast winding.
        MadeUpPlant{"noDelayFineGains", 0.9, 4e-6, 2e-7, 0, 0.002},
        // Three samples of delay and noise of 1 % of the test current.
        MadeUpPlant{"threeSampleDelayNoisy", 0.98, 3e-5, 1e-6, 3, 0.005}),
    [](const auto& info) { return std::string(info.param.name); });

// A plant the model describes exactly: the present gains, Kp alone doubled,
// then the model's proposals until, refitted with the newest run, it proposes
// that run again. The search ends there, and says why.
TEST(GainProposerConvergence, stopsWhenTheRefittedModelProposesTheNewestRunAgain)
{
    const MadeUpPlant plant{"quiet", 0.951, 2.44e-5, 6.1e-6, 1, 0};
    ProposerRun run;
    run.search(plant);
    const auto& tried = run.proposer.tried();
    ASSERT_GE(tried.size(), 3u);
    EXPECT_LE(tried.size(), 5u);
    EXPECT_EQ(tried[1].reason, TryReason::Exploration);
    EXPECT_EQ(tried.back().reason, TryReason::Model);
    EXPECT_TRUE(tried.back().verdict.met);
    EXPECT_EQ(run.proposer.ending(), drivetasks::SearchEnding::ModelAgrees);
    EXPECT_FALSE(run.proposer.next()) << "asked again, it still has nothing to add";
}

// The simulated drive's 3 ohm, 8 mH winding wants Kp about 30 to 50 times
// the factory pair's: beyond the region the model may first search around
// two slow runs. Its best there lies on the region's edge, so the region
// widens.
struct SimulatedWinding {
    sim::Winding winding;
    std::vector<float> step(Gains gains, unsigned) const
    {
        std::vector<float> amps;
        for (qint16 units : sim::loop::simulateStep(winding, gains.kp, gains.ki, 512))
            amps.push_back(float(units / 1024.0));
        return amps;
    }
};

SimulatedWinding slowWinding()
{
    SimulatedWinding plant;
    plant.winding.resistanceOhm = 3;
    plant.winding.inductanceH = 0.008;
    return plant;
}

TEST(GainProposerRegion, aBestOnTheRegionsEdgeWidensIt)
{
    const auto plant = slowWinding();
    const TuningTargets targets;
    std::vector<drivetasks::TriedGains> runs;
    for (Gains gains : {Gains{500, 100}, Gains{1000, 100}})
        runs.push_back(drivetasks::judgedRun(gains, TryReason::Exploration, plant.step(gains, 0), targets,
                                             kTestCurrentA, drivetasks::kDefaultSamplePeriodUs));
    const auto model = drivetasks::fitRuns(runs, kTestCurrentA);
    ASSERT_TRUE(model && drivetasks::modelTrusted(*model));
    const auto proposal = drivetasks::proposeFromModel(*model, runs, {targets, kTestCurrentA});
    ASSERT_TRUE(proposal);
    EXPECT_GT(proposal->gains.kp, 16 * 1000) << "past the first region's edge";
}

// The search itself: a proposal on the edge never ends it, so it goes on to
// gains near the plant's best instead of stopping where the region ended.
TEST(GainProposerRegion, aSearchFromFarBelowTheBestGoesOnPastTheEdge)
{
    const auto plant = slowWinding();
    ProposerRun run;
    run.search(plant);
    const auto& best = run.best();
    ASSERT_TRUE(best.verdict.met);
    EXPECT_GT(best.gains.kp, 16 * 2000);
    EXPECT_LE(run.proposer.tried().size(), 10u);
    EXPECT_NE(run.proposer.ending(), drivetasks::SearchEnding::Going);
}

// A winding that rings on its own (two poles at 0.9 +- 0.3i a sample) is
// nothing like the model's first-order lag: its proposals miss, some by far,
// and after two the pattern search takes over.
TEST(GainProposerConvergence, turnsToThePatternSearchWhenTheModelDoesNotExplainTheRuns)
{
    struct RingingPlant {
        std::vector<float> step(Gains gains, unsigned) const
        {
            std::vector<float> measured;
            double current = 0, before = 0, sum = 0;
            for (int k = 0; k < kSamples; ++k) {
                measured.push_back(float(current));
                const double error = kTestCurrentA - current;
                sum += error;
                const double next = 1.8 * current - 0.9 * before + 1e-5 * gains.kp * error + 1e-6 * gains.ki * sum;
                before = current;
                current = std::clamp(next, -32.0, 32.0);
            }
            return measured;
        }
    };
    ProposerRun run;
    run.search(RingingPlant{});
    const auto& tried = run.proposer.tried();
    // After the second model proposal that missed the targets, only the pattern search.
    int missed = 0;
    size_t i = 0;
    for (; i < tried.size() && missed < 2; ++i)
        missed += tried[i].reason == TryReason::Model && !tried[i].verdict.met;
    ASSERT_EQ(missed, 2);
    ASSERT_LT(i, tried.size());
    for (; i < tried.size(); ++i)
        EXPECT_EQ(tried[i].reason, TryReason::LocalSearch) << "test " << i + 1;
}

// --- on the simulated drive, in virtual time ---------------------------------------

struct SearchRig : DriveRig {
    SearchRig()
    {
        drive.setReg(reg::CurrentLoopProportionalGain, 1234);
        drive.setReg(reg::CurrentLoopIntegralGain, 321);
    }
    Gains held() const
    {
        return {drive.reg(reg::CurrentLoopProportionalGain), drive.reg(reg::CurrentLoopIntegralGain)};
    }
    drivetasks::SearchOptions options(int mostTests = drivetasks::kDefaultMostTests) const
    {
        drivetasks::SearchOptions o;
        o.mostTests = mostTests;
        return o;
    }
};

constexpr Gains kOriginal{1234, 321};

TEST(GainSearchOnDrive, meetsTheTargetsAndLeavesTheDrivesGains)
{
    SearchRig rig;
    std::vector<int> started;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int number, int most, Gains) {
        started.push_back(number);
        EXPECT_EQ(most, 20);
    };
    const auto result = drivetasks::searchGains(rig.link, rig.options(), hooks);
    EXPECT_EQ(result.end, SearchEnd::Finished);
    ASSERT_TRUE(result.met());
    EXPECT_LE(result.tried.size(), 20u);
    EXPECT_EQ(started.size(), result.tried.size());
    EXPECT_EQ(result.tried.front().gains, kOriginal);
    EXPECT_EQ(result.tried.front().reason, TryReason::PresentGains);
    // Far faster than where it began.
    EXPECT_LT(result.recommendation()->verdict.settlingSamples, 0.5 * result.tried.front().verdict.settlingSamples);
    ASSERT_TRUE(result.restore);
    EXPECT_TRUE(result.restore->confirmed());
    EXPECT_EQ(rig.held(), kOriginal);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST(GainSearchOnDrive, autoConfigurationIsTheSecondStart)
{
    SearchRig rig;
    auto options = rig.options(3);
    options.runAutoConfiguration = true;
    const auto result = drivetasks::searchGains(rig.link, options);
    const auto autoGains = sim::loop::autoTunedGains(rig.drive.winding());
    ASSERT_EQ(result.tried.size(), 3u);
    EXPECT_EQ(result.tried[1].reason, TryReason::AutoConfiguration);
    EXPECT_EQ(result.tried[1].gains, (Gains{autoGains.kp, autoGains.ki}));
    EXPECT_EQ(rig.held(), kOriginal);
}

// --- safety ----------------------------------------------------------------------

// Stop while test 3 is on the wire, just after its Kp went out: nothing more of
// that test is sent and the original gains are back.
TEST(GainSearchSafety, stopMidTestSendsNothingMoreAndWritesTheGainsBack)
{
    SearchRig rig;
    bool stop = false;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int number, int, Gains) {
        if (number == 3)
            rig.clock.duringWait(120, 1, [&] { stop = true; });  // the wait after the Kp write
    };
    hooks.stopRequested = [&] { return stop; };
    const auto result = drivetasks::searchGains(rig.link, rig.options(), hooks);
    EXPECT_EQ(result.end, SearchEnd::Stopped);
    EXPECT_EQ(result.tried.size(), 2u);
    const QList<quint16> written = rig.drive.writtenRegisters();
    // Test 3's Kp, then the write-back: Kp and Ki, no test current, no step.
    ASSERT_GE(written.size(), 3);
    EXPECT_EQ(written.mid(written.size() - 3),
              (QList<quint16>{reg::CurrentLoopProportionalGain, reg::CurrentLoopProportionalGain,
                              reg::CurrentLoopIntegralGain}));
    EXPECT_TRUE(result.restore && result.restore->confirmed());
    EXPECT_EQ(rig.held(), kOriginal);
}

TEST(GainSearchSafety, aFailedExchangeEndsTheSearchAndTheGainsGoBack)
{
    SearchRig rig;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int number, int, Gains) {
        if (number == 3) {  // the drive hears nothing for twelve requests, then heals
            rig.drive.faults().silent = true;
            rig.drive.faults().faultyReplies = 12;
        }
    };
    const auto result = drivetasks::searchGains(rig.link, rig.options(), hooks);
    EXPECT_EQ(result.end, SearchEnd::DriveFailed);
    EXPECT_EQ(result.failedRegister, std::optional<quint16>(reg::CurrentLoopProportionalGain));
    EXPECT_EQ(result.tried.size(), 2u);
    EXPECT_TRUE(result.restore && result.restore->confirmed());
    EXPECT_EQ(rig.held(), kOriginal);
    EXPECT_TRUE(drivetasks::restoreFailureText(result).isEmpty());
}

// The text with each {name} replaced by its gain.
QString filled(const char* text, const std::map<QString, quint16>& gains)
{
    QString result = QString::fromLatin1(text);
    for (const auto& [name, value] : gains)
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), QString::number(value));
    return result;
}

// The line goes during test 3: the report names, per register, the value the
// drive echoed, or the one sent whose echo never came, and never test 3's Ki
// when it did not go out. What it names is what the drive holds.
struct LostLine {
    const char* name;
    int waitOfTest;       // the 120 ms wait of test 3 during which the line goes
    const char* held;     // {kp2} {ki2}: test 2's gains; {kp3} {ki3}: test 3's
    bool kiOfTest3Held;
};

class LostLineMidTest : public ::testing::TestWithParam<LostLine> {};

TEST_P(LostLineMidTest, isReportedWithWhatTheDriveConfirmed)
{
    const LostLine& c = GetParam();
    SearchRig rig;
    std::map<int, Gains> tests;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int number, int, Gains gains) {
        tests[number] = gains;
        if (number == 3)
            rig.clock.duringWait(120, c.waitOfTest, [&] { rig.port.vanish(); });
    };
    const auto result = drivetasks::searchGains(rig.link, rig.options(), hooks);
    EXPECT_EQ(result.end, SearchEnd::LineLost);
    ASSERT_TRUE(result.restoreFailed());
    const Gains second = tests[2], third = tests[3];
    const QString report = drivetasks::restoreFailureText(result);
    EXPECT_TRUE(report.startsWith(QStringLiteral("The drive's original gains Kp 1234, Ki 321 could not be written "
                                                 "back to Kp (register 0) and Ki (register 1): Kp (register 0) got "
                                                 "no answer: the line to the drive was lost. The drive holds: ")))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(
        filled(c.held, {{"kp2", second.kp}, {"ki2", second.ki}, {"kp3", third.kp}, {"ki3", third.ki}})
        + QStringLiteral(". Check the gains before the motor runs.")))
        << report.toStdString();
    EXPECT_EQ(rig.held(), (Gains{third.kp, c.kiOfTest3Held ? third.ki : second.ki}));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LostLineMidTest,
    ::testing::Values(
        LostLine{"beforeKpsEcho", 1,
                 "Kp (register 0) {kp3} sent, not confirmed ({kp2} echoed before it); Ki (register 1) {ki2}, echoed",
                 false},
        LostLine{"betweenKpAndKi", 2, "Kp (register 0) {kp3}, echoed; Ki (register 1) {ki2}, echoed", false},
        LostLine{"beforeKisEcho", 4,
                 "Kp (register 0) {kp3}, echoed; Ki (register 1) {ki3} sent, not confirmed ({ki2} echoed before it)",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// The search ends well, then the drive stops answering at one exchange of the
// write-back: the report names the gains meant with their registers, the
// register that failed by gain and number, and per register what the drive
// confirmed or what was sent without an answer. Once both writes are echoed,
// a read-back that fails takes nothing from the confirmation.
struct WriteBackFailure {
    int answeredOfWriteBack;  // its exchanges: write Kp, write Ki, read Kp, read Ki
    quint16 failedRegister;
    const char* failure;
    const char* held;         // {kp} {ki}: the last test's gains
    bool kpBack;              // the drive holds the original Kp again
    bool kiBack;
};

class FailedWriteBack : public ::testing::TestWithParam<WriteBackFailure> {};

TEST_P(FailedWriteBack, isReportedLoudlyByGainAndRegister)
{
    const WriteBackFailure& c = GetParam();
    SearchRig rig;
    Gains lastTest;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int, int, Gains gains) { lastTest = gains; };
    // Two reads and three tests of five exchanges, then part of the write-back.
    rig.drive.faults().answersLeft = 2 + 3 * 5 + c.answeredOfWriteBack;
    const auto result = drivetasks::searchGains(rig.link, rig.options(3), hooks);
    ASSERT_EQ(result.tried.size(), 3u);
    EXPECT_EQ(result.end, SearchEnd::Finished);
    EXPECT_EQ(result.restore->failedRegister, std::optional<quint16>(c.failedRegister));
    EXPECT_EQ(rig.held(), (Gains{c.kpBack ? kOriginal.kp : lastTest.kp, c.kiBack ? kOriginal.ki : lastTest.ki}));
    const QString report = drivetasks::restoreFailureText(result);
    // Both writes echoed: the drive confirmed its gains, whatever the read-backs.
    if (c.kpBack && c.kiBack) {
        EXPECT_FALSE(result.restoreFailed());
        EXPECT_TRUE(report.isEmpty()) << report.toStdString();
        EXPECT_EQ(drivetasks::heldGainsText(result.drive), QString::fromLatin1(c.held));
        return;
    }
    ASSERT_TRUE(result.restoreFailed());
    EXPECT_EQ(report, QStringLiteral("The drive's original gains Kp 1234, Ki 321 could not be written back to Kp "
                                     "(register 0) and Ki (register 1): %1 The drive holds: %2. Check the gains "
                                     "before the motor runs.")
                          .arg(QLatin1String(c.failure), filled(c.held, {{"kp", lastTest.kp}, {"ki", lastTest.ki}})))
        << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, FailedWriteBack,
    ::testing::Values(
        WriteBackFailure{0, reg::CurrentLoopProportionalGain, "Kp (register 0) did not answer.",
                         "Kp (register 0) 1234 sent, not confirmed ({kp} echoed before it); Ki (register 1) {ki}, echoed",
                         false, false},
        WriteBackFailure{1, reg::CurrentLoopIntegralGain, "Ki (register 1) did not answer.",
                         "Kp (register 0) 1234, echoed; Ki (register 1) 321 sent, not confirmed ({ki} echoed before it)",
                         true, false},
        WriteBackFailure{2, reg::CurrentLoopProportionalGain, "Kp (register 0) did not answer when read back.",
                         "Kp (register 0) 1234, echoed; Ki (register 1) 321, echoed", true, true},
        WriteBackFailure{3, reg::CurrentLoopIntegralGain, "Ki (register 1) did not answer when read back.",
                         "Kp (register 0) 1234, read back; Ki (register 1) 321, echoed", true, true}),
    [](const auto& info) { return "answered" + std::to_string(info.param.answeredOfWriteBack); });

// A write-back the drive echoes with another value is no confirmation either.
TEST(GainSearchSafety, aWriteBackWhoseEchoDiffersIsAFailure)
{
    SearchRig rig;
    Gains lastTest;
    drivetasks::SearchHooks hooks;
    hooks.testStarting = [&](int, int, Gains gains) { lastTest = gains; };
    hooks.tested = [&](const drivetasks::TriedGains&, int number) {
        if (number == 2)
            rig.drive.faults().wrongEcho = true;
    };
    const auto result = drivetasks::searchGains(rig.link, rig.options(2), hooks);
    EXPECT_TRUE(result.restoreFailed());
    const QString report = drivetasks::restoreFailureText(result);
    EXPECT_TRUE(report.contains(QStringLiteral("could not be written back to Kp (register 0) and Ki (register 1): "
                                               "Kp (register 0) answered wrongly (wrong echo). The drive holds: Kp "
                                               "(register 0) 1234 sent, not confirmed (%1 echoed before it)")
                                    .arg(lastTest.kp)))
        << report.toStdString();
}

} // namespace
