/*
 * Tests the Current Loop window against the simulated drive: its layout, the load that reads Kp,
 * Ki and the Out Current, Enter in each box, the Manual Tuning step test, and closing. Tests open
 * the window, and openAndForgetLoad leaves the load's requests out of the records. They act
 * through clicks, keys or rig.clock.duringWait callbacks that fire inside a given wait. Then they
 * compare the requests on the wire, the message boxes shown, the status history and the plot.
 * Requests read W<register>=<value> for writes and R<register>x<count> for reads. Registers 0, 1
 * and 2 carry Kp, Ki and the step command, and currents go out at 1024 per ampere, so 0.5 A is
 * sent as 512.
 */
#include "WindowFixture.h"
#include "support/WireLog.h"
#include "support/CaseName.h"

#include "drive/Registers.h"
#include "drive/RegisterMap.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>

#include <array>

using testing_support::caseName;

using namespace currentloop_testing;
using currentloop::fullView;

namespace {
const QString kWait = QStringLiteral("Wait...");
const QString kReady = QStringLiteral("Ready...");
// Names for boxes 0 to 2, used to build the names of the parameterised cases.
constexpr std::array kBoxNames{"Kp", "Ki", "TestCurrent"};
} // namespace

TEST_F(CurrentLoopWindowTest, controlsCarryTheirNamesCaptionsAndStartingTexts)
{
    open();
    EXPECT_EQ(window->objectName(), "Form1");
    EXPECT_EQ(window->windowTitle(), "Current Loop");
    const QStringList labels{"Kp", "Ki", "Test Current (A)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1(%1)").arg(i))->text(), labels[i]);
        EXPECT_EQ(box(i)->accessibleName(), labels[i]);
    }
    EXPECT_EQ(manualTuning()->text(), "Manual Tuning");
    EXPECT_EQ(autoConfiguration()->text(), "Auto-Configuration");
    EXPECT_EQ(manualTuning()->accessibleName(), "Manual Tuning");
    EXPECT_EQ(autoConfiguration()->accessibleName(), "Auto-Configuration");
    EXPECT_EQ(box(2)->text(), "0.5");
    EXPECT_EQ(dataSource()->interval(), 100);
    EXPECT_FALSE(dataSource()->isActive());
    EXPECT_EQ(plot()->size(), QSize(437, 206)); // 6555 x 3090 twips at 96 DPI
}

// The window is taller than a laptop screen's room (and the test screen's):
// it opens wholly on the screen, and every control can be scrolled to.
TEST_F(CurrentLoopWindowTest, opensWhollyOnTheScreenAndScrollsToEveryControl)
{
    open();
    const QRect room = window->screen()->availableGeometry();
    // The frame, title bar included, must fit inside the screen's available area; on failure the
    // message gives both heights.
    EXPECT_TRUE(room.contains(window->frameGeometry())) << "frame " << window->frameGeometry().height()
                                                         << " in " << room.height();
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("controlsScroll"));
    ASSERT_TRUE(scroll);
    const QList<QWidget*> controls{manualTuning(), window->findChild<QWidget*>(QStringLiteral("tuningAssistant"))};
    for (QWidget* control : controls) {
        // With zero margins the area scrolls just far enough to bring the control into the
        // viewport, and the next check requires it to overlap the viewport's rectangle.
        scroll->ensureWidgetVisible(control, 0, 0);
        const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(inViewport)) << qPrintable(control->objectName());
    }
}

