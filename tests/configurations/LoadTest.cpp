/*
 * Runs the configurations window's load against a simulated drive and checks what it reads, shows,
 * writes back and refuses. Each test sets registers, faults or clock hooks on rig.drive and
 * rig.clock, then loads or opens the window through the ConfigWindowTest fixture. It then inspects
 * boxes, options, check boxes, the status history and the recorded wire traffic. Failed loads
 * share FailedLoadTest's check that nothing unread is shown, and two parameterised suites cover
 * raw-to-text conversion and the ENA write-backs. Faults and hooks are set before load() or
 * open(), since the load has ended by the time those calls return.
 */
#include "WindowFixture.h"
#include "support/CaseName.h"

#include <QLabel>

using testing_support::caseName;

namespace configurations_testing {
namespace {

using LoadTest = ConfigWindowTest;

// Fixture for loads whose reads fail; it adds one shared check of the blank, unselected and grey
// state every such load must leave.
class FailedLoadTest : public ConfigWindowTest {
protected:
    // What a load that did not read shows: no box, option or check box claims
    // a value the drive was not asked for.
    void expectNothingShown() const
    {
        // Every value box stays empty rather than keeping an initial text that would look like a
        // reading.
        for (const char* name : {"Text1(9)", "Text1(8)", "Text1(5)", "Text1(0)", "Text1(1)", "Text2(3)", "Text2(2)",
                                 "Text3(3)", "Text3(2)", "Text4(3)", "Text4(2)", "Text10"})
            EXPECT_EQ(box(QString::fromLatin1(name))->text(), "") << name;
        // No button in either option group is selected, so no mode is claimed.
        for (const char* name : {"Option1(0)", "Option1(1)", "Option1(2)", "Option1(3)", "Option1(4)", "Option1(5)",
                                 "Option2(0)", "Option2(1)"})
            EXPECT_FALSE(option(QString::fromLatin1(name))->isChecked()) << name;
        // PartiallyChecked is the grey "not known" state; Unchecked would instead stand for a
        // register read as 0, as in the ENA cases below.
        for (const char* name : {"Check2(0)", "Check2(1)", "Check2(2)", "Check3"})
            EXPECT_EQ(check(QString::fromLatin1(name))->checkState(), Qt::PartiallyChecked) << name;
    }
};

// A drive that answers later than the reply wait: the load gives up on its
// first read. The window says so, shows nothing it did not read, lets nothing
// be written, and hands back the pointer, panel 2 and the loading window.
TEST_F(FailedLoadTest, showsNothingItDidNotReadAndLetsNothingBeWritten)
{
    // 400 ms is longer than the reply wait, so the first read fails and the load stops there.
    rig.drive.faults().replyDelayMs = 400;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);   // as the main window opens the window
    // Built by hand rather than through open(), so loadEnded can be connected before the load
    // runs.
    window = std::make_unique<configurations::ConfigurationsWindow>(tools, inputConfigWord);
    int loadEnds = 0;
    QObject::connect(window.get(), &configurations::ConfigurationsWindow::loadEnded, [&loadEnds] { ++loadEnds; });
    window->load();

