/*
 * Exercises the anti-resonance page, tab index 1 of "SSTab1", where six slider and text box pairs
 * each drive one register. Each fixture's SetUp opens the window through openAndForgetLoad and
 * shows that page before any key, click or typed value reaches the controls. A parameterized suite
 * checks every pair's range, page step, key moves and clamping of typed values. The other tests
 * cover one pair at a time: drags, rounding of typed text, commits that change nothing, a silent
 * drive, moves made while a write waits, and use while the test motion runs.
 */
#include "WindowFixture.h"
#include "support/CaseName.h"

#include <QTabWidget>

using testing_support::caseName;

namespace configurations_testing {
namespace {

// One row per pair: the object names of the slider and its box, the register it writes, and the
// maximum and page step the slider must have. The minimum is always 0.
struct SliderCase {
    const char* slider;
    const char* box;
    quint16 reg;
    int maximum;
    int pageStep;
};

// SetUp looks up the widgets once, so each test works on bar and edit. regText holds the register
// number in decimal, ready to build the expected frame strings.
class AntiResonanceSliderTest : public ConfigWindowTest, public ::testing::WithParamInterface<SliderCase> {
protected:
    void SetUp() override
    {
        openAndForgetLoad();
        find<QTabWidget>("SSTab1")->setCurrentIndex(1);
        bar = slider(GetParam().slider);
        edit = box(GetParam().box);
        regText = std::to_string(GetParam().reg);
    }
    QSlider* bar = nullptr;
    QLineEdit* edit = nullptr;
    std::string regText;
};

// Traces the key moves on a slider. Home takes it to 0, PageUp moves it one page step, End takes
// it to the maximum, and Right then has nowhere to go.
TEST_P(AntiResonanceSliderTest, keysMoveTheSliderWithinItsRangeAndEachMoveWritesOnce)
{
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), GetParam().maximum);
    EXPECT_EQ(bar->pageStep(), GetParam().pageStep);

    QTest::keyClick(bar, Qt::Key_Home);
    settle();
    // Records are cleared after Home, so whatever Home wrote is not counted and only the later
    // moves are checked.
    rig.clearRecords();
    QTest::keyClick(bar, Qt::Key_PageUp);
    settle();
    QTest::keyClick(bar, Qt::Key_End);
    settle();
    QTest::keyClick(bar, Qt::Key_Right);   // already at the end: no move, no write
    settle();

    const std::string page = std::to_string(GetParam().pageStep);
    const std::string top = std::to_string(GetParam().maximum);
    // For amplitude 1 this expects "W64=350" from PageUp and "W64=13000" from End, and nothing
    // from Right. The box ends showing the maximum.
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W" + regText + "=" + page, "W" + regText + "=" + top}));
    EXPECT_EQ(edit->text().toStdString(), top);
}

TEST_P(AntiResonanceSliderTest, typedValueAboveTheRangeIsLimitedWithAMessage)
{
    // 99999 is above every maximum in the table. For Slider3(0) it is limited to 256, the message
    // ends " should be 0-256", and the only write is "72=256".
    type(edit, "99999");
    pressEnter(edit);
    const std::string top = std::to_string(GetParam().maximum);
    EXPECT_EQ(bar->value(), GetParam().maximum);
    EXPECT_EQ(edit->text().toStdString(), top);
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().at(0).title, "Input Error");
    EXPECT_TRUE(rig.boxes.shown().at(0).text.endsWith(QStringLiteral(" should be 0-%1").arg(GetParam().maximum)));
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{regText + "=" + top});
}

// Areas 1 and 2 have amplitudes of 0 to 13000 with a page step of 350, and phases of 0 to 1608
// with a step of 160. Both sliders of area 3 run 0 to 256 with a step of 32. caseName turns the
// slider name into the test name.
INSTANTIATE_TEST_SUITE_P(SixSliders, AntiResonanceSliderTest,
                         ::testing::Values(SliderCase{"Slider1(0)", "Text2(3)", reg::Amplitude1, 13000, 350},
                                           SliderCase{"Slider1(1)", "Text2(2)", reg::Phase1, 1608, 160},
                                           SliderCase{"Slider2(0)", "Text3(3)", reg::Amplitude2, 13000, 350},
                                           SliderCase{"Slider2(1)", "Text3(2)", reg::Phase2, 1608, 160},
                                           SliderCase{"Slider3(0)", "Text4(3)", reg::Amplitude3, 256, 32},
                                           SliderCase{"Slider3(1)", "Text4(2)", reg::Phase3, 256, 32}),
    [](const auto& info) { return caseName(info.param.slider); });

class AntiResonanceTest : public ConfigWindowTest {
protected:
    void SetUp() override
    {
        openAndForgetLoad();
        find<QTabWidget>("SSTab1")->setCurrentIndex(1);
    }
};

// With the thumb held, moves write nothing; the release writes once.
TEST_F(AntiResonanceTest, draggingWritesOnceWhenTheThumbIsReleased)
{
    QSlider* phase2 = slider("Slider2(1)");
    // setSliderDown(true) stands for the held thumb, so the three position changes are tracked
    // moves, not releases.
    phase2->setSliderDown(true);
    for (int position : {200, 500, 800})
        phase2->setSliderPosition(position);
    settle();
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    phase2->setSliderDown(false);
    settle();
    // The release writes only the last position, 800, to register 69 (Phase 2), and its box
    // follows.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W69=800"});
    EXPECT_EQ(box("Text3(2)")->text(), "800");
}

// One typed entry for Text2(3): the text typed, the slider value it must give, the single write it
// must cause, and the text the box must show afterwards.
struct TypedCase {
    const char* typed;
    int slider;
    const char* written;   // empty: nothing written
    const char* shown;
};