TEST_F(CurrentLoopWindowTest, aLargerWindowGivesThePlotTheRoomAndKeepsTheRestBelowIt)
{
    open();
    const auto* sheet = window->findChild<QWidget*>(QStringLiteral("controlsSheet"));
    const QRect buttonBefore = manualTuning()->geometry();
    const QSize laidOut = sheet->minimumSize();
    // The window grows to 200 wider and 150 taller than the laid-out minimum. The plot takes all
    // of it (437+200 by 206+150), while the button moves right by half the extra width and down by
    // the full extra height.
    window->resize(laidOut + QSize(200, 150));
    // Waits until the layout has carried the new size through to the sheet before anything is
    // measured.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->size() == laidOut + QSize(200, 150); }));
    EXPECT_EQ(plot()->size(), QSize(637, 356));
    EXPECT_EQ(manualTuning()->geometry(), buttonBefore.translated(100, 150));
    const auto* assistant = window->findChild<QWidget*>(QStringLiteral("tuningAssistant"));
    EXPECT_EQ(assistant->width(), laidOut.width() + 200);
    // QRect's bottom is the last row inside it, so bottom()+1 equal to the sheet's height means
    // the assistant ends at the sheet's lower edge.
    EXPECT_EQ(assistant->geometry().bottom() + 1, sheet->height());

    // Its drawing follows: the frame's grid and field reach the new corner.
    const QImage drawing = plot()->drawing();
    // The drawing is held in device pixels, so its size scales with the device pixel ratio.
    EXPECT_EQ(drawing.size(), QSize(637, 356) * drawing.devicePixelRatio());
    // A pixel three in from the lower right must carry the field colour, showing the drawing
    // reaches the enlarged corner.
    EXPECT_EQ(QColor(drawing.pixel(drawing.width() - 3, drawing.height() - 3)), currentloop::colors::kField);
}

TEST_F(CurrentLoopWindowTest, boxesAreCaptionedAsTheRegisterMapCaptionsTheirRegisters)
{
    open();
    namespace reg = drivelink::reg;
    const std::array<quint16, 3> registers{reg::CurrentLoopProportionalGain, reg::CurrentLoopIntegralGain,
                                           reg::StepTestCurrent};
    for (int i = 0; i < 3; ++i) {
        // Each caption comes from the register map, so the labels follow the map rather than fixed
        // strings.
        const QString caption = reg::caption(registers[i]);
        EXPECT_FALSE(caption.isEmpty()) << i;
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1(%1)").arg(i))->text(), caption) << i;
    }
}

TEST_F(CurrentLoopWindowTest, loadShowsTheDrivesGains)
{
    rig.drive.setReg(drivelink::reg::CurrentLoopProportionalGain, 40000); // above 32767: read unsigned
    rig.drive.setReg(drivelink::reg::CurrentLoopIntegralGain, 0);
    open();
    // The Out Current after the gains, for the step tests to compare with.
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"R0x1", "R1x1", "R31x1"}));
    EXPECT_EQ(box(0)->text(), "40000");
    EXPECT_EQ(box(1)->text(), "0");
    // The whole load produces one Wait... and then one Ready....
    EXPECT_EQ(rig.status.history(), (QStringList{kWait, kReady}));
    EXPECT_TRUE(rig.session.linkIdle());
}

TEST_F(CurrentLoopWindowTest, silentDriveDuringLoadGivesOneBoxAndLeavesBothBoxesEmpty)
{
    rig.drive.faults().silent = true;
    open();
    // Kp's read is tried twelve times before the load gives up.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(12, "R0x1")) << "register 1 is not tried";
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(box(0)->text(), "");
    EXPECT_EQ(box(1)->text(), "");
    // After the failure the status stays at Wait....
    EXPECT_EQ(rig.status.statusText(), kWait);
    EXPECT_TRUE(rig.link.linkIdle());
    EXPECT_FALSE(dataSource()->isActive());
}

// One Enter row: the box index, the text typed, what the box then shows, and the requests
// expected.
struct EnterCase {
    int box;
    const char* typed;
    const char* shown;
    std::vector<std::string> sent;
};

class EnterInABox : public CurrentLoopWindowTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterInABox, limitsTheValueShowsItAndWritesTheGain)
{
    openAndForgetLoad();
    const EnterCase& c = GetParam();
    typeAndEnter(c.box, QString::fromUtf8(c.typed));
    // The shown text can differ from what is sent: the box keeps 0.6 while 1 is written.
    EXPECT_EQ(box(c.box)->text(), c.shown);
    EXPECT_EQ(wire(rig.drive), c.sent);
    EXPECT_EQ(rig.status.statusText(), kReady);
    EXPECT_TRUE(rig.link.linkIdle());
    EXPECT_EQ(communicationErrors(), 0);
}

