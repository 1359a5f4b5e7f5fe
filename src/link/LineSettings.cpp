#include "LineSettings.h"

namespace drivelink {

// Scales the exchange's own count by attempts / 12, rounding up. A five-attempt exchange with 24
// gives (120 + 11) / 12 = 10; a four-attempt one with 3 gives (12 + 11) / 12 = 1. Single-attempt
// exchanges and the default setting return the count unchanged.
int LineSettings::attemptsFor(int ownAttempts) const
{
    if (ownAttempts <= 1 || attempts == kDefaultAttempts)
        return ownAttempts;
    const int scaled = (ownAttempts * attempts + kDefaultAttempts - 1) / kDefaultAttempts;
    return scaled > 1 ? scaled : 1;
}

QString LineSettings::problem() const
{
    // The reply wait is checked first, so when both values are out of range only its message is
    // given.
    if (replyWaitMs < kLeastReplyWaitMs || replyWaitMs > kMostReplyWaitMs)
        return QStringLiteral("The reply wait must be from %1 to %2 ms, not %3.")
            .arg(kLeastReplyWaitMs)
            .arg(kMostReplyWaitMs)
            .arg(replyWaitMs);
    if (attempts < kLeastAttempts || attempts > kMostAttempts)
        return QStringLiteral("The number of attempts must be from %1 to %2, not %3.")
            .arg(kLeastAttempts)
            .arg(kMostAttempts)
            .arg(attempts);
    return {};
}

QString LineSettings::describe() const
{
    return QStringLiteral("Reply wait %1 ms, %2 attempts").arg(replyWaitMs).arg(attempts);
}

} // namespace drivelink
