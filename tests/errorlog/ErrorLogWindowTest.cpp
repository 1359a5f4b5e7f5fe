/*
 * Tests ErrorLogWindow against the simulated drive of DriveRig. Covered are the opening read of
 * the ten error records (shown on the wire as "R16x10"), the LED colours and the blink passes.
 * Close requests, Clear All Errors, Read Again and Save Error Log are tested too. The fixture
 * opens the window as the Error Log command does, and helpers find its controls by object name.
 * rig.clock records every wait and can run a callback inside one, so a test can act in the middle
 * of a pass or an exchange. rig.clearRecords() forgets earlier traffic and waits, so later
 * expectations count only what follows.
 */
#include "errorlog/ErrorLogWindow.h"
#include "support/CaseName.h"
#include "errorlog/LedWidget.h"
#include "drive/Registers.h"
#include "support/DriveFixture.h"
#include "support/Fakes.h"
#include "support/PlatformInput.h"
#include "support/WireLog.h"
#include "ui/FormKit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

using testing_support::caseName;

namespace {

using errorlog::ErrorLogWindow;
using errorlog::LedWidget;
using testing_support::wire;
using Wire = std::vector<std::string>;
namespace reg = drivelink::reg;

// LED fills are compared to exactly these two colours; any other fill counts as unlit, or fails
// redLeds().
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
// The four bits of a record that have a lamp row, top to bottom; the other twelve bits of the
// 16-bit record have no LED.
constexpr std::array<int, 4> kRowBits{0, 1, 3, 4};

// Five equal entries such as times(5, "R16x10") are the shape that repeated attempts leave on the
// wire.
Wire times(int n, const std::string& request) { return Wire(std::size_t(n), request); }

const QString kClearQuestion =
    QStringLiteral("Clear all ten error records in the drive? They cannot be read again afterwards.");

// The window on the simulated drive, loaded and shown as the main window's
// Error Log command shows it.
class ErrorLogTest : public ::testing::Test {
protected:
    // rig is declared before ctx, so by member order it is built first and ctx can be taken from
    // it.
    testing_support::DriveRig rig;
    ui::ToolContext ctx = rig.context();
    // Save Error Log…'s answer is files.path (empty: cancelled).
    testing_support::ScriptedFileDialogs files;
    // Held by pointer so that open() can build a fresh window again, as the baud loop below does;
    // the assignment destroys the previous one.
    std::unique_ptr<ErrorLogWindow> window;

    void open()
    {
        window = std::make_unique<ErrorLogWindow>(ctx, files);
        // load() reads the records before show(), so the first colours are already set when the
        // window appears.
        window->load();
        window->show();
    }
    // Opened, with the first blink pass over and the opening's traffic forgotten.
    void openAndSettle()
    {
        open();
        // One pass ends the window's first pass; until then close requests are refused.
        // clearRecords() then drops the read and waits of opening.
        window->blinkPass();
        rig.clearRecords();
    }

    LedWidget* led(int record, int bit) const
    {
        // The object names number the LEDs 16 * record + bit, so record 9's Stall LED (bit 4) is
        // Shape1(148).
        return window->findChild<LedWidget*>(QStringLiteral("Shape1(%1)").arg(16 * record + bit));
    }
    QTimer* timer() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
    QPushButton* clearButton() const { return window->findChild<QPushButton*>(QStringLiteral("Command1(1)")); }
    QPushButton* saveButton() const { return window->findChild<QPushButton*>(QStringLiteral("SaveErrorLog")); }
    QPushButton* readAgainButton() const { return window->findChild<QPushButton*>(QStringLiteral("ReadAgain")); }
    QString withoutLampLine() const { return window->findChild<QLabel*>(QStringLiteral("ErrorsWithoutLamp"))->text(); }
    QString readStateLine() const { return window->findChild<QLabel*>(QStringLiteral("ReadState"))->text(); }
    int unlitLeds() const
    {
        int unlit = 0;
        // Ten records times four rows gives 40 LEDs; after a failed read the tests expect all 40
        // to be unlit.
        for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
            for (int bit : kRowBits)
                unlit += led(k, bit)->fillColor() == ErrorLogWindow::kUnlit ? 1 : 0;
        return unlit;
    }
    bool windowOpen() const { return window->isVisible(); }