// Kp rounds half to even and is then kept at 1 or more. Ki confirmed with Enter is also kept at 1
// or more. The test current is never written on Enter. The name lambda joins the box name and the
// typed text.
INSTANTIATE_TEST_SUITE_P(
    Table, EnterInABox,
    ::testing::Values(EnterCase{0, "", "1", {"W0=1"}},                // empty reads as 0
                      EnterCase{0, "65535", "65535", {"W0=65535"}},
                      EnterCase{0, "1500", "1500", {"W0=1500"}},
                      EnterCase{0, "0.4", "1", {"W0=1"}},              // 0.4 would go out as 0
                      EnterCase{0, "0.5", "1", {"W0=1"}},              // and so would 0.5 (to even)
                      EnterCase{0, "0.6", "0.6", {"W0=1"}},
                      EnterCase{1, "0", "1", {"W1=1"}},                // Ki confirmed with Enter: at least 1
                      EnterCase{1, "0.4", "1", {"W1=1"}},
                      EnterCase{1, "12.5", "12.5", {"W1=12"}},         // halves go to the even neighbour
                      EnterCase{1, "1.2.3", "1.2", {"W1=1"}},
                      EnterCase{2, "5", "5", {}},                       // test current: nothing sent
                      EnterCase{2, "0", "0", {}},
                      EnterCase{2, ".25", "0.25", {}}),
    [](const auto& info) { return caseName(kBoxNames[size_t(info.param.box)], info.param.typed); });

// A value above a box's range could harm the motor: it is refused, worded as
// axivane-cli step-test refuses it, the box shows what the drive holds, and
// nothing goes on the wire, whether Enter or Manual Tuning takes it.
struct RefusalCase {
    int box;
    const char* typed;
    // True sends the value through Manual Tuning, false through Enter in the box.
    bool byStepTest;
    const char* message;
    // What the box holds after the refusal: the value the load read from the drive, 1000, 200 or
    // 0.5.
    const char* shownAfter;
};

class RefusedAboveTheRange : public CurrentLoopWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedAboveTheRange, saysTheRangeShowsTheDrivesValueAndSendsNothing)
{
    openAndForgetLoad();
    const RefusalCase& c = GetParam();
    // Recorded so the test can show a refused value never moves the reference line.
    const float referenceLine = plot()->testCurrent();
    type(c.box, QString::fromLatin1(c.typed));
    if (c.byStepTest)
        click(manualTuning());
    else
        pressEnter(c.box);

    // Exactly one message box must appear, with the refusal wording, the Input Error title and the
    // critical icon.
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().at(0).text, QString::fromUtf8(c.message));
    EXPECT_EQ(rig.boxes.shown().at(0).title, QStringLiteral("Input Error"));
    EXPECT_EQ(rig.boxes.shown().at(0).icon, drivelink::BoxIcon::Critical);
    EXPECT_EQ(box(c.box)->text(), c.shownAfter);
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_EQ(rig.status.statusText(), kReady);
    EXPECT_TRUE(rig.link.linkIdle());
    EXPECT_FLOAT_EQ(plot()->testCurrent(), referenceLine) << "the reference line stays";
}

// Ki's minimum reads 1 for Enter but 0 for the step test. This matches Enter raising a Ki of 0 to
// 1 while the step test keeps 0. 65535.5 is refused rather than rounded down.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAboveTheRange,
    ::testing::Values(
        RefusalCase{0, "70000", false, "Kp needs a whole number from 1 to 65535, not \"70000\"", "1000"},
        RefusalCase{0, "65535.5", false, "Kp needs a whole number from 1 to 65535, not \"65535.5\"", "1000"},
        RefusalCase{1, "65536", false, "Ki needs a whole number from 1 to 65535, not \"65536\"", "200"},
        RefusalCase{2, "9", false, "Test Current (A) needs amperes from 0 to 5, not \"9\"", "0.5"},
        RefusalCase{0, "70000", true, "Kp needs a whole number from 1 to 65535, not \"70000\"", "1000"},
        RefusalCase{1, "99999", true, "Ki needs a whole number from 0 to 65535, not \"99999\"", "200"},
        RefusalCase{2, "9", true, "Test Current (A) needs amperes from 0 to 5, not \"9\"", "0.5"}),
    [](const auto& info) {
        return caseName(kBoxNames[size_t(info.param.box)], info.param.typed, info.param.byStepTest ? "StepTest" : "Enter");
    });

