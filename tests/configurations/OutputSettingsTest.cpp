#include "WindowFixture.h"
#include "support/CaseName.h"

using testing_support::caseName;

namespace configurations_testing {
namespace {

struct OutputCase {
    const char* box;
    const char* typed;
    const char* message;        // empty: no message
    std::vector<std::string> wire;
    const char* shownAfter;
};

class OutputCommitTest : public ConfigWindowTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputCommitTest, enterChecksTheRangeWritesAndReadsBack)
{
    openAndForgetLoad();
    QLineEdit* edit = box(GetParam().box);
    type(edit, GetParam().typed);
    pressEnter(edit);

    const QString message = QString::fromUtf8(GetParam().message);
    if (message.isEmpty()) {
        EXPECT_TRUE(rig.boxes.shown().isEmpty());
    } else {
        ASSERT_EQ(rig.boxes.shown().size(), 1);
        EXPECT_EQ(rig.boxes.shown().at(0).text, message);
        EXPECT_EQ(rig.boxes.shown().at(0).title, QStringLiteral("Input Error"));
        EXPECT_EQ(rig.boxes.shown().at(0).icon, drivelink::BoxIcon::Critical);
    }
    EXPECT_EQ(wire(rig.drive), GetParam().wire);
    EXPECT_EQ(edit->text().toStdString(), GetParam().shownAfter);
    EXPECT_EQ(lastStatus(), "Ready...");   // a commit leaves the status bar alone
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OutputCommitTest,
    ::testing::Values(
        OutputCase{"Text1(9)", "", "Output current should be 0.1-8.2A", {"W31=102", "R31x1"}, "0.10"},
        // Above the range a current is refused: the box shows the drive's 2.10 A again.
        OutputCase{"Text1(9)", "9", "Output current should be 0.1-8.2A", {}, "2.10"},
        OutputCase{"Text1(9)", "12", "Output current should be 0.1-8.2A", {}, "2.10"},
        OutputCase{"Text1(9)", "8.21", "Output current should be 0.1-8.2A", {}, "2.10"},
        OutputCase{"Text1(9)", "8.2", "", {"W31=8397", "R31x1"}, "8.20"},
        OutputCase{"Text1(9)", "0.1", "", {"W31=102", "R31x1"}, "0.10"},
        OutputCase{"Text1(9)", "3.333", "", {"W31=3413", "R31x1"}, "3.33"},
        OutputCase{"Text1(8)", "2.5", "", {"W32=2"}, "2.5"},
        OutputCase{"Text1(8)", "513", "Micro step should be 1-512", {"W32=512"}, "512"},
        OutputCase{"Text1(8)", "0", "Micro step should be 1-512", {"W32=1"}, "1"},
        OutputCase{"Text1(5)", "6000.4", "Electrical damping should be 1-6,000", {"W153=6000", "R153x1"}, "6000"},
        OutputCase{"Text1(5)", "0", "Electrical damping should be 1-6,000", {"W153=1", "R153x1"}, "1"},
        OutputCase{"Text1(5)", "6000", "", {"W153=6000", "R153x1"}, "6000"},
        OutputCase{"Text1(0)", "0.5", "Idle current should be 1-100%", {"W78=1", "R78x1"}, "1"},
        OutputCase{"Text1(0)", "101", "Idle current should be 1-100%", {}, "50"},
        OutputCase{"Text1(0)", "150", "Idle current should be 1-100%", {}, "50"},
        OutputCase{"Text1(0)", "100", "", {"W78=100", "R78x1"}, "100"},
        OutputCase{"Text1(1)", "10001", "Idle start time should be 1-10,000 ms", {"W79=10000", "R79x1"}, "10000"},
        OutputCase{"Text1(1)", "1", "", {"W79=1", "R79x1"}, "1"}),
    [](const auto& info) { return caseName(info.param.box, info.param.typed); });

TEST_F(ConfigWindowTest, outputBoxesDiscardEveryKeyButDigitsPointAndBackspace)
{
    openAndForgetLoad();
    QLineEdit* edit = box("Text1(5)");
    type(edit, "a-1 2.x5");
    EXPECT_EQ(edit->text(), "12.5");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "12.");
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

// The drive holds the value rounded; the box shows what the drive holds.
TEST_F(ConfigWindowTest, outputReadBackShowsWhatTheDriveHolds)
{
    openAndForgetLoad();
    rig.drive.setReg(reg::IdleCurrent, 0);
    QLineEdit* edit = box("Text1(0)");
    type(edit, "42.5");
    pressEnter(edit);
    EXPECT_EQ(writes(rig.drive), std::vector<std::string>{"78=42"});
    EXPECT_EQ(edit->text(), "42");
}

TEST_F(ConfigWindowTest, enterThenTabCommitsTwice)
{
    openAndForgetLoad();
    QLineEdit* edit = box("Text1(1)");
    focus(edit);
    type(edit, "700");
    pressEnter(edit);
    pressTab();
    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W79=700", "R79x1", "W79=700", "R79x1"}));
}

// Tab leaves the boxes in the window's focus order, and each box writes as it
// loses the focus; the micro step is not read back; the input-mode group
// writes register 255 when the focus reaches its selected button.
TEST_F(ConfigWindowTest, tabThroughTheOutputBoxesWritesThemInFocusOrder)
{
    rig.drive.setReg(reg::PulseInputModeChoice, 1);   // CW/CCW: the group's second button is selected
    openAndForgetLoad();
    focus(box("Text1(1)"), Qt::TabFocusReason);
    for (const char* next : {"Text1(0)", "Text1(5)", "Text1(9)", "Text1(8)", "Option1(3)"}) {
        pressTab();
        EXPECT_EQ(focusName().toStdString(), next);
    }
    const std::vector<std::string> expected{
        "W79=2000", "R79x1", "W78=50", "R78x1", "W153=300", "R153x1", "W31=2150", "R31x1", "W32=1", "W255=1",
    };
    EXPECT_EQ(wire(rig.drive), expected);
}

// A Tab pressed while a commit waits for the drive: the next commit waits its
// turn, and the two never share the line.
TEST_F(ConfigWindowTest, commitAskedDuringAnotherWaitsItsTurn)
{
    openAndForgetLoad();
    focus(box("Text1(0)"), Qt::TabFocusReason);
    type(box("Text1(0)"), "60");
    rig.clock.duringWait(120, 1, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); });
    pressTab();   // Text1(0) commits; during its first wait Tab leaves Text1(5)
    settle();

    EXPECT_EQ(wire(rig.drive), (std::vector<std::string>{"W78=60", "R78x1", "W153=300", "R153x1"}));
    EXPECT_TRUE(eachRequestAnsweredOnce(rig.drive));
    EXPECT_EQ(focusName(), "Text1(9)");
}