    // The red LEDs as "record:bit"; every other LED must be green.
    Wire redLeds() const
    {
        Wire red;
        for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
            for (int bit : kRowBits) {
                const QColor fill = led(k, bit)->fillColor();
                // While it collects the red LEDs, this also fails the test for any LED that is
                // neither red nor green.
                EXPECT_TRUE(fill == kRed || fill == kGreen) << k << ":" << bit;
                if (fill == kRed)
                    red.push_back(std::to_string(k) + ":" + std::to_string(bit));
            }
        return red;
    }
    // The row bit of the LED of record 0 that is hidden, or -1.
    int hiddenLedOfRecordZero() const
    {
        // Bits are checked in row order, so if several LEDs are hidden the topmost one is
        // returned.
        for (int bit : kRowBits)
            if (led(0, bit)->isHidden())
                return bit;
        return -1;
    }
    // Counts only the boxes that carry the link's communication error text, so unrelated boxes are
    // not counted.
    int communicationErrorBoxes() const { return rig.boxes.count(drivelink::boxes::kCommunicationErrorText); }
};

TEST_F(ErrorLogTest, allRecordsZeroShowFortyGreenLedsAndCloseAfterTheFirstPass)
{
    // All records are zero, as the simulated drive starts.
    open();

    EXPECT_EQ(wire(rig.drive), Wire{"R16x10"});
    EXPECT_EQ(window->findChildren<LedWidget*>().size(), 40);
    EXPECT_TRUE(redLeds().empty());
    EXPECT_TRUE(timer()->isActive());
    // The timer ticks every 200 ms; each tick calls blinkPass.
    EXPECT_EQ(timer()->interval(), 200);
    EXPECT_EQ(rig.clock.waitsOf(120), 2) << "before the reply and after reading it, none after a good read";

    rig.clearRecords();
    window->blinkPass();
    // With no red LED a pass hides nothing and makes no 200 ms wait.
    EXPECT_TRUE(rig.clock.waits().isEmpty()) << "nothing to blink, no time taken";

    window->close();
    EXPECT_FALSE(windowOpen());
    EXPECT_FALSE(timer()->isActive());
    // wire() was cleared just before the pass, so it holds only what the pass and the close sent.
    EXPECT_TRUE(wire(rig.drive).empty()) << "closing writes nothing";
}

struct RecordCase {
    quint16 value;
    std::vector<int> redBits;
};

class RecordBits : public ErrorLogTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordBits, onlyBitsZeroOneThreeAndFourOfTheLowByteLightTheirRows)
{
    // Every record gets the same value, so each column must show the same pattern.
    for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
        rig.drive.setErrorRecord(k, GetParam().value);
    open();

    for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
        for (int bit : kRowBits) {
            const bool red = std::find(GetParam().redBits.begin(), GetParam().redBits.end(), bit)
                != GetParam().redBits.end();
            EXPECT_EQ(led(k, bit)->fillColor(), red ? kRed : kGreen) << "record " << k << " bit " << bit;
        }
}

// Each value must light exactly the listed rows. For example, 0x011A has bits 1, 3, 4 and 8 set;
// bit 8 is in the high byte, so only rows 1, 3 and 4 are red. 0x04, 0x20, 0x40 and 0x80 are bits
// without a row, and 0xFF00 lies wholly in the high byte. Each case is named after its value in
// hex.
INSTANTIATE_TEST_SUITE_P(ErrorLog, RecordBits,
                         ::testing::Values(RecordCase{0x01, {0}}, RecordCase{0x02, {1}}, RecordCase{0x08, {3}},
                                           RecordCase{0x10, {4}}, RecordCase{0x04, {}}, RecordCase{0x20, {}},
                                           RecordCase{0x40, {}}, RecordCase{0x80, {}}, RecordCase{0xE4, {}},
                                           RecordCase{0xFF00, {}}, RecordCase{0x011A, {1, 3, 4}},
                                           RecordCase{0xFFFF, {0, 1, 3, 4}}),
    [](const auto& info) { return caseName(QString::number(info.param.value, 16).toStdString()); });

TEST_F(ErrorLogTest, eachColumnShowsItsOwnRecord)
{
    // Record k gets only bit kRowBits[k % 4]; for example, record 6 gets 1 << 3. This gives the
    // diagonal pattern that repeats every four records.
    for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
        rig.drive.setErrorRecord(k, quint16(1 << kRowBits[std::size_t(k % 4)]));
    open();

    EXPECT_EQ(redLeds(), (Wire{"0:0", "1:1", "2:3", "3:4", "4:0", "5:1", "6:3", "7:4", "8:0", "9:1"}));
}

