// The technician's reply wait and attempts: the defaults change nothing on the
// wire, a longer wait lets a late drive's reply count, and the attempts scale
// every exchange's own count.
#include "support/DriveFixture.h"

#include "link/LineSettings.h"
#include "drive/Registers.h"

#include <gtest/gtest.h>

using drivelink::LineSettings;
using drivelink::ReplyVerdict;
using testing_support::DriveRig;
namespace reg = drivelink::reg;

namespace {

QList<int> requestBytes() { return QList<int>(8, 1); }

TEST(LineSettings, attemptsScaleEachExchangesOwnCountRoundedUp)
{
    struct Case {
        int attempts;
        int ownAttempts;
        int expected;
    };
    const Case cases[] = {
        {12, 12, 12}, {12, 5, 5}, {12, 4, 4}, {12, 1, 1},   // the defaults change nothing
        {24, 12, 24}, {24, 5, 10}, {24, 4, 8}, {24, 1, 1},  // the probe stays one attempt
        {3, 12, 3},   {3, 5, 2},   {3, 4, 1},               // never below one
        {1, 12, 1},   {1, 5, 1},   {30, 4, 10},
    };
    for (const Case& c : cases) {
        LineSettings settings;
        settings.attempts = c.attempts;
        EXPECT_EQ(settings.attemptsFor(c.ownAttempts), c.expected) << c.attempts << " for " << c.ownAttempts;
    }
}

TEST(LineSettings, valuesOutsideTheirLimitsAreNamed)
{
    struct Case {
        int replyWaitMs;
        int attempts;
        const char* problem;
    };
    const Case cases[] = {
        {120, 12, ""},
        {5000, 1, ""},
        {120, 30, ""},
        {119, 12, "The reply wait must be from 120 to 5000 ms, not 119."},
        {5001, 12, "The reply wait must be from 120 to 5000 ms, not 5001."},
        {1000, 0, "The number of attempts must be from 1 to 30, not 0."},
        {1000, 31, "The number of attempts must be from 1 to 30, not 31."},
    };
    for (const Case& c : cases)
        EXPECT_EQ((LineSettings{c.replyWaitMs, c.attempts}.problem()), QLatin1String(c.problem));
    EXPECT_TRUE(LineSettings{}.isDefault());
    EXPECT_FALSE((LineSettings{1000, 12}.isDefault()));
}

// The pause before the first look at the reply grows by the difference; the
// request bytes' 1 ms and the waits after the reply stay as they are.
TEST(LineSettings, theReplyWaitLengthensOnlyThePauseBeforeTheFirstLook)
{
    DriveRig defaults;
    ASSERT_TRUE(defaults.link.read(reg::CurrentLoopProportionalGain));
    EXPECT_EQ(defaults.clock.waits(), requestBytes() + QList<int>({120, 120, 120}));

    DriveRig longer;
    longer.link.setLineSettings({1000, 12});
    ASSERT_TRUE(longer.link.read(reg::CurrentLoopProportionalGain));
    EXPECT_EQ(longer.clock.waits(), requestBytes() + QList<int>({120, 880, 120, 120}));

    // An exchange with its own pause (the step command's 502 ms) gets the same extra.
    DriveRig own;
    own.link.setLineSettings({1000, 12});
    const drivelink::Exchange step{.function = reg::kWriteSingle,
                                   .reg = reg::StepTestCommand,
                                   .value = 0,
                                   .waitMs = 502,
                                   .waitAfterSuccess = false};
    ASSERT_TRUE(own.link.run(step));
    EXPECT_EQ(own.clock.waits(), requestBytes() + QList<int>({502, 880, 120}));
}

// A drive that answers 400 ms after the request: every attempt is late with
// the defaults, the first is good with a reply wait of 1000 ms.
TEST(LineSettings, aDriveAnsweringLateNeedsTheLongerReplyWait)
{
    DriveRig defaults;
    defaults.drive.faults().replyDelayMs = 400;
    const auto late = defaults.link.read(reg::CurrentLoopProportionalGain);
    EXPECT_EQ(late.verdict, ReplyVerdict::Late);
    EXPECT_EQ(late.attempts, 12);
    EXPECT_EQ(late.replyErrorCount, 3) << "complete only after three waits of 120 ms";

    DriveRig patient;
    patient.drive.faults().replyDelayMs = 400;
    patient.link.setLineSettings({1000, 12});
    const auto good = patient.link.read(reg::CurrentLoopProportionalGain);
    EXPECT_TRUE(good);
    EXPECT_EQ(good.attempts, 1);
    EXPECT_EQ(good.unsignedRegister(), 1000);
}

TEST(LineSettings, theAttemptsReachEveryKindOfExchange)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    rig.link.setLineSettings({120, 3});
    EXPECT_EQ(rig.link.read(reg::CurrentLoopProportionalGain).attempts, 3);
    EXPECT_EQ(rig.link.write(reg::CurrentLoopProportionalGain, quint16(1000), 5).attempts, 2);
    EXPECT_EQ(rig.link.readRegistersWithRetry(1, reg::CurrentLoopProportionalGain, 1).attempts, 1);
    EXPECT_EQ(rig.drive.frames().size(), 3 + 2 + 1);
}

} // namespace
