// The Current Loop window's tuning assistant on the simulated drive, in
// virtual time: the question before the search, progress and each tried run
// in the plot's table, Stop and closing mid-search, a lost line, the
// recommendation beside the drive's present and Auto-Configuration's gains,
// Apply with Store, and Discard.

#include "WindowFixture.h"

#include "driveconfig/SafetyBackups.h"

#include "currentloop/FiguresStrip.h"
#include "currentloop/TuningAssistantPanel.h"
#include "drive/Registers.h"
#include "report/TuningRuns.h"
#include "support/Fakes.h"
#include "support/CaseName.h"

#include "app/TerminationHook.h"

#include <QEventLoop>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace {

using namespace currentloop_testing;
using currentloop::SearchRequest;
namespace reg = drivelink::reg;

class TuningAssistantTest : public CurrentLoopWindowTest {
protected:
    std::optional<SearchRequest> answer = SearchRequest{5, 4};
    int asked = 0;

    void SetUp() override
    {
        rig.drive.setReg(reg::CurrentLoopProportionalGain, 1500);
        rig.drive.setReg(reg::CurrentLoopIntegralGain, 300);
        openAndForgetLoad();
        window->tuningAssistant().setSearchAsker([this](QWidget*) {
            ++asked;
            return answer;
        });
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QLatin1String(name)); }
    QPushButton* suggest() const { return button("suggestGainsButton"); }
    QString progress() const { return window->findChild<QLabel*>(QStringLiteral("searchProgress"))->text(); }
    QString cell(int row, int column) const
    {
        const auto* item = window->findChild<QTableWidget*>(QStringLiteral("suggestedGainsTable"))->item(row, column);
        return item ? item->text() : QString();
    }
    drivetasks::Gains held() const
    {
        return {rig.drive.reg(reg::CurrentLoopProportionalGain), rig.drive.reg(reg::CurrentLoopIntegralGain)};
    }
    const currentloop::RunHistory& runs() const
    {
        return window->findChild<currentloop::FiguresStrip*>(QStringLiteral("figuresStrip"))->runs();
    }
    // Runs action during the n-th step wait (about half a second, once per test) from now.
    void duringTest(int n, std::function<void()> action)
    {
        rig.clock.duringWait(502, n, std::move(action));
    }
};