// A test current above the drive's Out Current drives the winding past what
// it is set to carry: Manual Tuning asks first, naming both values, and
// sends nothing unless the technician agrees. A current at the Out Current,
// or one agreed to before, is not asked about.
struct OutCurrentCase {
    const char* name;
    const char* testCurrent;
    std::optional<drivelink::BoxAnswer> answer;  // empty: not asked
    // The requests expected, empty when the step test is declined.
    std::vector<std::string> wire;
};

class AboveTheOutCurrent : public CurrentLoopWindowTest, public ::testing::WithParamInterface<OutCurrentCase> {};

TEST_P(AboveTheOutCurrent, asksBeforeTheStepTest)
{
    rig.drive.setReg(drivelink::reg::PeakCurrent, 2560);  // 2.50 A
    openAndForgetLoad();
    const OutCurrentCase& c = GetParam();
    // Enter in the current box writes nothing, so only the step test can reach the wire.
    typeAndEnter(2, QString::fromLatin1(c.testCurrent));
    // The answer is queued before the click, because the question is asked during the click.
    if (c.answer)
        rig.boxes.answerNext(*c.answer);
    click(manualTuning());

    EXPECT_EQ(wire(rig.drive), c.wire);
    if (!c.answer) {
        EXPECT_TRUE(rig.boxes.shown().isEmpty());
        return;
    }
    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_EQ(rig.boxes.shown().at(0).text,
              QStringLiteral("The test current %1 A is above the drive's Out Current 2.50 A. Run the step test at %1 A?")
                  .arg(QLatin1String(c.testCurrent)));
    // The question offers Yes and No, with No preselected.
    EXPECT_EQ(rig.boxes.shown().at(0).buttons, drivelink::BoxButtons::YesNo);
    EXPECT_EQ(rig.boxes.shown().at(0).defaultAnswer, drivelink::BoxAnswer::No);
    EXPECT_TRUE(rig.link.linkIdle());
}

// At 1024 per ampere, 4 A goes out as 4096 and 2.5 A as 2560, which equals the Out Current and so
// is not asked about. 2.51 A lies just above it and is asked about.
INSTANTIATE_TEST_SUITE_P(
    Table, AboveTheOutCurrent,
    ::testing::Values(
        OutCurrentCase{"refused", "4", drivelink::BoxAnswer::No, {}},
        OutCurrentCase{"agreed", "4", drivelink::BoxAnswer::Yes, kStepTestOnTheWire("1000", "200", "4096")},
        OutCurrentCase{"justAbove", "2.51", drivelink::BoxAnswer::No, {}},
        OutCurrentCase{"atTheOutCurrent", "2.5", std::nullopt, kStepTestOnTheWire("1000", "200", "2560")}),
    [](const auto& info) { return std::string(info.param.name); });

// When the load could not read the Out Current, the first step test reads it.
TEST_F(CurrentLoopWindowTest, anOutCurrentNotReadAtLoadIsReadBeforeTheStepTest)
{
    rig.drive.setReg(drivelink::reg::PeakCurrent, 2560);
    // The load's read of the Out Current is refused, so the value stays unknown until the step
    // test.
    rig.drive.faults().refuseRegister = drivelink::reg::PeakCurrent;
    openAndForgetLoad();
    // Setting -1 turns the refusal off, so the later read succeeds.
    rig.drive.faults().refuseRegister = -1;
    typeAndEnter(2, QStringLiteral("4"));
    rig.boxes.answerNext(drivelink::BoxAnswer::No);
    click(manualTuning());
    // Only the Out Current read goes out, because the answer No ends the test before any gain is
    // written.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"R31x1"});
    EXPECT_EQ(rig.boxes.shown().size(), 1);
}