TEST_F(ErrorLogTest, overCurrentOfRecordZeroBlinksWhileRecordFiveStaysSteadilyRed)
{
    rig.drive.setErrorRecord(0, 0x01);
    // 0x18 sets bits 3 and 4, two steadily red LEDs in record 5.
    rig.drive.setErrorRecord(5, 0x18);
    open();
    ASSERT_EQ(redLeds(), (Wire{"0:0", "5:3", "5:4"}));
    rig.clearRecords();

    // -2 differs from every value the helper returns, so if it survives, the callback never ran.
    int hiddenDuringWait = -2;
    bool recordFiveShown = false;
    // Runs while the pass waits 200 ms, that is, while an LED is dark.
    rig.clock.duringWait(200, 1, [&] {
        hiddenDuringWait = hiddenLedOfRecordZero();
        recordFiveShown = !led(5, 3)->isHidden() && !led(5, 4)->isHidden();
    });
    window->blinkPass();

    EXPECT_EQ(hiddenDuringWait, 0);
    EXPECT_TRUE(recordFiveShown);
    // Only one wait: record 0 has one red LED, and record 5's red LEDs are not blinked.
    EXPECT_EQ(rig.clock.waits(), QList<int>{200});
    EXPECT_EQ(hiddenLedOfRecordZero(), -1) << "shown again after its wait";
    EXPECT_FALSE(window->blinkActive());
    EXPECT_TRUE(wire(rig.drive).empty()) << "the timer never polls the drive";
}

