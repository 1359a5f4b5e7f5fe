/*
 * Turns the port settings text and the link's current reply length into the pauses the link waits,
 * and builds the Exchange descriptions for the probe and for the drive commands that pace their
 * own replies. paceForOpening reads the link's expectedReplyLength at the moment it runs, so the
 * pause reflects the last request sent. Each command builder either fixes its pause when the
 * Exchange is made or, through a lambda holding the link, works it out after the request has gone.
 */
#include "Pacing.h"

#include "drive/Registers.h"

#include <QtGlobal>

#include <algorithm>

namespace drivelink {

namespace {

constexpr int kStepSettleMs = 500;
constexpr int kBitsPerCharacterAsPaced = 10;
constexpr int kStoreReplyExtraMs = 1000;
constexpr int kStoreSettleMs = 500;
constexpr int kClearEchoMsPerBytePerKiloBaud = 25;
constexpr int kClearEchoMarginMs = 5;
constexpr int kClearSettleMs = 120;
constexpr int kLooksPerAttempt = 12;

} // namespace

// Only the leading digits count: "38400,n,8,2" gives 38400 / 1000 = 38, and a text starting with a
// non-digit gives 0, which interFrameDelayFor then treats as 1.
int kiloBaudFromSettings(const QString& portSettings)
{
    int digits = 0;
    while (digits < portSettings.size() && portSettings.at(digits).isDigit())
        ++digits;
    return portSettings.left(digits).toInt() / 1000;
}

int interFrameDelayFor(int expectedReplyLength, int kiloBaud)
{
    const int divisor = kiloBaud > 0 ? kiloBaud : 1;
    return qint16(qint16(expectedReplyLength * 10) / divisor + 120);
}

void paceForOpening(Link& link, const QString& portSettings)
{
    const int kiloBaud = kiloBaudFromSettings(portSettings);
    link.setKiloBaud(kiloBaud);
    link.setInterFrameDelayMs(interFrameDelayFor(link.expectedReplyLength(), kiloBaud));
}

namespace pacing {

Exchange connectProbe()
{
    return {.reg = reg::CurrentLoopProportionalGain,
            .value = reg::kSingleCount,
            .attempts = 1,
            .waitBeforeReply = [] {},
            .waitAfterSuccess = false};
}

bool probeFoundDrive(const ExchangeResult& probe) { return probe.replyErrorCount <= kMostProbeErrors; }

Exchange stepCommand(const Link& link)
{
    // The wait is fixed when the Exchange is built, from the reply length the link holds then: 8
    // bytes at 38 kBd gives 80 / 38 = 2, so 502 ms.
    return {.function = reg::kWriteSingle,
            .reg = reg::StepTestCommand,
            .value = 1,
            .waitMs = link.expectedReplyLength() * kBitsPerCharacterAsPaced / std::max(1, link.kiloBaud())
                    + kStepSettleMs,
            .waitAfterSuccess = false};
}

Exchange storeCommand(Link& link)
{
    return {.function = reg::kWriteSingle,
            .reg = reg::StoreCommand,
            .value = 1,
            .waitBeforeReply =
                [&link] {
                    link.waitMs(link.interFrameDelayMs());
                    link.waitMs(kStoreReplyExtraMs);
                },
            .settleMs = kStoreSettleMs};
}

Exchange clearErrorsCommand(Link& link, int attempts)
{
    // The link is always paced before anything talks to the drive; the guard
    // only keeps a zero off the divisor.
    const auto echoTime = [&link] {
        const int kiloBaud = std::max(link.kiloBaud(), 1);
        link.waitMs(link.expectedReplyLength() * kClearEchoMsPerBytePerKiloBaud / kiloBaud + kClearEchoMarginMs);
        link.waitMs(kClearSettleMs);
    };
    return {.function = reg::kWriteSingle,
            .reg = reg::ClearErrorsCommand,
            .value = 1,
            .attempts = attempts,
            .waitBeforeReply = echoTime,
            .waitAfterSuccess = false};
}

int connectTimeoutMs(const LineSettings& settings) { return kLooksPerAttempt * settings.replyWaitMs; }

} // namespace pacing

} // namespace drivelink