// The step test asks each box just before its value is sent: a harmful value
// typed while the drive is waited for ends the test before it goes out.
TEST_F(CurrentLoopWindowTest, valueTypedAboveTheRangeDuringAStepTestEndsItBeforeItIsSent)
{
    openAndForgetLoad();
    // The callback fires in the pause between frames after the Kp write, so Ki changes before it
    // is checked for sending.
    rig.clock.duringWait(rig.link.interFrameDelayMs(), 1, [this] { box(1)->setText(QStringLiteral("99999")); });
    click(manualTuning());

    // The Kp write has already gone, and the Ki check ends the test before W1 is sent.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W0=1000"});
    EXPECT_EQ(rig.boxes.texts(), QStringList{"Ki needs a whole number from 0 to 65535, not \"99999\""});
    // The box is put back to the drive's 200.
    EXPECT_EQ(box(1)->text(), "200");
    EXPECT_EQ(communicationErrors(), 0);
    // Only the step test's lamp pair appears, marking its start and its end.
    EXPECT_EQ(rig.lamp.shown, (QStringList{"Lamp02.bmp", "lamp01.bmp"}));
    EXPECT_TRUE(rig.link.linkIdle());
}

// After a gain write that did not get through, the drive's gain is not known:
// a refusal reads it once more rather than show a value it may not hold.
TEST_F(CurrentLoopWindowTest, refusalAfterAFailedGainWriteReadsTheGainOnce)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    // This write fails after all its attempts, so the drive's Kp is no longer known.
    typeAndEnter(0, "3000");
    rig.drive.faults().silent = false;
    rig.clearRecords();
    rig.boxes.clear();

    // The refusal reads Kp once, and the box shows the drive's 1000 rather than the 3000 that
    // never arrived.
    typeAndEnter(0, "70000");
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"R0x1"});
    EXPECT_EQ(box(0)->text(), "1000");
}

TEST_F(CurrentLoopWindowTest, enterInTheTestCurrentBoxMovesTheReferenceLine)
{
    openAndForgetLoad();
    typeAndEnter(2, "2.5");
    EXPECT_FLOAT_EQ(plot()->testCurrent(), 2.5f);
}

TEST_F(CurrentLoopWindowTest, lettersAndMinusSignsChangeNothingButFlashTheStatus)
{
    openAndForgetLoad();
    const QStringList before{box(0)->text(), box(1)->text(), box(2)->text()};
    // Each box gets a letter and a minus sign as typed text, then a minus as a key click.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(box(i), "a-");
        QTest::keyClick(box(i), Qt::Key_Minus);
    }
    EXPECT_EQ((QStringList{box(0)->text(), box(1)->text(), box(2)->text()}), before);
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    // Each rejected key flashes Wait... then Ready..., so the history comes in pairs.
    ASSERT_EQ(rig.status.history().size() % 2, 0);
    for (int i = 0; i < rig.status.history().size(); i += 2) {
        EXPECT_EQ(rig.status.history()[i], kWait);
        EXPECT_EQ(rig.status.history()[i + 1], kReady);
    }
    EXPECT_TRUE(rig.link.linkIdle());
}

TEST_F(CurrentLoopWindowTest, failedGainWriteShowsOneBoxAndStopsTheTimer)
{
    openAndForgetLoad();
    click(manualTuning());
    ASSERT_TRUE(dataSource()->isActive());
    rig.drive.faults().silent = true;
    typeAndEnter(0, "900");
    // The click sends the step test's five requests, then come twelve attempts at the Kp write.
    EXPECT_EQ(wire(rig.drive).size(), 5u + 12u);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(rig.status.statusText(), kWait);
    EXPECT_TRUE(rig.link.linkIdle());
    // The failed write stops the redraw timer that the step test started.
    EXPECT_FALSE(dataSource()->isActive());
}

// --- the step test --------------------------------------------------------------

TEST_F(CurrentLoopWindowTest, stepTestSendsFiveExchangesWithTheStepWaitBeforeTheEcho)
{
    openAndForgetLoad();
    click(manualTuning());

    EXPECT_EQ(wire(rig.drive), kStepTestOnTheWire("1000", "200", "512"));
    // (8 bytes x 10 bits) / 38 kBd + 500 ms = 502 ms between the step command and its echo.
    EXPECT_EQ(rig.clock.waitsOf(502), 1);
    const auto& frames = rig.drive.frames();
    // Frame 4 follows the step command, frame 3, by at least the 502 ms wait.
    EXPECT_GE(frames[4].timeMs - frames[3].timeMs, 502);
    EXPECT_EQ(communicationErrors(), 0);
}