class AntiResonanceCommitTest : public AntiResonanceTest, public ::testing::WithParamInterface<TypedCase> {};

// Area 1's amplitude, which the load left at 0.
TEST_P(AntiResonanceCommitTest, enterMovesTheSliderWhichWrites)
{
    type(box("Text2(3)"), GetParam().typed);
    pressEnter(box("Text2(3)"));
    EXPECT_EQ(slider("Slider1(0)")->value(), GetParam().slider);
    const std::string written = GetParam().written;
    // An empty written string means no frame at all.
    EXPECT_EQ(writes(rig.drive), written.empty() ? std::vector<std::string>{} : std::vector<std::string>{written});
    EXPECT_EQ(box("Text2(3)")->text().toStdString(), GetParam().shown);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. "1.2.3" is taken as 1. An
// empty box and "0.4" both leave the slider at its loaded 0, so neither writes and the box keeps
// what was typed.
INSTANTIATE_TEST_SUITE_P(Rounding, AntiResonanceCommitTest,
                         ::testing::Values(TypedCase{"12.5", 12, "64=12", "12"}, TypedCase{"13.5", 14, "64=14", "14"},
                                           TypedCase{"1.2.3", 1, "64=1", "1"}, TypedCase{"", 0, "", ""},
                                           TypedCase{"0.4", 0, "", "0.4"}, TypedCase{"13000", 13000, "64=13000", "13000"}),
    [](const auto& info) { return caseName(info.param.typed); });

TEST_F(AntiResonanceTest, typingWhatTheSliderShowsWritesNothingAndKeepsTheText)
{
    // The first commit sets the slider to 350. Then 350.2 rounds to the same position, so it
    // causes no frame, and the box is not rewritten to "350".
    type(box("Text2(3)"), "350");
    pressEnter(box("Text2(3)"));
    rig.clearRecords();
    type(box("Text2(3)"), "350.2");
    pressEnter(box("Text2(3)"));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(box("Text2(3)")->text(), "350.2");
}

TEST_F(AntiResonanceTest, emptyBoxMovesTheSliderToZero)
{
    type(box("Text2(2)"), "100");
    pressEnter(box("Text2(2)"));
    // Unlike the empty case in the rounding table, the slider here is at 100. Emptying the box
    // moves it to 0, writes "65=0", and the box is filled with "0".
    type(box("Text2(2)"), "");
    pressEnter(box("Text2(2)"));
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"65=100", "65=0"}));
    EXPECT_EQ(box("Text2(2)")->text(), "0");
}

TEST_F(AntiResonanceTest, enterThenLeavingTheBoxWritesOnce)
{
    focus(box("Text3(3)"), Qt::TabFocusReason);
    type(box("Text3(3)"), "77");
    // Enter commits 77 to register 68. The Tab that follows moves the focus to the slider but must
    // not commit a second time.
    pressEnter(box("Text3(3)"));
    pressTab();
    EXPECT_EQ(focusName(), "Slider2(0)");
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"68=77"});
}

// The box no longer claims the value; the slider stays where it was moved.
TEST_F(AntiResonanceTest, silentDriveCostsFiveAttemptsAndOneBoxWhileTheSliderKeepsItsMove)
{
    rig.drive.faults().silent = true;
    QTest::keyClick(slider("Slider3(0)"), Qt::Key_Left);   // 128 -> 127
    settle();
    // Five identical frames are the attempts at one write. Together they cost a single
    // communication error, and the transfer ends idle.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(5, "W72=127"));
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(slider("Slider3(0)")->value(), 127);
    EXPECT_EQ(box("Text4(3)")->text(), "");
    EXPECT_TRUE(window->context().transferIdle());
}

// Moves made while a write waits for the drive: each slider's write waits its
// turn and reads its position when it goes; two moves of one slider in the
// meantime cost one write of the last position.
TEST_F(AntiResonanceTest, movesDuringAWriteWaitTheirTurnAndDoNotInterleave)
{
    QSlider* amplitude1 = slider("Slider1(0)");
    QSlider* phase1 = slider("Slider1(1)");
    // The lambda runs while the first write, caused by the Right key below, waits for the drive.
    rig.clock.duringWait(120, 1, [&] {
        QTest::keyClick(phase1, Qt::Key_Right);
        QTest::keyClick(phase1, Qt::Key_Right);
        QTest::keyClick(amplitude1, Qt::Key_PageUp);
        EXPECT_EQ(box("Text2(2)")->text(), "2");   // the box shows a move at once
    });
    QTest::keyClick(amplitude1, Qt::Key_Right);
    settle();
    // Amplitude 1 goes from 0 to 1 and writes first. Meanwhile phase 1 moves twice, to 2, and
    // amplitude 1 pages up to 351. That gives one "W65=2", and then "W64=351", which reads the
    // position when its turn comes.
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W64=1", "W65=2", "W64=351"}));
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
}

TEST_F(AntiResonanceTest, areasStayAvailableWhileTheTestMotionRuns)
{
    // Once Start has begun the test motion, the area controls stay enabled. Slider3(1) moves from
    // 128 to 129 and writes "73=129".
    click(startButton());
    ASSERT_TRUE(running());
    rig.clearRecords();
    EXPECT_TRUE(slider("Slider1(0)")->isEnabled());
    EXPECT_TRUE(box("Text4(2)")->isEnabled());
    QTest::keyClick(slider("Slider3(1)"), Qt::Key_Right);
    settle();
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"73=129"});
}

} // namespace
} // namespace configurations_testing
