/*
 * Tests the pulse input options, alarm options, ENA check boxes and filter time of the
 * configurations window. Each input option button sets or clears one bit of the window's copy of
 * the word, which is inputConfigWord. The whole word is written to register 255, and the status
 * bar shows "Communication……" and then "Ready...". Alarm options write register 151, and the ENA
 * boxes write registers 148 to 150. Filter time is typed in milliseconds, limited to 6.4 and
 * written to register 81 in whole microseconds. Other tests cover clicks and checks made while a
 * write waits, and a silent drive.
 */
#include "WindowFixture.h"
#include "support/CaseName.h"

using testing_support::caseName;

namespace configurations_testing {
namespace {

// One button click: the word the drive holds at load, and the whole word the click must write.
struct OptionCase {
    const char* button;
    quint16 wordBefore;
    quint16 wordWritten;
};

class InputOptionTest : public ConfigWindowTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(InputOptionTest, clickChangesOneBitAndWritesTheWholeWord)
{
    rig.drive.setReg(reg::PulseInputModeChoice, GetParam().wordBefore);
    openAndForgetLoad();
    rig.drive.setReg(reg::PulseInputModeChoice, 0xFFFF);   // the window writes its own copy, not the drive's
    click(option(GetParam().button));

    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"255=" + std::to_string(GetParam().wordWritten)});
    // The window updates the caller's inputConfigWord as well as writing the register.
    EXPECT_EQ(inputConfigWord, GetParam().wordWritten);
    EXPECT_TRUE(option(GetParam().button)->isChecked());
    const QStringList status = rig.status.history();
    ASSERT_GE(status.size(), 2);
    EXPECT_EQ(status.at(status.size() - 2), QStringLiteral("Communication……"));
    EXPECT_EQ(status.last(), "Ready...");
    EXPECT_TRUE(window->context().transferIdle());
}

// 263 has bits 0, 1, 2 and 8; 256 only bit 8, which every write keeps.
INSTANTIATE_TEST_SUITE_P(SixButtons, InputOptionTest,
                         ::testing::Values(OptionCase{"Option1(0)", 263, 261}, OptionCase{"Option1(1)", 256, 258},
                                           OptionCase{"Option1(2)", 263, 262}, OptionCase{"Option1(3)", 256, 257},
                                           OptionCase{"Option1(4)", 263, 259}, OptionCase{"Option1(5)", 256, 260},
                                           OptionCase{"Option1(1)", 1, 3}),
    [](const auto& info) { return caseName(info.param.button, "Word", info.param.wordBefore); });

// On X11 the release of a click comes while the write of the press waits for
// the drive: the release is queued before the press is delivered. The click
// must still select the button whose bit it writes, once.
TEST_F(ConfigWindowTest, clickWhoseReleaseComesDuringTheWriteSelectsTheButton)
{
    rig.drive.setReg(reg::PulseInputModeChoice, 5);   // CW/CCW, Rising, High
    openAndForgetLoad();
    QRadioButton* falling = option("Option1(1)");
    const QPoint at(6, falling->height() / 2);
    // The release is posted first, so it already sits in the queue when the press is delivered and
    // starts the write.
    QCoreApplication::postEvent(falling, new QMouseEvent(QEvent::MouseButtonRelease, at, falling->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QTest::mousePress(falling, Qt::LeftButton, {}, at);
    settle();
    EXPECT_TRUE(falling->isChecked());
    EXPECT_FALSE(option("Option1(0)")->isChecked());
    // Word 5 with bit 1 set by Falling gives 7, written once.
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"255=7"});

    click(falling);   // a second click on the focused button writes nothing
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"255=7"});
}

TEST_F(ConfigWindowTest, arrowKeyMovesTheSelectionAndWritesItsBit)
{
    openAndForgetLoad();   // word 0: PUL/DIR selected
    focus(option("Option1(2)"), Qt::TabFocusReason);
    // The first "255=0", of the unchanged word, comes as the focus enters the group. The Down move
    // then sets bit 0 and writes 1.
    QTest::keyClick(option("Option1(2)"), Qt::Key_Down);
    settle();
    EXPECT_EQ(focusName(), "Option1(3)");
    EXPECT_TRUE(option("Option1(3)")->isChecked());
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"255=0", "255=1"}));
}

