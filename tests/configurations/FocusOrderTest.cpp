#include "WindowFixture.h"

#include <QTabWidget>

namespace configurations_testing {
namespace {

// Tab from "Start" once round the window with page 0 shown: the hidden "Stop"
// is skipped, each option group is entered on its selected button (or, with
// none selected, on its first), the frame below the visible edge is never
// reached, and every box and group acts as it is passed.
TEST_F(ConfigWindowTest, tabGoesRoundTheWindowInItsFocusOrder)
{
    openAndForgetLoad();   // factory drive: PUL/DIR, Rising, Low, alarm active low, filter off
    ASSERT_EQ(focusName(), "Command4(0)");
    const QStringList expected{
        "Slider4", "Text4(4)", "Text4(6)", "Text4(5)", "qt_tabwidget_tabbar",
        "Text1(1)", "Text1(0)", "Text1(5)", "Text1(9)", "Text1(8)",
        "Option1(2)", "Option1(0)", "Option2(0)", "Option1(4)",
        "Check1(0)", "Check1(1)", "Text5",
        "Command4(0)",
    };
    QStringList visited;
    for (int step = 0; step < expected.size(); ++step) {
        pressTab();
        visited.append(focusName());
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"79=2000", "78=50", "153=300", "31=2150", "32=1",
                                                           "255=0", "255=0", "151=0", "255=0"}));
    EXPECT_EQ(rig.drive.frames().size(), 9u + 4u);   // four of the boxes read back
}

TEST_F(ConfigWindowTest, antiResonanceControlsFollowTheHiddenFrameWhenTheirPageIsShown)
{
    openAndForgetLoad();
    find<QTabWidget>("SSTab1")->setCurrentIndex(1);
    focus(box("Text5"), Qt::TabFocusReason);
    QStringList visited;
    for (int step = 0; step < 13; ++step) {
        pressTab();
        visited.append(focusName());
    }
    EXPECT_EQ(visited, (QStringList{"Text2(3)", "Slider1(0)", "Text2(2)", "Slider1(1)", "Text3(3)", "Slider2(0)",
                                    "Text3(2)", "Slider2(1)", "Text4(3)", "Slider3(0)", "Text4(2)", "Slider3(1)",
                                    "Command4(0)"}));
    EXPECT_TRUE(rig.drive.frames().isEmpty());   // boxes left unchanged write nothing
}

// The enable-and-filter frame lies below the visible edge: its controls keep
// their names and show what the load read, but neither Tab, a key nor the
// mouse reaches them, so nothing there is changed unseen.
TEST_F(ConfigWindowTest, theFrameBelowTheVisibleEdgeIsOutOfReach)
{
    rig.drive.setReg(reg::PhaseErrorDetection, 1);
    openAndForgetLoad();
    EXPECT_EQ(check("Check2(1)")->checkState(), Qt::Checked);
    auto* frame = find<QWidget>("Frame7");
    QList<QWidget*> controls = frame->findChildren<QWidget*>();
    controls.prepend(frame);
    for (QWidget* control : controls) {
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->objectName().toStdString();
        EXPECT_TRUE(control->testAttribute(Qt::WA_TransparentForMouseEvents)) << control->objectName().toStdString();
    }

    // Tab from the speed display, where it once reached "Phase Error
    // Detection", goes back to Start.
    focus(box("Text5"), Qt::TabFocusReason);
    pressTab();
    EXPECT_EQ(focusName(), "Command4(0)");
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

TEST_F(ConfigWindowTest, everyControlHasTheAccessibleNameOfItsCaptionOrLabel)
{
    open();
    const QList<std::pair<const char*, const char*>> named{
        {"Command4(0)", "Start"}, {"Command4(1)", "Stop"}, {"Slider4", "Speed (rps)"}, {"Text5", "Speed (rps)"},
        {"Text4(6)", "Interval Time (ms)"}, {"Text4(5)", "Repeat Time"}, {"Text4(4)", "Distance (r)"},
        {"Check1(0)", "Positive and Negative"}, {"Check1(1)", "Positive"},
        {"Text1(9)", "Out Current (A)"}, {"Text1(8)", "Mirco Step"}, {"Text1(5)", "Electrical Damping"},
        {"Text1(0)", "Idle Current (%)"}, {"Text1(1)", "Idle Start Time (ms)"},
        {"Option1(2)", "PUL/DIR"}, {"Option1(3)", "CW/CCW"}, {"Option1(0)", "Rising"}, {"Option1(1)", "Falling"},
        {"Option2(0)", "Active Low"}, {"Option2(1)", "Active High"}, {"Option1(4)", "Low"}, {"Option1(5)", "High"},
        {"Check2(1)", "Phase Error Detection"}, {"Check2(0)", "ENA to Reset the Drive"},
        {"Check2(2)", "ENA Active High"}, {"Check3", "Filter Enable"}, {"Text10", "Filter time (ms)"},
        {"Text2(3)", "Ampitude 1"}, {"Slider1(0)", "Ampitude 1"}, {"Text2(2)", "Phase 1"}, {"Slider1(1)", "Phase 1"},
        {"Text3(3)", " Ampitude 2"}, {"Slider2(0)", " Ampitude 2"}, {"Text3(2)", "Phase 2"}, {"Slider2(1)", "Phase 2"},
        {"Text4(3)", "Ampitude 3"}, {"Slider3(0)", "Ampitude 3"}, {"Text4(2)", "Phase 3"}, {"Slider3(1)", "Phase 3"},
    };
    for (const auto& [name, accessible] : named)
        EXPECT_EQ(find<QWidget>(QString::fromLatin1(name))->accessibleName(), QString::fromLatin1(accessible)) << name;
}

TEST_F(ConfigWindowTest, windowHasItsCaptionSizeAndCloseBoxOnly)
{
    load();
    EXPECT_EQ(window->objectName(), "Form3");
    EXPECT_EQ(window->windowTitle(), "Configurations");
    const int dpi = window->logicalDpiX();
    EXPECT_EQ(window->size(), QSize(qRound(9690.0 * dpi / 1440), qRound(8490.0 * dpi / 1440)));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The enable-and-filter frame lies below the client area: never seen, only tabbed through.
    EXPECT_GE(find<QWidget>("Frame7")->y(), window->height());
}

} // namespace
} // namespace configurations_testing