TEST_F(CurrentLoopWindowTest, stepTestPlotsTheSamplesInTheFullViewAndStartsTheRedraw)
{
    openAndForgetLoad();
    click(manualTuning());

    EXPECT_EQ(plot()->views().level, 0);
    EXPECT_EQ(plot()->views().current(), fullView(0.5f)); // +1.5 A down to -1.5 A
    EXPECT_TRUE(dataSource()->isActive());
    EXPECT_EQ(rig.lamp.shown, (QStringList{"Lamp02.bmp", "lamp01.bmp"}));
    EXPECT_EQ(rig.status.statusText(), kReady);
    EXPECT_TRUE(rig.link.linkIdle());
    EXPECT_TRUE(manualTuning()->isEnabled());

    // The simulated winding's current rises toward the 0.5 A step, and the
    // curve is drawn through the samples (sample 20 is still on the rise,
    // clear of the reference line).
    const auto& samples = rig.drive.stepSamples();
    // Samples 0, 20 and 199 rise in order, and the last one, divided by 1024 to give amperes, is
    // near 0.5 A.
    EXPECT_LT(samples.at(0), samples.at(20));
    EXPECT_LT(samples.at(20), samples.at(199));
    EXPECT_NEAR(samples.at(199) / 1024.0, 0.5, 0.05);
    plot()->redraw();
    // Maps sample 20's index and its current in amperes to a plot pixel, using the current view
    // and the plot's size.
    const QPointF at = currentloop::PlotMapping(plot()->views().current(), QSizeF(plot()->size()))
                           .toPixel(20.0f, float(samples.at(20) / 1024.0));
    bool curveThere = false;
    // Any of three vertically adjacent pixels may carry the curve colour.
    for (int dy = -1; dy <= 1; ++dy)
        curveThere |= plot()->drawing().pixelColor(int(at.x()), int(at.y()) + dy)
            == currentloop::colors::kCurve;
    EXPECT_TRUE(curveThere);
}

struct StepCase {
    const char* kp;
    const char* ki;
    const char* current;
    std::vector<std::string> sent;
    // The current whose full view the plot should show after the test.
    float fullViewCurrent;
};

class StepTestLimits : public CurrentLoopWindowTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTestLimits, boxesAreLimitedWrittenBackAndSent)
{
    openAndForgetLoad();
    const StepCase& c = GetParam();
    box(0)->setText(c.kp);
    box(1)->setText(c.ki);
    box(2)->setText(c.current);
    click(manualTuning());
    EXPECT_EQ(wire(rig.drive), c.sent);
    EXPECT_EQ(plot()->views().current(), fullView(c.fullViewCurrent));
}

// An empty Kp becomes 1. 5 A goes out as 5120, the top of its range. 2.1 A goes out as 2150, from
// 2.1 x 1024 = 2150.4.
INSTANTIATE_TEST_SUITE_P(
    Table, StepTestLimits,
    ::testing::Values(
        // Ki 0 stays 0 in the step test; a 0 A test gets a +-0.2 A view.
        StepCase{"", "0", "0", kStepTestOnTheWire("1", "0", "0"), 0.0f},
        StepCase{"65535", "65535", "5", kStepTestOnTheWire("65535", "65535", "5120"), 5.0f},
        StepCase{"1000", "200", "0.5", kStepTestOnTheWire("1000", "200", "512"), 0.5f},
        StepCase{"800", "150", "2.1", kStepTestOnTheWire("800", "150", "2150"), 2.1f}),
    [](const auto& info) { return caseName("Kp", info.param.kp, "Ki", info.param.ki, "Amps", info.param.current); });

TEST_F(CurrentLoopWindowTest, stepTestWritesTheLimitedValuesBackIntoTheBoxes)
{
    openAndForgetLoad();
    box(0)->setText("0.4");
    box(1)->setText("abc");
    box(2)->setText(".50");
    click(manualTuning());
    // 0.4 gives Kp 1, "abc" gives Ki 0, and ".50" is rewritten as 0.5.
    EXPECT_EQ(box(0)->text(), "1");
    EXPECT_EQ(box(1)->text(), "0");
    EXPECT_EQ(box(2)->text(), "0.5");
}