TEST_F(ConfigWindowTest, clickOnTheButtonThatHasTheFocusWritesNothing)
{
    openAndForgetLoad();
    // The first click both focuses the button and writes. Only the second click, on the focused
    // button, is checked.
    click(option("Option1(5)"));
    rig.clearRecords();
    click(option("Option1(5)"));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

TEST_F(ConfigWindowTest, alarmOptionsWriteRegister151WithoutTheStatusBar)
{
    openAndForgetLoad();
    const int statusChanges = int(rig.status.history().size());
    click(option("Option2(1)"));
    click(option("Option2(0)"));
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"151=1", "151=0"}));
    // The number of status bar entries must not change.
    EXPECT_EQ(rig.status.history().size(), statusChanges);
}

TEST_F(ConfigWindowTest, failedInputWordWriteKeepsCommunicationInTheStatusBar)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    click(option("Option1(5)"));
    // The silent drive gets 12 frames for one write and a single communication error. The word
    // still becomes 4, with bit 2 set for High.
    EXPECT_EQ(rig.drive.frames().size(), 12);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(lastStatus(), QStringLiteral("Communication……"));
    EXPECT_EQ(inputConfigWord, 4);   // the word keeps the changed bit
    EXPECT_TRUE(window->context().transferIdle());
}

struct EnaBoxCase {
    const char* box;
    quint16 reg;
};

class EnaBoxTest : public ConfigWindowTest, public ::testing::WithParamInterface<EnaBoxCase> {};

TEST_P(EnaBoxTest, clicksWriteTheBoxState)
{
    // The first click clears the box and writes 0, and the second ticks it again and writes 1.
    openAndForgetLoad();   // factory: all three ticked
    QCheckBox* box = check(GetParam().box);
    click(box);
    click(box);
    const std::string reg = std::to_string(GetParam().reg);
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{reg + "=0", reg + "=1"}));
    EXPECT_EQ(box->checkState(), Qt::Checked);
}

INSTANTIATE_TEST_SUITE_P(Boxes, EnaBoxTest,
                         ::testing::Values(EnaBoxCase{"Check2(0)", reg::EnaReset},
                                           EnaBoxCase{"Check2(1)", reg::PhaseErrorDetection},
                                           EnaBoxCase{"Check2(2)", reg::ActiveEna}),
    [](const auto& info) { return caseName(info.param.box); });

// The caption follows the state: set before the write when the box is
// cleared, after the write when it is ticked.
TEST_F(ConfigWindowTest, enaPolarityCaptionFollowsTheBox)
{
    rig.drive.setReg(reg::ActiveEna, 0);
    openAndForgetLoad();
    QCheckBox* polarity = check("Check2(2)");
    QString captionDuringWrite;
    // The lambda records the caption while the write is outstanding. On the first click that is
    // "ENA Active Low", and the caption becomes "ENA Active High" only once the write is done.
    rig.clock.duringWait(120, 1, [&] { captionDuringWrite = polarity->text(); });
    click(polarity);
    EXPECT_EQ(captionDuringWrite, "ENA Active Low");
    EXPECT_EQ(polarity->text(), "ENA Active High");

    rig.clock.duringWait(120, 1, [&] { captionDuringWrite = polarity->text(); });
    click(polarity);
    EXPECT_EQ(captionDuringWrite, "ENA Active Low");
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"150=1", "150=0"}));
}

TEST_F(ConfigWindowTest, typingAFilterTimeAboveTheRangeReplacesItAndTheCommitWritesMicroseconds)
{
    rig.drive.setReg(reg::FilteringEnable, 1);
    openAndForgetLoad();
    QLineEdit* filterTime = box("Text10");
    // The replacement happens while typing, before any commit, and one range message is shown.
    type(filterTime, "7");
    EXPECT_EQ(filterTime->text(), "6.4");
    EXPECT_EQ(rig.boxes.texts(), QStringList{QStringLiteral("The input value should be：0～6.4")});
    pressEnter(filterTime);
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"81=6400"});
}

struct FilterTimeCase {
    const char* typed;
    const char* written;
};

class FilterTimeCommitTest : public ConfigWindowTest, public ::testing::WithParamInterface<FilterTimeCase> {};

TEST_P(FilterTimeCommitTest, commitWritesWholeMicroseconds)
{
    rig.drive.setReg(reg::FilteringEnable, 1);
    openAndForgetLoad();
    type(box("Text10"), GetParam().typed);
    pressEnter(box("Text10"));
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{GetParam().written});
}

// Milliseconds become whole microseconds: 0.05 gives 50 and 0.1 gives 100. 0.0005 gives 0, and an
// empty box also gives 0. "1.2.3" is read as 1.2, giving 1200.
INSTANTIATE_TEST_SUITE_P(Values, FilterTimeCommitTest,
                         ::testing::Values(FilterTimeCase{"0.05", "81=50"}, FilterTimeCase{"0.0005", "81=0"},
                                           FilterTimeCase{"", "81=0"}, FilterTimeCase{"0.1", "81=100"},
                                           FilterTimeCase{"6.4", "81=6400"}, FilterTimeCase{"1.2.3", "81=1200"}),
    [](const auto& info) { return caseName(info.param.typed); });