TEST_F(ConfigWindowTest, outputWriteThatFailsTwelveTimesIsNotReadBack)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    QLineEdit* edit = box("Text1(9)");
    type(edit, "0");
    pressEnter(edit);

    EXPECT_EQ(wire(rig.drive), std::vector<std::string>(12, "W31=102"));
    EXPECT_EQ(rig.boxes.texts(), (QStringList{"Output current should be 0.1-8.2A",
                                              drivelink::boxes::kCommunicationErrorText}));
    EXPECT_EQ(edit->text(), "");   // the drive may hold 0.10 or its earlier value
    EXPECT_TRUE(window->context().transferIdle());
}

// After a write that did not get through, what the drive holds is not known:
// a refused value then shows the drive's value read once more, and writes nothing.
TEST_F(ConfigWindowTest, refusalAfterAFailedWriteReadsTheDriveOnce)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    QLineEdit* edit = box("Text1(9)");
    type(edit, "3");
    pressEnter(edit);
    rig.drive.faults().silent = false;
    rig.clearRecords();
    rig.boxes.clear();

    type(edit, "30");
    pressEnter(edit);
    EXPECT_EQ(wire(rig.drive), std::vector<std::string>{"R31x1"});
    EXPECT_EQ(rig.boxes.texts(), QStringList{"Output current should be 0.1-8.2A"});
    EXPECT_EQ(edit->text(), "2.10");
}

// Leaving a box commits it as Enter does: the refusal holds there too.
TEST_F(ConfigWindowTest, refusedCurrentIsNotWrittenWhenTheBoxLosesTheFocus)
{
    openAndForgetLoad();
    QLineEdit* edit = box("Text1(0)");
    focus(edit, Qt::TabFocusReason);
    type(edit, "150");
    pressTab();
    EXPECT_EQ(rig.boxes.texts(), QStringList{"Idle current should be 1-100%"});
    EXPECT_TRUE(rig.drive.writes().isEmpty());
    EXPECT_EQ(edit->text(), "50");
}

TEST_F(ConfigWindowTest, outputReadBackThatFailsLeavesTheBoxBlank)
{
    openAndForgetLoad();
    rig.drive.faults().silent = true;
    rig.drive.faults().faultyReplies = 0;   // healthy for now
    rig.clock.onWait([this](int) {
        if (rig.drive.frames().size() != 1)
            return true;
        rig.drive.faults().faultyReplies = 12;   // the write went through; the read-back will not
        return false;
    });
    QLineEdit* edit = box("Text1(5)");
    type(edit, "450");
    pressEnter(edit);

    EXPECT_EQ(wire(rig.drive).front(), "W153=450");
    EXPECT_EQ(wire(rig.drive).size(), 13u);
    EXPECT_EQ(communicationErrors(), 1);
    EXPECT_EQ(edit->text(), "");
}

} // namespace
} // namespace configurations_testing