    // The load ends exactly once even on failure, and the wait cursor pushed above is popped.
    EXPECT_EQ(loadEnds, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The failed read counts one communication error, yet the status goes back to Ready rather
    // than a line-lost text.
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(lastStatus(), "Ready...");
    EXPECT_FALSE(window->loadComplete());
    expectNothingShown();

    // The notice can only report isVisible() once the window itself is shown.
    show();
    const auto* notice = find<QLabel>(QStringLiteral("loadFailedNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith("The configuration could not be read from the drive"));
    // Controls from every group are disabled; Read Again stays enabled as the way forward.
    for (const char* name : {"Command4(0)", "Text4(4)", "Text1(9)", "Text1(0)", "Option1(2)", "Text2(3)", "Slider1(0)",
                             "Check2(0)", "Check3", "Text10"})
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(button(QStringLiteral("readAgainButton"))->isEnabled());

    // clearRecords drops the load's frames, so writes() below holds only what the two Tabs cause;
    // in a working window a box commits on losing the focus.
    rig.clearRecords();
    pressTab();
    pressTab();
    EXPECT_TRUE(rig.drive.writes().isEmpty());
    EXPECT_TRUE(window->close());
}

// A slow drive: the strip keeps what the error box advised about the reply
// wait, and offers Line Settings over the window, whose menu it blocks.
TEST_F(FailedLoadTest, theStripRepeatsTheReplyWaitAdviceAndOffersLineSettings)
{
    rig.drive.faults().replyDelayMs = 400;
    QWidget* shownOver = nullptr;
    // The hook records which widget the dialog would be shown over instead of opening one.
    tools.lineSettings = [&shownOver](QWidget* over) { shownOver = over; };
    open();
    const QString text = find<QLabel>(QStringLiteral("loadFailedNotice"))->text();
    EXPECT_TRUE(text.contains("Line Settings… > Reply wait to ")) << text.toStdString();
    QPushButton* lineSettings = button(QStringLiteral("lineSettingsButton"));
    ASSERT_TRUE(lineSettings->isVisible());
    EXPECT_TRUE(lineSettings->isEnabled());
    click(lineSettings);
    EXPECT_EQ(shownOver, window.get());
}

TEST_F(FailedLoadTest, escapeClosesTheWindow)
{
    rig.drive.faults().replyDelayMs = 400;
    open();
    // With every control off, Read Again holds the focus: the window's keys
    // reach it rather than going nowhere.
    EXPECT_EQ(window->focusWidget(), button(QStringLiteral("readAgainButton")));
    QWidget* focused = QApplication::focusWidget();
    // Falls back to the window itself when no widget holds the focus.
    QTest::keyClick(focused ? focused : window.get(), Qt::Key_Escape);
    // Polls until the window is hidden rather than expecting it straight after the key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}

// Read Again after a failed load: while the drive is still late nothing
// changes; once it answers, every value is shown and the controls come back.
TEST_F(FailedLoadTest, readAgainGivesTheControlsBackOnceEveryRegisterIsRead)
{
    rig.drive.faults().replyDelayMs = 400;
    open();
    // Size while the failure strip shows, compared once the strip is hidden.
    const QSize grown = window->size();
    QPushButton* readAgain = button(QStringLiteral("readAgainButton"));

    // Still late: the error count goes from 1 to 2 and the blank, disabled state stays.
    click(readAgain);
    EXPECT_EQ(communicationErrors(), 2);
    EXPECT_FALSE(box("Text1(9)")->isEnabled());
    expectNothingShown();

    rig.drive.faults().replyDelayMs = 0;
    // With the drive answering at once, a raw 2048 shows as 2.00.
    rig.drive.setReg(reg::PeakCurrent, 2048);
    click(readAgain);
    EXPECT_TRUE(window->loadComplete());
    EXPECT_EQ(box("Text1(9)")->text(), "2.00");
    EXPECT_TRUE(option("Option1(2)")->isChecked());   // PUL/DIR, as the drive holds it
    EXPECT_TRUE(box("Text1(9)")->isEnabled());
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("loadFailedStrip"))->isVisible());
    // Hiding the strip gives its height back.
    EXPECT_LT(window->height(), grown.height());
    EXPECT_EQ(lastStatus(), "Ready...");
}

TEST_F(LoadTest, goodLoadEndsReadyWithTheButtonsUsableAndTheSpeedShown)
{
    // Pushed as the main window does before opening; a good load must pop it too.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    load();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(rig.boxes.shown().size(), 0);
    // The first status of the load is Wait..., and the last is Ready....
    EXPECT_EQ(rig.status.history().first(), "Wait...");
    EXPECT_EQ(lastStatus(), "Ready...");
    EXPECT_TRUE(window->context().transferIdle());
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_EQ(box("Text5")->text(), "0.1");
}

// One register, the raw value set on the drive, the box it feeds, and the text that box must show
// after the load.
struct ShownValue {
    quint16 reg;
    quint16 raw;
    const char* box;
    const char* text;
};

class LoadShowsTest : public ConfigWindowTest, public ::testing::WithParamInterface<ShownValue> {};

TEST_P(LoadShowsTest, valueReadIsShownInItsBox)
{
    rig.drive.setReg(GetParam().reg, GetParam().raw);
    load();
    EXPECT_EQ(box(GetParam().box)->text().toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Boxes, LoadShowsTest,
                         ::testing::Values(ShownValue{reg::PeakCurrent, 102, "Text1(9)", "0.10"},
                                           ShownValue{reg::PeakCurrent, 8397, "Text1(9)", "8.20"},
                                           ShownValue{reg::PeakCurrent, 3072, "Text1(9)", "3.00"},
                                           ShownValue{reg::MircoStep, 256, "Text1(8)", "256"},
                                           ShownValue{reg::ElectronicDamp, 300, "Text1(5)", "300"},
                                           ShownValue{reg::IdleCurrent, 70, "Text1(0)", "70"},
                                           ShownValue{reg::IdleTime, 2000, "Text1(1)", "2000"},
                                           ShownValue{reg::FilterTime, 0, "Text10", "0"},
                                           ShownValue{reg::FilterTime, 500, "Text10", "0.5"},
                                           ShownValue{reg::FilterTime, 6400, "Text10", "6.4"}),
    [](const auto& info) { return caseName(info.param.box, info.param.raw); });

// 7000 lies above the 6.4 range, so the box shows the top of the range and exactly one box gives
// the range message.
TEST_F(LoadTest, filterTimeAboveTheRangeIsReplacedWithTheMessage)
{
    rig.drive.setReg(reg::FilterTime, 7000);
    load();
    EXPECT_EQ(box("Text10")->text(), "6.4");
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().at(0).text, QStringLiteral("The input value should be：0～6.4"));
    EXPECT_EQ(rig.boxes.shown().at(0).icon, drivelink::BoxIcon::None);
    EXPECT_TRUE(rig.boxes.shown().at(0).title.isEmpty());   // the application's title
}

TEST_F(LoadTest, inputWordSelectsItsOptionsAndKeepsTheOtherBits)
{
    // 5 | 0x100 is 261: the low bits select the three options, and bit 8 lies outside them but
    // must survive in inputConfigWord.
    rig.drive.setReg(reg::PulseInputModeChoice, 5 | 0x100);
    load();
    EXPECT_TRUE(option("Option1(3)")->isChecked());   // CW/CCW
    EXPECT_TRUE(option("Option1(0)")->isChecked());   // Rising
    EXPECT_TRUE(option("Option1(5)")->isChecked());   // High
    EXPECT_EQ(inputConfigWord, 261);
}

// 2 has bit 0 clear, so the filter stays off and register 80 is never written back.
TEST_F(LoadTest, filterEnableWithBitZeroClearLeavesTheFilterOff)
{
    rig.drive.setReg(reg::FilteringEnable, 2);
    load();
    EXPECT_FALSE(check("Check3")->isChecked());
    EXPECT_FALSE(box("Text10")->isEnabled());
    const auto written = writes(rig.drive);
    EXPECT_EQ(std::count(written.begin(), written.end(), "80=1"), 0);
}

TEST_F(LoadTest, filterEnableWithBitZeroSetWritesOneAndEnablesTheFilterTime)
{
    // 1 has bit 0 set: the tick this causes writes 80=1 once and enables the filter time box.
    rig.drive.setReg(reg::FilteringEnable, 1);
    load();
    EXPECT_TRUE(check("Check3")->isChecked());
    EXPECT_TRUE(box("Text10")->isEnabled());
    EXPECT_EQ(check("Check3")->text(), "Filter Enable");
    const auto written = writes(rig.drive);
    EXPECT_EQ(std::count(written.begin(), written.end(), "80=1"), 1);
}

// One ENA case: the two register values, the caption Check2(2) must show, and the writes to
// registers 148–150 expected during the load.
struct EnaCase {
    quint16 activeEna;
    quint16 enaReset;
    const char* caption;
    std::vector<std::string> written;   // by the ENA boxes during the load
};

class LoadEnaTest : public ConfigWindowTest, public ::testing::WithParamInterface<EnaCase> {};

// Both grey boxes always change at the load: phase error detection's click is
// swallowed, active ENA's writes back what was read. ENA reset starts ticked,
// so only a 0 changes it and is written back.
TEST_P(LoadEnaTest, enaBoxesWriteBackWhatTheirChangeRaises)
{
    rig.drive.setReg(reg::ActiveEna, GetParam().activeEna);
    rig.drive.setReg(reg::EnaReset, GetParam().enaReset);
    load();
    std::vector<std::string> enaWrites;
    // Keeps only writes whose text starts with 148=, 149= or 150=, in wire order.
    for (const auto& written : writes(rig.drive))
        if (written.rfind("148=", 0) == 0 || written.rfind("149=", 0) == 0 || written.rfind("150=", 0) == 0)
            enaWrites.push_back(written);
    EXPECT_EQ(enaWrites, GetParam().written);
    EXPECT_EQ(check("Check2(2)")->text().toStdString(), GetParam().caption);
    EXPECT_EQ(check("Check2(2)")->checkState(), GetParam().activeEna ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(check("Check2(0)")->checkState(), GetParam().enaReset ? Qt::Checked : Qt::Unchecked);
    // The flag that swallows phase error detection's load-time click must be cleared by the end,
    // or the user's first click would be lost.
    EXPECT_FALSE(window->context().suppressNextEnaClick());
}

INSTANTIATE_TEST_SUITE_P(States, LoadEnaTest,
                         ::testing::Values(EnaCase{1, 1, "ENA Active High", {"150=1"}},
                                           EnaCase{0, 1, "ENA Active Low", {"150=0"}},
                                           EnaCase{1, 0, "ENA Active High", {"150=1", "148=0"}}),
    [](const auto& info) { return caseName("ActiveEna", info.param.activeEna, "EnaReset", info.param.enaReset); });

TEST_F(LoadTest, wholeSequenceOnTheWireWithItsWriteBacks)
{
    rig.drive.setReg(reg::Amplitude1, 350);
    rig.drive.setReg(reg::Phase1, 0);           // slider already at 0: no write
    rig.drive.setReg(reg::Amplitude2, 13000);
    rig.drive.setReg(reg::Phase2, 1608);
    rig.drive.setReg(reg::Amplitude3, 128);
    rig.drive.setReg(reg::Phase3, 0);
    rig.drive.setReg(reg::PulseInputModeChoice, 2);
    rig.drive.setReg(reg::FilterTime, 100);
    rig.drive.setReg(reg::FilteringEnable, 1);
    rig.drive.setReg(reg::PhaseErrorDetection, 1);
    rig.drive.setReg(reg::ActiveEna, 0);
    rig.drive.setReg(reg::AlarmSignal, 1);
    rig.drive.setReg(reg::EnaReset, 0);
    load();

    // Reads come one register at a time. Each amplitude or phase read is followed by a write only
    // when setting its slider changed it: Phase1 and Phase3 read 0, where the sliders already
    // stand, so nothing is written for them. Register 80's tick and the two ENA changes write back
    // 80=1, 150=0 and 148=0.
    const std::vector<std::string> expected{
        "R31x1", "R32x1", "R153x1", "R78x1", "R79x1",
        "R64x1", "W64=350", "R65x1", "R68x1", "W68=13000", "R69x1", "W69=1608",
        "R72x1", "W72=128", "R73x1",
        "R255x1", "R81x1", "R80x1", "W80=1",
        "R149x1", "R150x1", "W150=0", "R151x1", "R148x1", "W148=0",
    };
    EXPECT_EQ(wire(rig.drive), expected);
    // A healthy line needs no retries: each request has exactly one answer.
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
    EXPECT_TRUE(option("Option2(1)")->isChecked());
    EXPECT_TRUE(option("Option1(1)")->isChecked());
    EXPECT_EQ(box("Text10")->text(), "0.1");
    EXPECT_EQ(box("Text2(3)")->text(), "350");
    EXPECT_EQ(slider("Slider1(0)")->value(), 350);
}

TEST_F(LoadTest, valueBeyondItsSliderIsShownAsReadAndNotWrittenBack)
{
    // 20000 is above the slider's 13000 top, and 300 above 256 on Slider3(1).
    rig.drive.setReg(reg::Amplitude1, 20000);
    rig.drive.setReg(reg::Phase3, 300);
    load();
    EXPECT_EQ(box("Text2(3)")->text(), "20000");
    EXPECT_EQ(slider("Slider1(0)")->value(), 13000);
    EXPECT_EQ(box("Text4(2)")->text(), "300");
    EXPECT_EQ(slider("Slider3(1)")->value(), 256);
    // A clamped slider must not write its clamped value over what the drive holds.
    for (const auto& written : writes(rig.drive)) {
        EXPECT_NE(written.rfind("64=", 0), 0u) << written;
        EXPECT_NE(written.rfind("73=", 0), 0u) << written;
    }
    EXPECT_EQ(rig.drive.reg(reg::Amplitude1), 20000);
}

// A failed configTransfer read shows its box; the load goes on, the box of
// that read keeps its grey "not known" state and the load counts as failed.
// Once Read Again has read it, a technician's first click on the ENA boxes is
// not swallowed.
TEST_F(LoadTest, failedEnableReadKeepsItsBoxGreyAndTheLoadGoesOn)
{
    // Each wait passes until the read of register 80 is the last frame. From then on the drive
    // goes silent for twelve replies, so the next read fails while the later ones get answers
    // again.
    rig.clock.onWait([this](int) {
        const auto& frames = rig.drive.frames();
        if (frames.isEmpty() || describeRequest(frames.last().request) != "R80x1")
            return true;
        rig.drive.faults().silent = true;
        rig.drive.faults().faultyReplies = 12;   // exactly the attempts on register 149
        return false;
    });
    open();

    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(check("Check2(1)")->checkState(), Qt::PartiallyChecked);
    // The load went on past the failed read to its last register, 148.
    EXPECT_EQ(wire(rig.drive).back(), "R148x1");
    EXPECT_EQ(lastStatus(), "Ready...");
    EXPECT_FALSE(window->loadComplete());
    // The grey box is disabled, so no click can write a guessed value.
    EXPECT_FALSE(check("Check2(1)")->isEnabled());

    click(button(QStringLiteral("readAgainButton")));
    ASSERT_TRUE(window->loadComplete());
    rig.clearRecords();
    // After Read Again the first click on Check2(1) goes through as a write, not swallowed.
    click(check("Check2(1)"));
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"149=0"});
}

TEST_F(LoadTest, closingWhileTheTestMotionRunsIsRefusedWithTheMessage)
{
    openAndForgetLoad();
    click(startButton());
    ASSERT_TRUE(running());

    // A running test motion makes close() fail, and the refusal shows one information box with the
    // application's title.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    const auto& shown = rig.boxes.shown().at(0);
    EXPECT_EQ(shown.text, QStringLiteral("Please click 'Stop' button first before you can close this window."));
    EXPECT_EQ(shown.title, QStringLiteral("Corvath Axivane for KR7040"));
    EXPECT_EQ(shown.icon, drivelink::BoxIcon::Information);
    EXPECT_TRUE(window->isVisible());

    click(stopButton());
    EXPECT_TRUE(window->close());
}

TEST_F(LoadTest, closingWhileAnInputSettingsWriteRunsIsRefusedSilently)
{
    openAndForgetLoad();
    bool closed = true;
    // The hook calls close() while the option's write waits on the drive. That close fails without
    // a box, and the write still finishes as the single 255=0.
    rig.clock.duringWait(120, 1, [&] { closed = window->close(); });
    click(option("Option1(0)"));

    EXPECT_FALSE(closed);
    EXPECT_EQ(rig.boxes.shown().size(), 0);
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"255=0"});
    EXPECT_TRUE(window->close());
}