TEST_F(TuningAssistantTest, searchShowsEachRunAndEndsWithTheDrivesGainsAndARecommendation)
{
    QStringList seen;
    QList<bool> manualTuningEnabled;
    QString bestRowDuringTest3;
    for (int n = 1; n <= 3; ++n)
        duringTest(n, [&, n] {
            seen << progress();
            manualTuningEnabled << manualTuning()->isEnabled();
            if (n == 3)
                bestRowDuringTest3 = cell(0, 0);
        });
    click(suggest());
    EXPECT_EQ(asked, 1);
    // The time since Suggest Gains beside each test: the reads before test 1,
    // then each test's exchanges, over a second apiece.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Test 1 of 4: Kp 1500, Ki 300 \(0\.[0-9] s\)$)")).match(seen[0]).hasMatch())
        << seen[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Test 3 of 4: Kp \d+, Ki \d+ \([2-9]\.[0-9] s\)$)")).match(seen[2]).hasMatch())
        << seen[2].toStdString();
    EXPECT_EQ(manualTuningEnabled, (QList<bool>{false, false, false}));
    EXPECT_EQ(bestRowDuringTest3, QStringLiteral("Best so far"));
    // The model's first proposal met the targets where it said: three tests,
    // each drawn and listed.
    ASSERT_TRUE(runs().latest());
    EXPECT_EQ(runs().earlier().size(), 2u);
    EXPECT_EQ(runs().earlier().back().kp, 1500);
    // The drive has its own gains back, and the boxes say so.
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_EQ(box(0)->text(), QStringLiteral("1500"));
    EXPECT_EQ(box(1)->text(), QStringLiteral("300"));
    // The targets it checked and why it stopped.
    EXPECT_TRUE(progress().contains(QStringLiteral("Targets met (overshoot \u2264 5 %, error within 2 %, settling to 2 "
                                                   "%); the refitted model agrees; 3 step tests in ")))
        << progress().toStdString();
    EXPECT_EQ(cell(0, 0), QStringLiteral("Recommended"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("Drive's present gains"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("1500"));
    EXPECT_FALSE(cell(0, 5).isEmpty());
    EXPECT_EQ(cell(2, 0), QStringLiteral("Auto-Configuration"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("not run in this window"));
    EXPECT_TRUE(button("applyGainsButton")->isEnabled());
    EXPECT_TRUE(button("discardGainsButton")->isEnabled());
    EXPECT_TRUE(manualTuning()->isEnabled());
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// A search that runs out of tests says so: better gains may remain.
TEST_F(TuningAssistantTest, aSearchCutShortByItsTestLimitSaysSo)
{
    answer = SearchRequest{5, 2};
    click(suggest());
    EXPECT_TRUE(progress().contains(QStringLiteral("; stopped at the test limit, better gains may remain; 2 step tests")))
        << progress().toStdString();
    const QString tip = window->findChild<QLabel*>(QStringLiteral("searchProgress"))->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("The search stopped at its limit of 2 step tests: better gains may remain.")))
        << tip.toStdString();
}

TEST_F(TuningAssistantTest, cancelledQuestionSendsNothing)
{
    answer.reset();
    click(suggest());
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

TEST_F(TuningAssistantTest, testCurrentOfZeroIsRefusedBeforeTheDrive)
{
    typeAndEnter(2, QStringLiteral("0"));
    rig.clearRecords();
    click(suggest());
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_TRUE(rig.boxes.shown().front().text.contains(QStringLiteral("above 0 A")));
}

// A box typed above its range is refused by Suggest Gains as Enter refuses
// it: the search would start from the drive's own gains while the box showed
// the typed value.
struct SuggestRefusal {
    int box;
    const char* typed;
    const char* message;
    const char* shownAfter;
};

class SuggestGainsRefuses : public TuningAssistantTest, public ::testing::WithParamInterface<SuggestRefusal> {};

TEST_P(SuggestGainsRefuses, aBoxAboveItsRangeAsEnterDoes)
{
    const SuggestRefusal& c = GetParam();
    type(c.box, QString::fromLatin1(c.typed));
    click(suggest());
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(rig.boxes.texts(), QStringList{QString::fromLatin1(c.message)});
    EXPECT_EQ(box(c.box)->text(), QLatin1String(c.shownAfter));
    EXPECT_TRUE(suggest()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SuggestGainsRefuses,
    ::testing::Values(SuggestRefusal{0, "70000", "Kp needs a whole number from 1 to 65535, not \"70000\"", "1500"},
                      SuggestRefusal{1, "65536", "Ki needs a whole number from 1 to 65535, not \"65536\"", "300"},
                      SuggestRefusal{2, "9", "Test Current (A) needs amperes from 0 to 5, not \"9\"", "0.5"}),
    [](const auto& info) { return std::to_string(info.param.box); });

// Above the drive's Out Current the search asks first, naming both values.
TEST_F(TuningAssistantTest, aTestCurrentAboveTheOutCurrentIsAskedAboutFirst)
{
    rig.drive.setReg(reg::PeakCurrent, 2560);
    window.reset();
    openAndForgetLoad();
    window->tuningAssistant().setSearchAsker([](QWidget*) { return std::optional(SearchRequest{5, 2}); });
    typeAndEnter(2, QStringLiteral("4"));
    rig.boxes.answerNext(drivelink::BoxAnswer::No);
    click(suggest());
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(rig.boxes.texts(), QStringList{"The test current 4 A is above the drive's Out Current 2.50 A. Run the "
                                             "search's step tests at 4 A?"});

    rig.boxes.clear();
    rig.boxes.answerNext(drivelink::BoxAnswer::Yes);
    click(suggest());
    EXPECT_EQ(rig.boxes.shown().size(), 1);
    ASSERT_FALSE(runs().earlier().empty());
    EXPECT_FLOAT_EQ(float(runs().latest()->testCurrentA), 4.0f);
}

TEST_F(TuningAssistantTest, applyWritesReadsBackAndStoresOnYes)
{
    click(suggest());
    const QString kp = cell(0, 1);
    const QString ki = cell(0, 2);
    rig.clearRecords();
    rig.boxes.answerNext(drivelink::BoxAnswer::Yes);
    const qsizetype backupsBefore = driveconfig::backupFiles().size();
    click(button("applyGainsButton"));
    // First the backup of the configuration, read register by register.
    std::vector<std::string> expected;
    for (quint16 number : driveconfig::configurationRegisters())
        expected.push_back("R" + std::to_string(number) + "x1");
    expected.insert(expected.end(), {"W0=" + kp.toStdString(), "W1=" + ki.toStdString(), "R0x1", "R1x1", "W12=1"});
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_EQ(driveconfig::backupFiles().size(), backupsBefore + 1);
    EXPECT_EQ(box(0)->text(), kp);
    EXPECT_EQ(box(1)->text(), ki);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().front().buttons, drivelink::BoxButtons::YesNo);
    EXPECT_FALSE(button("applyGainsButton")->isEnabled());
    EXPECT_EQ(cell(1, 0), QStringLiteral("Gains before Apply")) << "the drive holds the recommendation now";
}

// The drive takes Apply's Kp without echoing it and hears nothing for the
// rest of that write: the original gains go back, and the box says the pair
// the drive holds, confirmed.
TEST_F(TuningAssistantTest, applyThatDoesNotConfirmWritesTheOriginalGainsBack)
{
    click(suggest());
    ASSERT_TRUE(progress().startsWith(QStringLiteral("Targets met ("))) << progress().toStdString();
    const QString kp = cell(0, 1);
    rig.drive.faults().silentAfterWriteTo = reg::CurrentLoopProportionalGain;
    rig.drive.faults().silentAfterWrites = 1;
    rig.drive.faults().silentRequests = 11;
    rig.clearRecords();
    click(button("applyGainsButton"));
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_EQ(box(0)->text(), QStringLiteral("1500"));
    EXPECT_EQ(box(1)->text(), QStringLiteral("300"));
    ASSERT_FALSE(rig.boxes.shown().isEmpty());
    EXPECT_EQ(rig.boxes.shown().back().text,
              QStringLiteral("Kp %1, Ki %2 could not be confirmed; the drive's original gains Kp 1500, Ki 300 were "
                             "written back. The drive holds: Kp (register 0) 1500, read back; Ki (register 1) 300, "
                             "read back.")
                  .arg(kp, cell(0, 2)));
    EXPECT_EQ(progress(), QStringLiteral("Not applied: the drive's gains are back."));
}

TEST_F(TuningAssistantTest, discardLeavesTheDriveAlone)
{
    click(suggest());
    rig.clearRecords();
    click(button("discardGainsButton"));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_FALSE(button("applyGainsButton")->isEnabled());
    EXPECT_TRUE(cell(0, 0).isEmpty());
}

TEST_F(TuningAssistantTest, stopEndsTheSearchWithTheDrivesGainsBack)
{
    duringTest(2, [&] { click(button("stopSearchButton")); });
    click(suggest());
    // Test 2 stopped before its samples were read: it does not count.
    EXPECT_TRUE(progress().startsWith(QStringLiteral("Stopped after 1 step test in "))) << progress().toStdString();
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_FALSE(button("stopSearchButton")->isEnabled());
}

TEST_F(TuningAssistantTest, closingMidSearchStopsItAndTheWindowCloses)
{
    duringTest(2, [&] { window->close(); });
    click(suggest());
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_EQ(wire(rig.drive).back(), "W2=0");  // the closing write, after the gains went back
}

// Signals the test hands over as the operating system would.
class HandedSignals final : public termination::TerminationSignals {
public:
    bool listen(std::function<void(int)> received) override
    {
        send = std::move(received);
        return true;
    }
    std::function<void(int)> send;
};

// Logging out (SIGTERM) mid-search: the search stops as Stop stops it, the
// drive gets its gains back, and only then does the program quit, with 143.
TEST_F(TuningAssistantTest, loggingOutStopsTheSearchWithTheDrivesGainsBackThenQuits)
{
    auto source = std::make_unique<HandedSignals>();
    HandedSignals& signalSource = *source;
    app::TerminationHook hook(std::move(source));
    duringTest(2, [&] {
        signalSource.send(SIGTERM);
        signalSource.send(SIGTERM);  // refused while the gains go back
    });
    // The program's own event loop, which the hook ends.
    QEventLoop programLoop;
    QTimer::singleShot(0, &programLoop, [&] { click(suggest()); });
    const int exitCode = programLoop.exec();
    EXPECT_EQ(exitCode, 143);
    EXPECT_EQ(held(), (drivetasks::Gains{1500, 300}));
    EXPECT_TRUE(progress().startsWith(QStringLiteral("Stopped after 1 step test in "))) << progress().toStdString();
}

TEST_F(TuningAssistantTest, lostLineIsReportedLoudlyWithWhatTheDriveMayHold)
{
    duringTest(2, [&] { rig.port.vanish(); });
    click(suggest());
    EXPECT_TRUE(progress().contains(QStringLiteral("could NOT be written back")));
    ASSERT_FALSE(rig.boxes.shown().isEmpty());
    const auto& box = rig.boxes.shown().back();
    EXPECT_EQ(box.icon, drivelink::BoxIcon::Critical);
    EXPECT_TRUE(box.text.contains(QStringLiteral("original gains Kp 1500, Ki 300 could not be written back")));
    // Test 2's Kp and Ki went out and were echoed before the line went.
    EXPECT_TRUE(box.text.contains(QStringLiteral("The drive holds: Kp (register 0) 3000, echoed; Ki (register 1) 300, "
                                                 "echoed.")))
        << box.text.toStdString();
    EXPECT_EQ(held(), (drivetasks::Gains{3000, 300}));
    EXPECT_FALSE(button("applyGainsButton")->isEnabled());
}

// What would change the runs the search draws and lists, or the sampling
// period under it, is off while it runs; Stop is on and has the keyboard.
// However the search ends, each control is back as its runs allow.
struct SearchEndCase {
    const char* name;
    std::function<void(testing_support::DriveRig&)> duringTest2;
    friend void PrintTo(const SearchEndCase& end, std::ostream* os) { *os << end.name; }
};

class SearchLocksTheRuns : public TuningAssistantTest, public ::testing::WithParamInterface<SearchEndCase> {
protected:
    static constexpr const char* kRunControls[] = {"clearEarlierRunsButton", "exportButton", "saveRunsButton",
                                                    "openRunsButton"};
    QWidget* period() const { return window->findChild<QWidget*>(QStringLiteral("samplePeriodBox")); }
    // Enabled as the runs there are allow: Clear with earlier runs, Export
    // with a latest, Save with any, Open and the period always.
    std::vector<bool> expectedWhenFree() const
    {
        return {!runs().earlier().empty(), runs().latest().has_value(), runs().latest().has_value(), true, true};
    }
    std::vector<bool> enabledNow() const
    {
        std::vector<bool> enabled;
        for (const char* name : kRunControls)
            enabled.push_back(button(name)->isEnabled());
        enabled.push_back(period()->isEnabled());
        return enabled;
    }
};

TEST_P(SearchLocksTheRuns, whileTheSearchRunsAndBackAfterItsEnd)
{
    click(manualTuning());  // an earlier run to clear, a latest to export
    click(manualTuning());
    ASSERT_EQ(enabledNow(), (std::vector<bool>{true, true, true, true, true}));
    std::vector<bool> duringTest1;
    bool stopEnabled = false;
    bool stopHasFocus = false;
    duringTest(1, [&] {
        duringTest1 = enabledNow();
        stopEnabled = button("stopSearchButton")->isEnabled();
        stopHasFocus = button("stopSearchButton")->hasFocus();
    });
    duringTest(2, [&] { GetParam().duringTest2(rig); });
    window->activateWindow();
    suggest()->setFocus();
    QTest::keyClick(suggest(), Qt::Key_Space);
    EXPECT_EQ(duringTest1, (std::vector<bool>{false, false, false, false, false}));
    EXPECT_TRUE(stopEnabled);
    EXPECT_TRUE(stopHasFocus);
    EXPECT_EQ(enabledNow(), expectedWhenFree()) << GetParam().name;
    EXPECT_FALSE(button("stopSearchButton")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SearchLocksTheRuns,
    ::testing::Values(SearchEndCase{"done", [](testing_support::DriveRig&) {}},
                      SearchEndCase{"Stop",
                                    [](testing_support::DriveRig&) {
                                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                                    }},
                      SearchEndCase{"failed exchange",
                                    [](testing_support::DriveRig& rig) {
                                        rig.drive.faults().silent = true;
                                        rig.drive.faults().faultyReplies = 12;
                                    }},
                      SearchEndCase{"lost line", [](testing_support::DriveRig& rig) { rig.port.vanish(); }}),
    [](const auto& info) { return testing_support::caseName(info.param.name); });

TEST_F(TuningAssistantTest, autoConfigurationsGainsAreTheSecondStartAndShownBeside)
{
    click(autoConfiguration());
    const QString autoKp = box(0)->text();
    click(suggest());
    EXPECT_EQ(cell(2, 0), QStringLiteral("Auto-Configuration"));
    EXPECT_EQ(cell(2, 1), autoKp);
    EXPECT_FALSE(cell(2, 5).isEmpty());
    // The search began from what the drive held then: Auto-Configuration's gains.
    EXPECT_EQ(cell(1, 1), autoKp);
}

// A 4 V supply holds the step back, so the model does not explain the runs and
// the search takes twelve tests; its recommendation is the seventh. Every run
// stays in the session's runs, and the table and plot keep the recommendation
// and the drive's present gains in view beside the latest runs.
TEST_F(TuningAssistantTest, aLongSearchKeepsEveryRunWithTheRecommendationMarked)
{
    rig.drive.winding().supplyV = 4;
    answer = SearchRequest{5, 12};
    click(suggest());
    const auto& result = window->tuningAssistant().result();
    ASSERT_TRUE(result && result->met());
    const auto* recommended = result->recommendation();
    ASSERT_GT(result->tried.size(), 4u);
    ASSERT_LT(result->best, int(result->tried.size()) - 3) << "the recommendation lies beyond the newest four";

    const auto kept = runs().kept();
    ASSERT_EQ(kept.size(), result->tried.size());
    std::vector<double> marked;
    for (const currentloop::StepRun* run : kept)
        if (run->recommended)
            marked.push_back(run->kp);
    EXPECT_EQ(marked, std::vector<double>{double(recommended->gains.kp)});
    EXPECT_TRUE(kept.back()->presentGains);

    // The latest, the one before it, the recommendation, the present gains.
    const auto shown = runs().all();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], kept[0]);
    EXPECT_EQ(shown[1], kept[1]);
    EXPECT_TRUE(shown[2]->recommended);
    EXPECT_EQ(shown[3], kept.back());
    const auto* table = window->findChild<QTableWidget*>(QStringLiteral("runFiguresTable"));
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(2, 0)->text(), QStringLiteral("Kp %1 Ki %2\n0.5 A \u2605 best")
                                             .arg(recommended->gains.kp)
                                             .arg(recommended->gains.ki));
    EXPECT_TRUE(table->item(2, 0)->toolTip().contains(QStringLiteral("recommended by the gain search")));
    EXPECT_EQ(table->item(3, 0)->text(), QStringLiteral("Kp 1500 Ki 300\n0.5 A"));

    // Save Runs writes all of them, oldest first, the recommendation marked.
    QTemporaryDir dir;
    testing_support::ScriptedFileDialogs dialogs(dir.filePath(QStringLiteral("search.json")));
    auto* strip = window->findChild<currentloop::FiguresStrip*>(QStringLiteral("figuresStrip"));
    strip->setRunsFileDialogs(dialogs);
    click(button("saveRunsButton"));
    const auto file = report::loadRuns(dialogs.path);
    ASSERT_TRUE(file) << file.error.toStdString();
    ASSERT_EQ(file.runs->runs.size(), result->tried.size());
    for (size_t k = 0; k < result->tried.size(); ++k) {
        EXPECT_EQ(file.runs->runs[k].kp, result->tried[k].gains.kp) << "test " << k + 1;
        EXPECT_EQ(file.runs->runs[k].recommended, int(k) == result->best) << "test " << k + 1;
    }
}

} // namespace