// The box is out of the technician's reach; should the focus ever leave it,
// it commits as a box does.
TEST_F(ConfigWindowTest, filterTimeBoxCommitsWhenItLosesTheFocus)
{
    rig.drive.setReg(reg::FilteringEnable, 1);
    openAndForgetLoad();
    focus(box("Text10"), Qt::TabFocusReason);
    type(box("Text10"), "2");
    // Moving the focus to Text5 commits 2 ms as "81=2000".
    focus(box("Text5"), Qt::TabFocusReason);
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"81=2000"});
}

TEST_F(ConfigWindowTest, filterEnableEnablesTheTimeBeforeItsWrite)
{
    openAndForgetLoad();
    bool enabledDuringWrite = false;
    rig.clock.duringWait(120, 1, [&] { enabledDuringWrite = box("Text10")->isEnabled(); });
    click(check("Check3"));
    EXPECT_TRUE(enabledDuringWrite);
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"80=1"});
    // The box is already enabled while "80=1" waits, and no read follows the write.
    EXPECT_EQ(wire(rig.drive).size(), 1u);   // no read back

    click(check("Check3"));
    EXPECT_FALSE(box("Text10")->isEnabled());
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"80=1", "80=0"}));
}

TEST_F(ConfigWindowTest, uncheckingFilterEnableOnASilentDriveLeavesTheTimeEnabled)
{
    rig.drive.setReg(reg::FilteringEnable, 1);
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    click(check("Check3"));
    // Twelve attempts to write 0 fail. The box stays unticked, yet the time box stays enabled.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(12, "W80=0"));
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_TRUE(box("Text10")->isEnabled());
    EXPECT_FALSE(check("Check3")->isChecked());
}

// The filter time box follows the filter and the running test, in whatever
// order a Filter Enable write and Start end.
struct FilterCrossingCase {
    // Used as the test name.
    const char* name;
    bool filterOnAtLoad;        // the click on "Filter Enable" turns it the other way
    bool queuedBehindInputWrite; // both clicks wait behind an input write, else Start waits behind the filter write
};

class FilterTimeCrossingTest : public ConfigWindowTest, public ::testing::WithParamInterface<FilterCrossingCase> {};

TEST_P(FilterTimeCrossingTest, filterTimeIsUsableOnlyWithTheFilterOnAndTheTestStopped)
{
    const FilterCrossingCase& c = GetParam();
    rig.drive.setReg(reg::FilteringEnable, c.filterOnAtLoad ? 1 : 0);
    openAndForgetLoad();
    QCheckBox* filterEnable = check("Check3");
    auto clickFilterEnable = [&] {
        QTest::mouseClick(filterEnable, Qt::LeftButton, {}, QPoint(6, filterEnable->height() / 2));
    };
    // While the first write waits, Start is clicked. In the queued cases Filter Enable is clicked
    // first, so both clicks wait behind that write.
    rig.clock.duringWait(120, 1, [&] {
        if (c.queuedBehindInputWrite)
            clickFilterEnable();
        QTest::mouseClick(startButton(), Qt::LeftButton);
    });
    // The first write is either the Rising option's word or the filter click itself.
    if (c.queuedBehindInputWrite)
        click(option("Option1(0)"));
    else
        click(filterEnable);
    settle();

    ASSERT_TRUE(running());
    EXPECT_EQ(filterEnable->isChecked(), !c.filterOnAtLoad);
    // Whichever order the writes finish in, the running test keeps the time box disabled. After
    // Stop it is enabled only if the click turned the filter on.
    EXPECT_FALSE(box("Text10")->isEnabled()) << "usable while the test runs";
    click(stopButton());
    EXPECT_EQ(box("Text10")->isEnabled(), !c.filterOnAtLoad) << "after Stop it follows the filter";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FilterTimeCrossingTest,
    ::testing::Values(FilterCrossingCase{"FilterOffWhileStartWaits", true, false},
                      FilterCrossingCase{"FilterOnWhileStartWaits", false, false},
                      FilterCrossingCase{"FilterOffQueuedBeforeStart", true, true},
                      FilterCrossingCase{"FilterOnQueuedBeforeStart", false, true}),
    [](const ::testing::TestParamInfo<FilterCrossingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace configurations_testing