TEST_F(LoadTest, escapeClosesAsTheCloseBoxDoes)
{
    open();
    // Escape goes through the same close path, so with nothing running the window hides.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(LoadTest, escapeWhileTheTestRunsIsRefusedAsTheCloseBoxIs)
{
    open();
    click(startButton());
    rig.boxes.clear();
    // Escape sent to a slider still reaches the window and is refused with the Stop message.
    QTest::keyClick(slider(QStringLiteral("Slider4")), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rig.boxes.texts(),
              QStringList{QStringLiteral("Please click 'Stop' button first before you can close this window.")});
}

TEST_F(LoadTest, inputWordOutlivesTheWindow)
{
    // 263 is read into inputConfigWord, which the fixture owns and passes to the window's
    // constructor, so it is still there after the window is destroyed.
    rig.drive.setReg(reg::PulseInputModeChoice, 263);
    open();
    EXPECT_TRUE(window->close());
    window.reset();
    EXPECT_EQ(inputConfigWord, 263);

    // A later opening whose load fails before register 255 keeps the word,
    // but offers nothing to write it with until Read Again has read it.
    rig.drive.faults().silent = true;
    // Twelve silent replies fail the load's first read, so it ends before register 255.
    rig.drive.faults().faultyReplies = 12;
    open();
    rig.clearRecords();
    EXPECT_FALSE(option("Option1(2)")->isEnabled());
    click(option("Option1(2)"));
    EXPECT_TRUE(rig.drive.writes().isEmpty());
    EXPECT_EQ(inputConfigWord, 263);
}

} // namespace
} // namespace configurations_testing
