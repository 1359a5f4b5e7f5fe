#include "WindowFixture.h"
#include "support/CaseName.h"

#include <QLabel>
#include <QTabWidget>

using testing_support::caseName;

namespace configurations_testing {
namespace {

// A write whose answer never came (or whose read-back never came): the
// control shows nothing the window did not read, and the strip below the
// window's own size names the value sent until a good read of the register.
class UnconfirmedTest : public ConfigWindowTest {
protected:
    QLabel* notice() const { return find<QLabel>(QStringLiteral("loadFailedNotice")); }
    bool stripShown() const { return find<QWidget>(QStringLiteral("loadFailedStrip"))->isVisible(); }
    QStringList lines() const { return notice()->text().split(QLatin1Char('\n')); }
    // The drive takes the next write to reg but does not echo it, nor any of
    // the exchange's later attempts; then it hears again.
    void silenceAfterWriteTo(quint16 regNumber, int attempts)
    {
        rig.drive.faults().silentAfterWriteTo = regNumber;
        rig.drive.faults().silentAfterWrites = 1;
        rig.drive.faults().silentRequests = attempts - 1;
    }
    void heal() { rig.drive.faults() = sim::Faults{}; }
    QStringList checkedOptions() const
    {
        QStringList names;
        for (auto* button : window->findChildren<QRadioButton*>())
            if (button->isChecked())
                names.append(button->objectName());
        names.sort();
        return names;
    }
};

enum class Act { TypeAndEnter, Click, KeyLeft };

struct UnconfirmedCase {
    const char* control;
    Act act;
    const char* typed;
    quint16 reg;
    bool echoComes;              // the write is echoed, its read-back never comes
    const char* boxAfter;        // the box beside the control; null for option buttons
    QStringList optionsAfter;    // the selected option buttons afterwards
    const char* line;
    const char* shownAfterReadAgain;
};

class UnconfirmedWriteTest : public UnconfirmedTest, public ::testing::WithParamInterface<UnconfirmedCase> {};

const QStringList kLoadedOptions{"Option1(0)", "Option1(2)", "Option1(4)", "Option2(0)"};

TEST_P(UnconfirmedWriteTest, controlShowsNothingUnreadAndTheStripNamesTheValueSentUntilReadAgain)
{
    const UnconfirmedCase& c = GetParam();
    openAndForgetLoad();
    if (c.act == Act::KeyLeft)
        find<QTabWidget>("SSTab1")->setCurrentIndex(1);
    if (c.echoComes)
        rig.drive.faults().answersLeft = 1;
    else
        silenceAfterWriteTo(c.reg, c.act == Act::KeyLeft ? 5 : 12);   // a slider's write tries five times

    // The drive tool's communication error box comes up over a window that
    // already shows nothing unconfirmed.
    QString boxWhileErrorShown = QStringLiteral("(no box)");
    QStringList optionsWhileErrorShown;
    rig.boxes.whileShown = [&](const drivelink::MessageBoxRequest&) {
        boxWhileErrorShown = c.boxAfter ? box(c.boxAfter)->text() : QString();
        optionsWhileErrorShown = checkedOptions();
    };
    QWidget* control = find<QWidget>(QString::fromLatin1(c.control));
    switch (c.act) {
    case Act::TypeAndEnter:
        type(box(c.control), c.typed);
        pressEnter(control);
        break;
    case Act::Click:
        click(control);
        break;
    case Act::KeyLeft:
        QTest::keyClick(control, Qt::Key_Left);
        settle();
        break;
    }

    EXPECT_EQ(communicationErrors(), 1);   // the drive tool's own box, once
    EXPECT_EQ(boxWhileErrorShown, "");
    EXPECT_EQ(optionsWhileErrorShown, c.optionsAfter);
    rig.boxes.whileShown = {};
    if (c.boxAfter) {
        EXPECT_EQ(box(c.boxAfter)->text(), "");
    }
    EXPECT_EQ(checkedOptions(), c.optionsAfter);
    ASSERT_TRUE(stripShown());
    EXPECT_EQ(notice()->text(), c.line);
    EXPECT_EQ(notice()->accessibleName(), c.line);
    EXPECT_TRUE(find<QWidget>(QString::fromLatin1(c.control))->isEnabled());   // nothing else is held back

    heal();
    click(button(QStringLiteral("readAgainButton")));
    EXPECT_FALSE(stripShown());
    EXPECT_EQ(window->height(), find<QWidget>(QStringLiteral("loadFailedStrip"))->geometry().top());
    if (c.boxAfter) {
        EXPECT_EQ(box(c.boxAfter)->text(), c.shownAfterReadAgain);
    } else {
        EXPECT_TRUE(option(QString::fromLatin1(c.shownAfterReadAgain))->isChecked());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, UnconfirmedWriteTest,
    ::testing::Values(
        UnconfirmedCase{"Text1(9)", Act::TypeAndEnter, "3", reg::PeakCurrent, false, "Text1(9)", kLoadedOptions,
                        "Out Current (A): 3.00 A sent, not confirmed; the drive may hold it or its earlier value. "
                        "Read Again reads it.",
                        "3.00"},
        UnconfirmedCase{"Text1(8)", Act::TypeAndEnter, "16", reg::MircoStep, false, "Text1(8)", kLoadedOptions,
                        "Mirco Step: 16 sent, not confirmed; the drive may hold it or its earlier value. "
                        "Read Again reads it.",
                        "16"},
        UnconfirmedCase{"Text1(0)", Act::TypeAndEnter, "60", reg::IdleCurrent, false, "Text1(0)", kLoadedOptions,
                        "Idle Current (%): 60 % sent, not confirmed; the drive may hold it or its earlier value. "
                        "Read Again reads it.",
                        "60"},
        UnconfirmedCase{"Text1(5)", Act::TypeAndEnter, "450", reg::ElectronicDamp, true, "Text1(5)", kLoadedOptions,
                        "Electrical Damping: the drive echoed 450, but its read-back did not come. "
                        "Read Again reads it.",
                        "450"},
        UnconfirmedCase{"Text1(1)", Act::TypeAndEnter, "700", reg::IdleTime, true, "Text1(1)", kLoadedOptions,
                        "Idle Start Time (ms): the drive echoed 700 ms, but its read-back did not come. "
                        "Read Again reads it.",
                        "700"},
        // Register 255 holds all three input groups: none of them is known now.
        UnconfirmedCase{"Option1(5)", Act::Click, "", reg::PulseInputModeChoice, false, nullptr, {"Option2(0)"},
                        "Pulse input mode choice: PUL/DIR, rising edge, direction high sent, not confirmed; "
                        "the drive may hold it or its earlier value. Read Again reads it.",
                        "Option1(5)"},
        UnconfirmedCase{"Option2(1)", Act::Click, "", reg::AlarmSignal, false, nullptr,
                        {"Option1(0)", "Option1(2)", "Option1(4)"},
                        "Alarm Signal: Active High sent, not confirmed; the drive may hold it or its earlier value. "
                        "Read Again reads it.",
                        "Option2(1)"},
        UnconfirmedCase{"Slider3(0)", Act::KeyLeft, "", reg::Amplitude3, false, "Text4(3)", kLoadedOptions,
                        "Ampitude 3: 127 sent, not confirmed; the drive may hold it or its earlier value. "
                        "Read Again reads it.",
                        "127"}),
    [](const auto& info) { return caseName(info.param.control); });

// A click on Read Again leaves the focus in the box: the box does not commit
// (a write before the read, during whose wait the click itself was lost).
TEST_F(UnconfirmedTest, readAgainClickedFromABoxCommitsNothing)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    type(box("Text1(9)"), "3");
    pressEnter(box("Text1(9)"));
    heal();
    focus(box("Text1(8)"));
    rig.clearRecords();

    click(button(QStringLiteral("readAgainButton")));
    EXPECT_TRUE(rig.drive.writes().isEmpty());
    EXPECT_EQ(focusName(), "Text1(8)");
    EXPECT_FALSE(stripShown());
}

// Lines are per register: the box's next good write and read-back takes its
// own line away and leaves the other's.
TEST_F(UnconfirmedTest, goodWriteAndReadBackClearsOnlyItsOwnLine)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    type(box("Text1(9)"), "3");
    pressEnter(box("Text1(9)"));
    type(box("Text1(0)"), "60");
    pressEnter(box("Text1(0)"));
    ASSERT_EQ(lines().size(), 2);
    EXPECT_TRUE(lines().at(0).startsWith("Out Current (A): 3.00 A sent"));
    EXPECT_TRUE(lines().at(1).startsWith("Idle Current (%): 60 % sent"));