TEST_F(CurrentLoopWindowTest, failedSampleReadLeavesThePreviousCurveFrozen)
{
    openAndForgetLoad();
    click(manualTuning());
    plot()->redraw(); // the first redraw still has the box's 1-pixel pen
    plot()->redraw();
    const QImage before = plot()->drawing();
    // The first run's records are cleared so only the second run is compared.
    rig.clearRecords();
    rig.lamp.shown.clear();

    // The drive falls silent while the step runs: the sample read fails.
    rig.clock.duringWait(502, 1, [this] { rig.drive.faults().silent = true; });
    box(0)->setText("3000");
    click(manualTuning());

    EXPECT_EQ(wire(rig.drive).back(), "R5x200");
    // The step test makes four requests, then twelve attempts at the 200-sample read.
    EXPECT_EQ(wire(rig.drive).size(), 4u + 12u);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_FALSE(dataSource()->isActive());
    EXPECT_TRUE(rig.link.linkIdle());
    EXPECT_EQ(rig.lamp.shown, (QStringList{"Lamp02.bmp", "lamp01.bmp"}));
    // Identical pixels show the failed run drew nothing over the earlier curve.
    EXPECT_EQ(plot()->drawing(), before);
    plot()->redraw();
    EXPECT_EQ(plot()->drawing(), before) << "the samples and views of the last good test are kept";
}

TEST_F(CurrentLoopWindowTest, failedGainWriteSkipsTheRestOfTheStepTest)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    click(manualTuning());
    // Twelve attempts at the Kp write, and nothing after them.
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(12, "W0=1000"));
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(rig.lamp.shown, (QStringList{"Lamp02.bmp", "lamp01.bmp"}));
    EXPECT_TRUE(rig.link.linkIdle());
}

// --- no second command while one runs -----------------------------------------

TEST_F(CurrentLoopWindowTest, inputDuringAStepTestStartsNothingOnTheWire)
{
    openAndForgetLoad();
    const int statusBefore = int(rig.status.history().size());
    // Inside the step wait, each other input is tried: a second step test, auto-configuration and
    // two Enters.
    rig.clock.duringWait(502, 1, [this] {
        click(manualTuning());
        click(autoConfiguration());
        typeAndEnter(0, "5");
        typeAndEnter(2, "3");
    });
    // Matching exactly one step test's requests shows that none of the inputs inside the wait sent
    // anything.
    click(manualTuning());

    EXPECT_EQ(wire(rig.drive), kStepTestOnTheWire("1000", "200", "512"));
    EXPECT_EQ(rig.status.history().size(), statusBefore + 1) << "only the step test's own Ready...";
    EXPECT_EQ(plot()->views().current(), fullView(0.5f)) << "the ignored Enter left TestCurrent alone";
    EXPECT_EQ(box(0)->text(), "5") << "what was typed stays for a later Enter";
}

