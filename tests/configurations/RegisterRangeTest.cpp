/*
 * Types a boundary value into one box of the Configurations window per case, commits it with Enter
 * or with Start, and checks the resulting traffic on the simulated drive. The check is that no
 * communication error box came up, that at least one write went out, and that every write passes
 * the shared wire-log range check. Boxes that are hidden on the first page are reached by
 * switching the tab widget to its second page.
 */
#include "WindowFixture.h"
#include "support/WireLog.h"

#include <QTabWidget>

namespace configurations_testing {
namespace {

// No box of the window puts a value on the wire outside its register's range
// once the value is rounded as the link rounds it (halves to even).
struct RangeCase {
    // Becomes the generated test name through the instantiation's name generator, so each case
    // needs a unique name that is a valid identifier.
    const char* name;
    // The box's object name, such as "Text1(9)".
    const char* box;
    // Typed after the box's text is cleared. Most values sit just beside a limit, so the check
    // depends on rounding halves to even.
    const char* typed;
    bool startsTheTest;   // the test controller's boxes go out with Start; the others on Enter
};

class RegisterRangeTest : public ConfigWindowTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RegisterRangeTest, everyWriteLiesInsideItsRegistersRange)
{
    const RangeCase& c = GetParam();
    // This is set before the window opens, so the load reads the filter as enabled.
    rig.drive.setReg(reg::FilteringEnable, 1);   // the filter time box takes input
    openAndForgetLoad();
    QLineEdit* edit = box(QString::fromLatin1(c.box));
    // A hidden box is taken to sit on the second page of the tab widget.
    if (!edit->isVisible())
        find<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    type(edit, QString::fromLatin1(c.typed));
    if (c.startsTheTest)
        click(startButton());
    else
        pressEnter(edit);

    EXPECT_EQ(communicationErrors(), 0);
    // Stops the range check from passing only because nothing was written.
    ASSERT_FALSE(rig.drive.writes().empty());
    testing_support::expectWritesInsideTheDrivesRanges(rig.drive);
}

// Each case's name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    EveryBox, RegisterRangeTest,
    ::testing::Values(RangeCase{"OutCurrentLow", "Text1(9)", "0.09", false},
                      RangeCase{"OutCurrentLowest", "Text1(9)", "0.1", false},
                      RangeCase{"OutCurrentHighest", "Text1(9)", "8.2", false},
                      RangeCase{"OutCurrentNearHighest", "Text1(9)", "8.1999", false},
                      RangeCase{"MircoStepLow", "Text1(8)", "0.4", false},
                      RangeCase{"MircoStepHigh", "Text1(8)", "512.4", false},
                      RangeCase{"DampingLow", "Text1(5)", "0.5", false},
                      RangeCase{"DampingHigh", "Text1(5)", "6000.4", false},
                      RangeCase{"IdleCurrentLow", "Text1(0)", "0.4", false},
                      RangeCase{"IdleCurrentNearHighest", "Text1(0)", "99.5", false},
                      RangeCase{"IdleTimeLow", "Text1(1)", "0.4", false},
                      RangeCase{"IdleTimeHigh", "Text1(1)", "10000.4", false},
                      RangeCase{"FilterTimeHighest", "Text10", "6.4", false},
                      RangeCase{"FilterTimeHigh", "Text10", "6.4004", false},
                      RangeCase{"Amplitude1High", "Text2(3)", "99999", false},
                      RangeCase{"Phase1High", "Text2(2)", "1608.5", false},
                      RangeCase{"Amplitude2High", "Text3(3)", "13000.5", false},
                      RangeCase{"Phase2High", "Text3(2)", "2000", false},
                      RangeCase{"Amplitude3High", "Text4(3)", "256.5", false},
                      RangeCase{"Phase3High", "Text4(2)", "300", false},
                      RangeCase{"DistanceHigh", "Text4(4)", "655.004", true},
                      RangeCase{"RepeatTimeHigh", "Text4(5)", "65535.4981", true},
                      RangeCase{"IntervalTimeHigh", "Text4(6)", "65535.4999", true}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace configurations_testing