    heal();
    rig.clearRecords();
    type(box("Text1(0)"), "70");
    pressEnter(box("Text1(0)"));
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W78=70", "R78x1"}));   // as any good commit
    EXPECT_EQ(box("Text1(0)")->text(), "70");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().at(0).startsWith("Out Current (A): 3.00 A sent"));
}

// Every value that went out without an echo stays named until a read: a
// second failed write adds its value, it does not replace the first, which
// may be the one the drive took.
TEST_F(UnconfirmedTest, everyValueSentSinceTheLastConfirmationIsNamed)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    type(box("Text1(9)"), "3");
    pressEnter(box("Text1(9)"));
    type(box("Text1(9)"), "4");
    pressEnter(box("Text1(9)"));
    EXPECT_EQ(notice()->text(), "Out Current (A): 3.00 A or 4.00 A sent, not confirmed; the drive may hold one of "
                                "them or its earlier value. Read Again reads it.");
}

// Nothing sent, nothing named: a value refused above the range is never
// written, and a drive that hears nothing at all for a read leaves no line.
TEST_F(UnconfirmedTest, noLineNamesAValueThatWasNotSent)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    type(box("Text1(9)"), "12");
    pressEnter(box("Text1(9)"));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_FALSE(stripShown());
    EXPECT_EQ(box("Text1(9)")->text(), "2.10");
}

// A box blanked by a failed write holds no value: leaving it or pressing
// Enter without typing writes nothing (an empty box would otherwise write
// the lowest value, 0.1 A, after the range message).
TEST_F(UnconfirmedTest, blankBoxLeftUntouchedWritesNothing)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    QLineEdit* current = box("Text1(9)");
    focus(current, Qt::TabFocusReason);
    type(current, "3");
    pressEnter(current);
    ASSERT_EQ(current->text(), "");
    heal();
    rig.clearRecords();

    pressEnter(current);
    pressTab();
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_TRUE(stripShown());
}

// After a failed write of a slider, typing the value the slider already sits
// at writes it again: the drive may not hold it.
TEST_F(UnconfirmedTest, sliderValueNotConfirmedIsWrittenAgainWhenTyped)
{
    openAndForgetLoad();
    find<QTabWidget>("SSTab1")->setCurrentIndex(1);
    rig.drive.faults().silent = true;
    QTest::keyClick(slider("Slider3(0)"), Qt::Key_Left);   // 128 -> 127
    settle();
    heal();
    rig.clearRecords();

    QLineEdit* amplitude = box("Text4(3)");
    focus(amplitude, Qt::TabFocusReason);
    pressEnter(amplitude);   // untouched: nothing
    EXPECT_TRUE(rig.drive.frames().isEmpty());
    type(amplitude, "127");
    pressEnter(amplitude);
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"W72=127"});
    EXPECT_EQ(amplitude->text(), "127");
    EXPECT_FALSE(stripShown());
}

// With the input groups unknown, Tab passes through them without choosing a
// setting: tabbing into a group once wrote its first button's bit.
TEST_F(UnconfirmedTest, tabThroughUnknownInputGroupsWritesNothing)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    click(option("Option1(5)"));
    heal();
    rig.clearRecords();

    focus(box("Text1(8)"), Qt::TabFocusReason);
    type(box("Text1(8)"), "4");
    pressTab();   // Mirco Step commits; the focus reaches the Input Mode group
    EXPECT_EQ(focusName(), "Option1(2)");
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"32=4"});
    EXPECT_FALSE(option("Option1(2)")->isChecked());
}

} // namespace
} // namespace configurations_testing