TEST_F(CurrentLoopWindowTest, plotMouseIsIgnoredWhileAStepTestRuns)
{
    openAndForgetLoad();
    click(manualTuning());
    auto* picture = plot();
    // A left drag from (50,20) to (300,150) zooms in one level before the test starts.
    mouse(picture, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton);
    mouse(picture, QEvent::MouseMove, {300, 150}, Qt::NoButton, Qt::LeftButton);
    mouse(picture, QEvent::MouseButtonRelease, {300, 150}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(picture->views().level, 1);

    int levelDuringTest = -1;
    bool draggingDuringTest = false;
    // During the step wait a right press and a buttonless move are tried, and the zoom level and
    // drag state are recorded.
    rig.clock.duringWait(502, 1, [&] {
        mouse(picture, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
        mouse(picture, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
        levelDuringTest = picture->views().level;
        draggingDuringTest = picture->dragging();
    });
    click(manualTuning());
    EXPECT_EQ(levelDuringTest, 1);
    EXPECT_TRUE(draggingDuringTest) << "the move with no button was ignored too";
}

// --- closing -------------------------------------------------------------------

TEST_F(CurrentLoopWindowTest, closingWritesZeroToTheStepCommandAndClearsTheFlags)
{
    openAndForgetLoad();
    window->close();
    // Closing writes zero to register 2, the step command.
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W2=0"}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CurrentLoopWindowTest, closingWithTheDriveGoneShowsTheBoxAndStillCloses)
{
    openAndForgetLoad();
    click(manualTuning());
    rig.clearRecords();
    // The line drops before the close, so the W2=0 write fails.
    rig.drive.faults().dropLine = true;
    window->close();
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_FALSE(window->isVisible());
    // Closing also stops the redraw timer that the step test started.
    EXPECT_FALSE(dataSource()->isActive());
    EXPECT_TRUE(rig.link.linkIdle());
}

TEST_F(CurrentLoopWindowTest, escapeInABoxClosesLikeTheCloseBox)
{
    openAndForgetLoad();
    QTest::keyClick(box(0), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W2=0"});
}

TEST_F(CurrentLoopWindowTest, escapeDuringAStepTestClosesOnceItHasEnded)
{
    openAndForgetLoad();
    // Escape arrives in the middle of the step; the close waits for the test to end, then sends
    // W2=0.
    rig.clock.duringWait(502, 1, [&] { QTest::keyClick(window.get(), Qt::Key_Escape); });
    click(manualTuning());
    settle();
    auto expected = kStepTestOnTheWire("1000", "200", "512");
    expected.push_back("W2=0");
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CurrentLoopWindowTest, enterOutsideTheBoxesClicksNoButton)
{
    openAndForgetLoad();
    for (QPushButton* button : {manualTuning(), autoConfiguration()}) {
        // Neither button is a default button, so Enter outside the boxes has nothing to click.
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    }
    QTest::keyClick(plot(), Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_Enter);
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

TEST_F(CurrentLoopWindowTest, closeDuringAStepTestWaitsForItToEnd)
{
    openAndForgetLoad();
    bool visibleAfterCloseRequest = false;
    rig.clock.duringWait(502, 1, [&] {
        window->close();
        // This is read inside the wait, before the close has taken effect.
        visibleAfterCloseRequest = window->isVisible();
    });
    click(manualTuning());
    EXPECT_TRUE(visibleAfterCloseRequest);

    settle();
    auto expected = kStepTestOnTheWire("1000", "200", "512");
    expected.push_back("W2=0");
    EXPECT_EQ(wire(rig.drive), expected);
    EXPECT_FALSE(window->isVisible());
}

// No box puts a value on the wire outside its register's range once rounded,
// whether Enter or the step test sends it.
struct RangeCase {
    const char* name;
    int box;
    const char* typed;
    bool byStepTest;
};

class RegisterRange : public CurrentLoopWindowTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RegisterRange, everyWriteLiesInsideItsRegistersRange)
{
    openAndForgetLoad();
    const RangeCase& c = GetParam();
    box(c.box)->setText(QString::fromLatin1(c.typed));
    if (c.byStepTest)
        click(manualTuning());
    else
        pressEnter(c.box);
    EXPECT_EQ(communicationErrors(), 0);
    // Checks every recorded write against the range of its register.
    testing_support::expectWritesInsideTheDrivesRanges(rig.drive);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RegisterRange,
    ::testing::Values(RangeCase{"KpEnter0_4", 0, "0.4", false}, RangeCase{"KpEnter0_5", 0, "0.5", false},
                      RangeCase{"KpEnter65535_5", 0, "65535.5", false},
                      RangeCase{"KpStepTest0_4", 0, "0.4", true}, RangeCase{"KpStepTest0_49", 0, "0.49", true},
                      RangeCase{"KiEnter0_4", 1, "0.4", false}, RangeCase{"KiEnter65535_49", 1, "65535.49", false},
                      RangeCase{"KiStepTest0_4", 1, "0.4", true},
                      RangeCase{"TestCurrent4_9999", 2, "4.9999", true},
                      RangeCase{"TestCurrent5_0004", 2, "5.0004", true},
                      RangeCase{"TestCurrent0_0001", 2, "0.0001", true}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });
