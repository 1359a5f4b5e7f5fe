/*
 * Tests the "Enable and Filter" page, tab 2. Its check boxes and filter time box mirror controls
 * in the frame below the window's visible edge. The page shows what the load read. A click on the
 * page writes the same register as the frame's twin, and the twin follows, including the ENA level
 * caption. The filter time box is usable only with the filter on and keeps its 0 to 6.4 range. A
 * Tab walk over every page shows the focus reaching only controls that can be seen.
 */
#include "WindowFixture.h"

#include <QTabWidget>

namespace configurations_testing {
namespace {

constexpr int kEnableAndFilterTab = 2;

class EnableAndFilterTabTest : public ConfigWindowTest {
protected:
    void showTab()
    {
        auto* tabs = find<QTabWidget>("SSTab1");
        // The tab title is asserted so that a reordered tab list fails here rather than testing
        // the wrong page.
        ASSERT_EQ(tabs->tabText(kEnableAndFilterTab), "Enable and Filter");
        tabs->setCurrentIndex(kEnableAndFilterTab);
        settle();
    }
};

TEST_F(EnableAndFilterTabTest, showsWhatTheLoadRead)
{
    // The registers are set before open so the load reads them. Register 81 holds microseconds, so
    // 500 is shown as "0.5".
    rig.drive.setReg(reg::PhaseErrorDetection, 1);
    rig.drive.setReg(reg::ActiveEna, 1);
    rig.drive.setReg(reg::EnaReset, 0);
    rig.drive.setReg(reg::FilteringEnable, 1);
    rig.drive.setReg(reg::FilterTime, 500);
    open();
    showTab();
    EXPECT_EQ(check("phaseErrorDetectionBox")->checkState(), Qt::Checked);
    EXPECT_EQ(check("enaActiveBox")->checkState(), Qt::Checked);
    EXPECT_EQ(check("enaActiveBox")->text(), "ENA Active High");
    EXPECT_EQ(check("enaResetBox")->checkState(), Qt::Unchecked);
    EXPECT_EQ(check("filterEnableBox")->checkState(), Qt::Checked);
    EXPECT_EQ(box("filterTimeBox")->text(), "0.5");
    EXPECT_TRUE(box("filterTimeBox")->isEnabled());
    for (const char* name : {"phaseErrorDetectionBox", "enaResetBox", "enaActiveBox", "filterEnableBox",
                             "filterTimeBox"})
        EXPECT_TRUE(find<QWidget>(QString::fromLatin1(name))->isVisible()) << name;
}

// Each control on the tab writes the register its twin in the frame writes,
// and the frame's control follows, so the two never disagree.
struct TwinCase {
    // shown names the control on the page and frame names its twin. written is the expected writes
    // of one click, and after is the state both boxes must end in.
    const char* shown;
    const char* frame;
    std::vector<std::string> written;
    Qt::CheckState after;
};

class TwinClickTest : public EnableAndFilterTabTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinClickTest, aClickOnTheTabActsAsOnTheFrame)
{
    // Factory drive: phase error detection on, ENA reset on, ENA active high, filter off.
    openAndForgetLoad();
    showTab();
    const TwinCase& c = GetParam();
    click(check(QString::fromLatin1(c.shown)));
    EXPECT_EQ(writes(rig.drive), c.written);
    EXPECT_EQ(check(QString::fromLatin1(c.frame))->checkState(), c.after);
    EXPECT_EQ(check(QString::fromLatin1(c.shown))->checkState(), c.after);
}

// Starting from the factory states, the three boxes that are on turn off and write 0 to registers
// 149, 148 and 150. The filter, which is off, turns on and writes "80=1".
INSTANTIATE_TEST_SUITE_P(
    Boxes, TwinClickTest,
    ::testing::Values(TwinCase{"phaseErrorDetectionBox", "Check2(1)", {"149=0"}, Qt::Unchecked},
                      TwinCase{"enaResetBox", "Check2(0)", {"148=0"}, Qt::Unchecked},
                      TwinCase{"enaActiveBox", "Check2(2)", {"150=0"}, Qt::Unchecked},
                      TwinCase{"filterEnableBox", "Check3", {"80=1"}, Qt::Checked}),
    [](const auto& info) { return std::string(info.param.shown); });

TEST_F(EnableAndFilterTabTest, theEnaLevelCaptionFollowsOnBoth)
{
    openAndForgetLoad();
    showTab();
    // Each click flips the caption on both boxes together. The drive sees "150=0" and then
    // "150=1".
    click(check("enaActiveBox"));
    EXPECT_EQ(check("enaActiveBox")->text(), "ENA Active Low");
    EXPECT_EQ(check("Check2(2)")->text(), "ENA Active Low");
    click(check("enaActiveBox"));
    EXPECT_EQ(check("enaActiveBox")->text(), "ENA Active High");
    EXPECT_EQ(check("Check2(2)")->text(), "ENA Active High");
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"150=0", "150=1"}));
}

TEST_F(EnableAndFilterTabTest, filterTimeIsTakenOnlyWhileTheFilterIsOnAndKeepsItsRange)
{
    openAndForgetLoad();
    showTab();
    EXPECT_FALSE(box("filterTimeBox")->isEnabled());
    click(check("filterEnableBox"));
    ASSERT_TRUE(box("filterTimeBox")->isEnabled());

    focus(box("filterTimeBox"));
    // Typing 7 is replaced at once by 6.4, which the frame's Text10 mirrors, and one range message
    // is shown. Enter then writes 6.4 ms as 6400 µs, after the "80=1" of the click.
    type(box("filterTimeBox"), QStringLiteral("7"));
    EXPECT_EQ(box("filterTimeBox")->text(), "6.4");
    EXPECT_EQ(box("Text10")->text(), "6.4");
    EXPECT_EQ(rig.boxes.count(QStringLiteral("The input value should be：0～6.4")), 1);
    pressEnter(box("filterTimeBox"));
    EXPECT_EQ(writes(rig.drive), (std::vector<std::string>{"80=1", "81=6400"}));
}

// Tab from Start once round the window on each page: every control the focus
// reaches can be seen, so Tab never changes a setting blind.
TEST_F(EnableAndFilterTabTest, tabReachesOnlyControlsThatCanBeSeen)
{
    openAndForgetLoad();
    auto* tabs = find<QTabWidget>("SSTab1");
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        focus(startButton(), Qt::TabFocusReason);
        QStringList reached;
        // Step 0 is exempt because the focus starts on Start. The limit of 60 ends the loop if the
        // focus never returns there.
        for (int step = 0; step < 60 && (step == 0 || QApplication::focusWidget() != startButton()); ++step) {
            pressTab();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            reached << focused->objectName();
            // The focused control's rectangle, in window coordinates, must lie inside the window,
            // so nothing below the visible edge is ever reached.
            const QRect inWindow(focused->mapTo(window.get(), QPoint(0, 0)), focused->size());
            EXPECT_TRUE(focused->isVisible()) << page << ' ' << qPrintable(focused->objectName());
            EXPECT_TRUE(window->rect().contains(inWindow)) << page << ' ' << qPrintable(focused->objectName());
        }
        // Only page 2 may reach the page's own boxes. On every other page they are hidden from
        // Tab.
        if (page == kEnableAndFilterTab)
            EXPECT_TRUE(reached.contains("phaseErrorDetectionBox") && reached.contains("filterEnableBox"))
                << qPrintable(reached.join(' '));
        else
            EXPECT_FALSE(reached.contains("phaseErrorDetectionBox")) << page;
    }
}

} // namespace
} // namespace configurations_testing