TEST_F(ErrorLogTest, aPassBlinksTheRedLedsOfRecordZeroTopRowFirst)
{
    // 0x1B sets bits 0, 1, 3 and 4, so all four rows of record 0 are red and the pass hides each
    // of them once.
    rig.drive.setErrorRecord(0, 0x1B);
    open();
    rig.clearRecords();

    std::vector<int> hidden;
    // Notes which LED is hidden at each 200 ms wait, giving the blinking order.
    rig.clock.onWait([&](int ms) {
        if (ms == 200)
            hidden.push_back(hiddenLedOfRecordZero());
        return true;
    });
    window->blinkPass();

    EXPECT_EQ(hidden, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(hiddenLedOfRecordZero(), -1);
}

TEST_F(ErrorLogTest, aTickDuringAPassStartsNoSecondPassAndTheWindowStaysOpen)
{
    rig.drive.setErrorRecord(0, 0x1B);
    open();
    rig.clearRecords();

    // A tick that arrives during the pass calls blinkPass again, inside the first call.
    rig.clock.duringWait(200, 1, [&] { window->blinkPass(); });
    window->blinkPass();

    // Four waits for four red LEDs; a nested pass that ran would have added more.
    EXPECT_EQ(rig.clock.waitsOf(200), 4);
    EXPECT_TRUE(windowOpen()) << "a nested pass would have cleared blinkActive and closed the window";
    EXPECT_TRUE(timer()->isActive());
}

TEST_F(ErrorLogTest, closingWhileAnLedIsHiddenShowsItAgainThenCloses)
{
    // 0x03 sets bits 0 and 1, giving two red LEDs in record 0.
    rig.drive.setErrorRecord(0, 0x03);
    open();
    window->blinkPass();
    rig.clearRecords();

    bool openAfterRequest = false;
    rig.clock.duringWait(200, 1, [&] {
        ASSERT_EQ(hiddenLedOfRecordZero(), 0);
        window->close();
        // The request is noted while the pass still holds the hidden LED.
        openAfterRequest = windowOpen();
    });
    window->blinkPass();

    EXPECT_TRUE(openAfterRequest) << "the pass closes the window at the end of its LED";
    EXPECT_FALSE(windowOpen());
    EXPECT_EQ(rig.clock.waitsOf(200), 1) << "the Over Voltage LED is not blinked any more";
    EXPECT_FALSE(led(0, 0)->isHidden());
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(ErrorLogTest, closeRequestBeforeTheFirstPassEndsIsRefusedAndForgotten)
{
    open();

    // Before the first pass ends, Escape is a close request that is refused.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(windowOpen());
    window->blinkPass();
    EXPECT_TRUE(windowOpen()) << "the refused request is forgotten, not carried out by the pass";

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(windowOpen());
}

TEST_F(ErrorLogTest, theWindowNeverClosesUnderTheOpeningRead)
{
    window = std::make_unique<ErrorLogWindow>(ctx, files);
    // Two close requests arrive during the opening read's 120 ms wait.
    rig.clock.duringWait(120, 1, [&] {
        window->close();
        window->close();
    });
    window->load();

    // Both requests are dropped: the read completes and the window goes on to blinking.
    EXPECT_EQ(window->state(), ErrorLogWindow::State::Waiting);
    EXPECT_TRUE(timer()->isActive());
}

TEST_F(ErrorLogTest, enterClearsTheRecordsInTheDriveAndShowsThemAgain)
{
    rig.drive.setErrorRecord(0, 0x01);
    rig.drive.setErrorRecord(5, 0x18);
    // Closes the window only later, after the records were read.
    openAndSettle();

    QTest::keyClick(window.get(), Qt::Key_Return);

    // The clear writes 1 to register 16, then reads the ten records again to repaint.
    EXPECT_EQ(wire(rig.drive), (Wire{"W16=1", "R16x10"}));
    EXPECT_EQ(rig.drive.errorRecord(5), 0);
    EXPECT_TRUE(redLeds().empty());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(window->state(), ErrorLogWindow::State::Waiting);
}

TEST_F(ErrorLogTest, clearWaitsForTheEchoByBaudRateThenAFixed120Ms)
{
    struct Case {
        int kiloBaud;
        int echoWaitMs; // 8 bytes * 25 / kBd + 5
    };
    // echoWaitMs is 8 * 25 / kiloBaud + 5 in integer arithmetic. For 38 that is 200 / 38 = 5, plus
    // 5, giving 10; for 9 it is 22 + 5 = 27; for 115 it is 1 + 5 = 6.
    for (const Case& c : {Case{38, 10}, Case{19, 15}, Case{9, 27}, Case{115, 6}}) {
        SCOPED_TRACE(c.kiloBaud);
        rig.link.setKiloBaud(c.kiloBaud);
        // Each round builds a new window at the new speed and forgets the previous round's waits.
        openAndSettle();
        clearButton()->click();
        // Eight 1 ms waits come first, then the wait for the echo, then the fixed 120 ms wait.
        const QList<int> requestThenReply{1, 1, 1, 1, 1, 1, 1, 1, c.echoWaitMs, 120};
        EXPECT_EQ(rig.clock.waits().mid(0, requestThenReply.size()), requestThenReply);
    }
}

TEST_F(ErrorLogTest, aClearMovesTheWindowBackToItsOpeningPlace)
{
    openAndSettle();
    // The opening place is given in twips and converted for this window's screen, so the test
    // holds at any pixel density.
    const QPoint openingPlace = ui::twipsToPixels(QPoint(3000, 2000), window.get());
    ASSERT_EQ(window->pos(), openingPlace);

    // The window is moved off its place, so the clear has to move it back.
    window->move(openingPlace + QPoint(150, 90));
    clearButton()->click();

    EXPECT_EQ(window->pos(), openingPlace);
}

TEST_F(ErrorLogTest, silentDriveAtOpeningGivesFiveAttemptsOneBoxAndNeedsTwoCloseRequests)
{
    // A silent drive answers nothing, so every attempt of the opening read fails.
    rig.drive.faults().silent = true;
    open();

    EXPECT_EQ(wire(rig.drive), times(5, "R16x10"));
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_EQ(rig.boxes.shown().size(), 1);
    // A record that could not be read must not look like "no error".
    EXPECT_EQ(unlitLeds(), 40) << "no lamp says \"no error\" for a record that was not read";
    EXPECT_EQ(readStateLine(), "The error records could not be read: the lamps show nothing.");
    EXPECT_FALSE(saveButton()->isEnabled()) << "nothing read, nothing to save";
    EXPECT_FALSE(timer()->isActive());

    // The first close is refused, as during the first pass, since no pass ever ran.
    window->close();
    EXPECT_TRUE(windowOpen());
    window->close();
    EXPECT_FALSE(windowOpen());
}

// No record is erased that nobody has seen: after a failed read Clear All
// Errors is off (Enter too) until Read Again has read the records.
TEST_F(ErrorLogTest, afterAFailedReadClearIsOffUntilReadAgainReadsTheRecords)
{
    rig.drive.setErrorRecord(0, 0x01);
    // -1, as set further down, stops the spoiling.
    rig.drive.faults().corruptReadsOf = reg::ErrorRecords;   // every read of the records comes back spoilt
    open();
    // The window is moved so the test can later check that Read Again does not move it back.
    const QPoint placed = window->pos() + QPoint(40, 30);
    window->move(placed);

    EXPECT_FALSE(clearButton()->isEnabled());
    // Enter and a direct call both have to be refused while the records are unread.
    QTest::keyClick(window.get(), Qt::Key_Return);
    window->clearAllErrors();
    EXPECT_EQ(wire(rig.drive), times(5, "R16x10")) << "nothing cleared";

    rig.clearRecords();
    // The read is still spoilt, so five attempts again and the clear stays off.
    readAgainButton()->click();   // still spoilt: still off
    EXPECT_EQ(wire(rig.drive), times(5, "R16x10"));
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_EQ(unlitLeds(), 40);

    rig.drive.faults().corruptReadsOf = -1;
    rig.clearRecords();
    readAgainButton()->click();
    // One good read is enough to turn Clear All Errors back on.
    EXPECT_EQ(wire(rig.drive), Wire{"R16x10"});
    EXPECT_TRUE(clearButton()->isEnabled());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(led(0, 0)->fillColor(), kRed);
    EXPECT_EQ(window->pos(), placed) << "Read Again leaves the window where it stands";
}

TEST_F(ErrorLogTest, aFailedClearStopsTheBlinkingAndKeepsTheColours)
{
    rig.drive.setErrorRecord(0, 0x01);
    rig.drive.setErrorRecord(5, 0x18);
    openAndSettle();
    // The drive goes silent only after the records were read well, so only the clear fails.
    rig.drive.faults().silent = true;

    clearButton()->click();

    // Five attempts at the write, then one box.
    EXPECT_EQ(wire(rig.drive), times(5, "W16=1"));
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_FALSE(timer()->isActive());
    // The colours still show the records as read before the failed clear.
    EXPECT_EQ(redLeds(), (Wire{"0:0", "5:3", "5:4"}));
    // The state line names the time of that earlier read.
    const QString readAt = window->readAt().toString("HH:mm:ss");
    EXPECT_EQ(readStateLine(), "Clear All Errors failed. The lamps show the records as read at " + readAt
                                   + "; the drive may hold others now.");

    rig.clock.clearWaits();
    window->blinkPass(); // a tick already queued when the timer stopped
    // Once the clear has failed, a late tick starts no blinking.
    EXPECT_EQ(rig.clock.waitsOf(200), 0);

    window->close();
    EXPECT_FALSE(windowOpen());
}

TEST_F(ErrorLogTest, aCloseRequestDuringAClearClosesTheWindowOnceTheClearIsDone)
{
    rig.drive.setErrorRecord(0, 0x01);
    openAndSettle();

    bool openAfterRequest = false;
    // Close during the clear's 120 ms wait; the window must stay until the exchange is done.
    rig.clock.duringWait(120, 1, [&] {
        window->close();
        openAfterRequest = windowOpen();
    });
    clearButton()->click();

    EXPECT_TRUE(openAfterRequest) << "never closes under a running exchange";
    EXPECT_FALSE(windowOpen());
    // Since the window is closing, the clear is not followed by the reread.
    EXPECT_EQ(wire(rig.drive), Wire{"W16=1"}) << "the records are not read for a window that goes";
    EXPECT_EQ(rig.drive.errorRecord(0), 0);
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(ErrorLogTest, aCloseRequestDuringAFailingClearClosesAfterItsBox)
{
    openAndSettle();
    rig.drive.faults().silent = true;

    bool openWhileBoxShown = false;
    // Records whether the window was still open while the communication error box was up.
    rig.boxes.whileShown = [&](const drivelink::MessageBoxRequest&) { openWhileBoxShown = windowOpen(); };
    // This close request has to wait until the failing clear and its box are over.
    rig.clock.duringWait(120, 1, [&] { window->close(); });
    clearButton()->click();

    EXPECT_EQ(wire(rig.drive), times(5, "W16=1"));
    EXPECT_EQ(communicationErrorBoxes(), 1);
    EXPECT_TRUE(openWhileBoxShown);
    EXPECT_FALSE(windowOpen());
}

TEST_F(ErrorLogTest, clearPressedDuringAPassRunsWhenThePassEnds)
{
    rig.drive.setErrorRecord(0, 0x01);
    openAndSettle();

    Wire wireDuringPass{"not looked at"};
    // Clear is pressed while an LED is dark; the clear must wait until the pass restores it.
    rig.clock.duringWait(200, 1, [&] {
        clearButton()->click();
        wireDuringPass = wire(rig.drive);
    });
    window->blinkPass();

    EXPECT_TRUE(wireDuringPass.empty());
    EXPECT_EQ(wire(rig.drive), (Wire{"W16=1", "R16x10"}));
    EXPECT_TRUE(redLeds().empty());
    EXPECT_TRUE(windowOpen());
}

TEST_F(ErrorLogTest, theOpeningReadWaitsForACommandThatHoldsTheLink)
{
    // Another command holds the link, so the window's opening read cannot start yet.
    auto other = rig.link.tryBeginCommand();
    ASSERT_TRUE(other);
    open();
    EXPECT_TRUE(wire(rig.drive).empty());

    // Releasing the command and running the event loop lets the queued read go out.
    other.reset();
    QCoreApplication::processEvents();

    EXPECT_EQ(wire(rig.drive), Wire{"R16x10"});
    EXPECT_TRUE(timer()->isActive());
}

TEST_F(ErrorLogTest, theEntryPointShowsTheWindowModallyAtItsPlaceUntilItCloses)
{
    // 0x02 sets bit 1, giving a red Over Voltage LED in record 2.
    rig.drive.setErrorRecord(2, 0x02);
    QPoint shownAt;
    QColor recordTwoOverVoltage;
    // The window's reads run before it is shown; act once it is up.
    QTimer whenShown;
    // Interval zero: the timer keeps firing until the window is the active modal widget.
    whenShown.setInterval(0);
    QObject::connect(&whenShown, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<ErrorLogWindow*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        whenShown.stop();
        shownAt = shown->pos();
        recordTwoOverVoltage = shown->led(2, 1)->fillColor();
        shown->blinkPass();
        shown->close();
    });
    whenShown.start();
    // Returns only after the window closes; the timer's handler closes it after one pass.
    errorlog::openErrorLogWindow(ctx, files, nullptr);

    // With no parent the place is converted on the default screen, as the entry point places it.
    EXPECT_EQ(shownAt, ui::twipsToPixels(QPoint(3000, 2000), nullptr));
    EXPECT_EQ(recordTwoOverVoltage, kRed);
}

TEST_F(ErrorLogTest, controlsCarryTheirNamesCaptionsAndAccessibleNames)
{
    open();
    // Row labels exist only for the four lamp bits; Label2(0) to Label2(9) head the record
    // columns, and Label2(10) is the counter's caption.
    const std::vector<std::pair<QString, QString>> labels{
        {"Label1(0)", "Over Current"}, {"Label1(1)", "Over Voltage"}, {"Label1(3)", "Phase Error"},
        {"Label1(4)", "Stall"},        {"Label2(10)", "Error Counter"}, {"Label2(0)", "0"},
        {"Label2(9)", "9"},
    };
    for (const auto& [name, text] : labels) {
        auto* label = window->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name.toStdString();
        EXPECT_EQ(label->text(), text);
    }
    EXPECT_EQ(window->objectName(), "Form4");
    EXPECT_EQ(window->windowTitle(), "Error Log");
    EXPECT_EQ(clearButton()->text(), "Clear All Errors");
    EXPECT_EQ(clearButton()->accessibleName(), "Clear All Errors");
    // Default button, so Return presses Clear All Errors.
    EXPECT_TRUE(clearButton()->isDefault());
    EXPECT_EQ(led(9, 4)->accessibleName(), "Stall 9");
}

} // namespace

// --- beside the lamps: errors without a lamp, the read's state, the question, the file

struct WithoutLampCase {
    const char* name;
    std::vector<std::pair<int, quint16>> records;
    QString line;
    int column;
    QString columnTip;
    // A mark shows only when every error in the column lacks a lamp; one lamped error in the
    // column hides it.
    bool marked;   // the column holds only errors without a lamp
};

class ErrorsWithoutLamp : public ErrorLogTest, public ::testing::WithParamInterface<WithoutLampCase> {};

TEST_P(ErrorsWithoutLamp, areNamedInTheLineAndInTheirColumnsTip)
{
    for (const auto& [k, value] : GetParam().records)
        rig.drive.setErrorRecord(k, value);
    open();

    EXPECT_EQ(withoutLampLine(), GetParam().line);
    const int k = GetParam().column;
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label2(%1)").arg(k))->toolTip(), GetParam().columnTip);
    for (int bit : kRowBits)
        EXPECT_EQ(led(k, bit)->toolTip(), GetParam().columnTip);
    auto* mark = window->findChild<QLabel*>(QStringLiteral("LamplessMark(%1)").arg(k));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->isVisible(), GetParam().marked);
    EXPECT_EQ(mark->accessibleName(), QStringLiteral("Record %1: errors without a lamp").arg(k));
}

// In these cases bit 2 is Under Voltage and bit 6 Tracking Error, neither with a lamp. 0x0011
// (Over Current and Stall) has lamps only, so record 0 adds nothing to the line. 0x0005 mixes a
// lamp bit with a lampless one, so column 4 is not marked. 0x01A0 sets bits 5, 7 and 8, which have
// no names.
INSTANTIATE_TEST_SUITE_P(
    ErrorLog, ErrorsWithoutLamp,
    ::testing::Values(
        WithoutLampCase{"none", {}, "Errors without a lamp: none.", 0, "Record 0: 0x0000, no error", false},
        WithoutLampCase{"underVoltage", {{2, 0x0004}}, "Errors without a lamp: record 2 Under Voltage.", 2,
                        "Record 2: 0x0004, Under Voltage", true},
        WithoutLampCase{"trackingError", {{9, 0x0040}}, "Errors without a lamp: record 9 Tracking Error.", 9,
                        "Record 9: 0x0040, Tracking Error", true},
        WithoutLampCase{"withLampsToo",
                        {{0, 0x0011}, {3, 0x0044}, {4, 0x0005}},
                        "Errors without a lamp: record 3 Under Voltage, Tracking Error; record 4 Under Voltage.", 4,
                        "Record 4: 0x0005, Over Current, Under Voltage", false},
        WithoutLampCase{"unnamedBits", {{1, 0x01A0}},
                        "Errors without a lamp: record 1 unknown bit 0x0020, unknown bit 0x0080, unknown bit 0x0100.", 1,
                        "Record 1: 0x01a0, unknown bit 0x0020, unknown bit 0x0080, unknown bit 0x0100", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten records, each with errors that have no lamp: the line takes the height
// its text needs, the read's line stays below it, and the window grows.
TEST_F(ErrorLogTest, theLineOfErrorsWithoutALampShowsEveryRecord)
{
    // Each record gets Under Voltage, Tracking Error and one high bit: record 0 gets 0x0144,
    // record 3 gets 0x0844. That makes the line long enough to wrap.
    for (int k = 0; k < 10; ++k)
        rig.drive.setErrorRecord(k, quint16(0x0044 | (0x0100 << (k % 4))));
    open();
    auto* line = window->findChild<QLabel*>(QStringLiteral("ErrorsWithoutLamp"));
    auto* readState = window->findChild<QLabel*>(QStringLiteral("ReadState"));
    EXPECT_TRUE(line->text().contains("record 9 Under Voltage"));
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    // The text needs more than three lines, so the label must have grown to fit.
    EXPECT_GT(line->height(), 3 * line->fontMetrics().lineSpacing());
    EXPECT_GT(readState->y(), line->geometry().bottom());
    EXPECT_TRUE(window->rect().contains(readState->geometry()));
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("LamplessMark(%1)").arg(k))->isVisible()) << k;
}

TEST_F(ErrorLogTest, theLineSaysWhenTheLampsWereRead)
{
    open();
    EXPECT_EQ(readStateLine(), "Read from the drive at " + window->readAt().toString("HH:mm:ss") + ".");
    EXPECT_TRUE(saveButton()->isEnabled());
}

TEST_F(ErrorLogTest, aClearWhoseRereadFailsLeavesTheLampsUnlit)
{
    rig.drive.setErrorRecord(0, 0x01);
    openAndSettle();
    // The first answer, the clear's echo, is given; every reread after it goes unanswered.
    rig.drive.faults().answersLeft = 1; // the clear's echo, then silence

    clearButton()->click();

    // One write and five failed reads.
    EXPECT_EQ(wire(rig.drive), (Wire{"W16=1", "R16x10", "R16x10", "R16x10", "R16x10", "R16x10"}));
    EXPECT_EQ(unlitLeds(), 40) << "the drive was cleared: the old colours would be wrong";
    EXPECT_EQ(readStateLine(), "The records were cleared, but could not be read again: the lamps show nothing.");
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(ErrorLogTest, enterAsksBeforeClearingAndNoKeepsTheRecords)
{
    rig.drive.setErrorRecord(0, 0x01);
    openAndSettle();
    // Only this next box is answered No.
    rig.boxes.answerNext(drivelink::BoxAnswer::No);

    // Typed as a user would, including the carriage return text, so the key reaches the window as
    // Enter.
    testing_support::typeKeyAsUser(window.get(), Qt::Key_Return, QStringLiteral("\r"));

    ASSERT_EQ(rig.boxes.shown().size(), 1);
    const drivelink::MessageBoxRequest& question = rig.boxes.shown().first();
    EXPECT_EQ(question.text, kClearQuestion);
    EXPECT_EQ(question.buttons, drivelink::BoxButtons::YesNo);
    EXPECT_EQ(question.defaultAnswer, drivelink::BoxAnswer::No) << "Enter twice must not clear";
    EXPECT_TRUE(wire(rig.drive).empty());
    EXPECT_EQ(rig.drive.errorRecord(0), 0x01);
    EXPECT_EQ(redLeds(), Wire{"0:0"});
    EXPECT_TRUE(timer()->isActive()) << "blinking goes on";

    testing_support::typeKeyAsUser(window.get(), Qt::Key_Return, QStringLiteral("\r")); // Yes
    // The second Enter gets the box's other answer, and the clear goes ahead.
    EXPECT_EQ(wire(rig.drive), (Wire{"W16=1", "R16x10"}));
    EXPECT_TRUE(redLeds().empty());
}

TEST_F(ErrorLogTest, saveErrorLogWritesTheRecordsReadAsTextOrCsv)
{
    rig.drive.setErrorRecord(0, 0x0011);
    rig.drive.setErrorRecord(3, 0x0044);
    openAndSettle();
    QTemporaryDir folder;
    const auto saveAs = [&](const QString& name) {
        // The save dialog answers with this one path.
        files.answers = {folder.filePath(name)};
        testing_support::clickAsUser(saveButton());
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll()).split('\n');
    };
    // The saved time includes the time zone ("t"); the CSV repeats the same string.
    const QString readAt = window->readAt().toString("yyyy-MM-dd HH:mm:ss t");

    const QStringList text = saveAs("errors.txt");
    EXPECT_EQ(text.mid(0, 5), (QStringList{"KR7040 error records", "Read: " + readAt, "Port: COM1", "",
                                           " 0  0x0011  Over Current, Stall"}));
    EXPECT_EQ(text.at(7), " 3  0x0044  Under Voltage, Tracking Error");
    // Four header lines, ten records and the empty string after the last line break give 15;
    // record 3 is at index 4 + 3 = 7.
    EXPECT_EQ(text.size(), 15) << "ten records and the closing line break";

    const QStringList csv = saveAs("errors.csv");
    EXPECT_EQ(csv.at(0), "read,port,record,register,value,errors");
    // The register column is 16 + record, so record 3 is register 19.
    EXPECT_EQ(csv.at(4), readAt + ",COM1,3,19,0x0044,\"Under Voltage, Tracking Error\"");
    // The header line, ten rows and the trailing empty string give 12.
    EXPECT_EQ(csv.size(), 12);

    EXPECT_TRUE(wire(rig.drive).empty()) << "saving reads nothing more";
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_EQ(files.asked.first(), "Save Error Log");
    EXPECT_EQ(files.suggestedNames.first(), "kr7040-errors-" + window->readAt().toString("yyyyMMdd-HHmmss") + ".txt");
}

TEST_F(ErrorLogTest, aSaveThatFailsNamesTheFileAndTheReasonAndAsksAgainWithoutReadingTheDrive)
{
    rig.drive.setErrorRecord(3, 0x0044);
    openAndSettle();
    QTemporaryDir folder;
    const QString unwritable = folder.filePath("missing/errors.txt");
    // The first answer fails because its folder does not exist; the dialog then offers the second
    // one.
    files.answers = {unwritable, folder.filePath("errors")};

    testing_support::clickAsUser(saveButton());

    ASSERT_EQ(rig.boxes.shown().size(), 1);
    EXPECT_TRUE(rig.boxes.shown().first().text.startsWith(
        unwritable + " was not written: the folder " + folder.filePath("missing") + " does not exist\n\n"))
        << rig.boxes.shown().first().text.toStdString();
    EXPECT_EQ(rig.boxes.shown().first().icon, drivelink::BoxIcon::Critical);
    EXPECT_FALSE(QFile::exists(unwritable));
    EXPECT_EQ(files.asked.size(), 2) << "asked again after the failure";
    QFile saved(folder.filePath("errors.txt"));
    // The name given was "errors"; the file written is errors.txt.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "a name without an extension gets .txt";
    EXPECT_TRUE(saved.readAll().contains(" 3  0x0044  Under Voltage, Tracking Error"));
    EXPECT_FALSE(QFile::exists(folder.filePath("errors")));
    EXPECT_TRUE(wire(rig.drive).empty()) << "the records were read once, at the opening";
}

TEST_F(ErrorLogTest, aCancelledSaveWritesNothing)
{
    open();
    files.answers.clear();
    testing_support::clickAsUser(saveButton());
    EXPECT_EQ(files.asked.size(), 1);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(ErrorLogTest, saveDuringABlinkPassWaitsForThePassToEnd)
{
    rig.drive.setErrorRecord(0, 0x01);
    openAndSettle();
    QTemporaryDir folder;
    files.answers = {folder.filePath("errors.txt")};

    // -1 stays if Save was never pressed inside the wait.
    int askedDuringPass = -1;
    rig.clock.duringWait(200, 1, [&] {
        saveButton()->click();
        askedDuringPass = int(files.asked.size());
    });
    window->blinkPass();

    EXPECT_EQ(askedDuringPass, 0) << "a question now would hold the LED dark";
    EXPECT_EQ(files.asked.size(), 1);
    EXPECT_TRUE(QFile::exists(folder.filePath("errors.txt")));
}
