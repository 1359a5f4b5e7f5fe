/*
 * Checks that ui::fitWithin moves a window frame onto the available area of a laptop screen, keeps
 * its top-left corner on that screen, and changes the frame's size only when mayShrink is set.
 */
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

namespace {

// A 1366 x 768 laptop screen with a 32-pixel panel at the bottom.
const QRect kLaptop(0, 0, 1366, 736);

struct FitCase {
    const char* name;
    QRect frame;
    bool mayShrink;
    QRect expected;
};

class FitWithinTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWithinTest, theFrameEndsOnTheAvailableArea)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(ui::fitWithin(c.frame, kLaptop, c.mayShrink), c.expected);
}

// Traced: a frame 756 high at y 133 ends at 889, which is 153 past 736, but moving it up 153 would
// put its top at -20, so it stops at 0; one 300 wide at x 1200 passes 1366 by 134, so x becomes
// 1066.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitWithinTest,
    ::testing::Values(
        FitCase{"fitsAlready", QRect(200, 133, 451, 400), false, QRect(200, 133, 451, 400)},
        // The Current Loop window at its opening place, 732 high plus its title bar.
        FitCase{"movedUpJustEnough", QRect(200, 133, 451, 756), false, QRect(200, 0, 451, 756)},
        FitCase{"movedLeftJustEnough", QRect(1200, 10, 300, 200), false, QRect(1066, 10, 300, 200)},
        FitCase{"offTheTopLeftComesBack", QRect(-40, -20, 300, 200), false, QRect(0, 0, 300, 200)},
        FitCase{"tooTallKeepsItsTitleBarOnTheScreen", QRect(200, 133, 451, 900), false, QRect(200, 0, 451, 900)},
        FitCase{"tooTallShrinksWhenItMay", QRect(200, 133, 451, 900), true, QRect(200, 0, 451, 736)},
        FitCase{"tooWideShrinksWhenItMay", QRect(100, 100, 1500, 300), true, QRect(0, 100, 1366, 300)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
