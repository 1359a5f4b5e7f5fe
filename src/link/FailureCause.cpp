/*
 * Turns the facts of a failed exchange into words. Modbus exception codes map to their standard
 * names, and the two read times of a late reply give an estimate of the drive's lateness and a
 * reply wait that would cover it. Every value the text suggests is capped at
 * LineSettings::kMostReplyWaitMs.
 */
#include "FailureCause.h"

#include "LineSettings.h"
#include "drive/RegisterMap.h"

#include <algorithm>

namespace drivelink {

namespace {

// The step for both roundings, so times are reported as 400 or 500, never 424.
constexpr int kRoundingMs = 100;
// The drive's lateness varies a little from reply to reply; a wait that only
// just covers the last one would fail the next.
constexpr int kSpareMs = 100;

// roundUp takes 485 to 500; roundNearest takes 424 to 400 and 450 to 500, halves going up. Both
// assume non-negative times.
qint64 roundUp(qint64 ms) { return (ms + kRoundingMs - 1) / kRoundingMs * kRoundingMs; }
qint64 roundNearest(qint64 ms) { return (ms + kRoundingMs / 2) / kRoundingMs * kRoundingMs; }

QString operationOf(quint8 function)
{
    // Any function other than a single write is worded as a read.
    return function == reg::kWriteSingle ? QStringLiteral("write") : QStringLiteral("read");
}

QString registerText(quint16 number, quint8 function)
{
    // Uses the register's name when the table knows it for this function, e.g. "PeakCurrent (31)",
    // else "register 31".
    const reg::RegisterInfo* info = reg::registerInfo(number, function);
    return info ? QStringLiteral("%1 (%2)").arg(QLatin1String(info->name)).arg(number)
                : QStringLiteral("register %1").arg(number);
}

} // namespace

QString exceptionName(quint8 code)
{
    // Codes without a case (0, 9, 12 and up) fall through the switch to "unknown".
    switch (ModbusException(code)) {
    case ModbusException::IllegalFunction: return QStringLiteral("illegal function");
    case ModbusException::IllegalDataAddress: return QStringLiteral("illegal data address");
    case ModbusException::IllegalDataValue: return QStringLiteral("illegal data value");
    case ModbusException::DeviceFailure: return QStringLiteral("device failure");
    case ModbusException::Acknowledge: return QStringLiteral("acknowledge");
    case ModbusException::Busy: return QStringLiteral("busy");
    case ModbusException::NegativeAcknowledge: return QStringLiteral("negative acknowledge");
    case ModbusException::MemoryParityError: return QStringLiteral("memory parity error");
    case ModbusException::GatewayPathUnavailable: return QStringLiteral("gateway path unavailable");
    case ModbusException::GatewayTargetFailedToRespond: return QStringLiteral("gateway target failed to respond");
    }
    return QStringLiteral("unknown");
}

bool refusalAsksToTryAgain(quint8 code)
{
    // Any other code, known or not, gives false.
    return code == quint8(ModbusException::Acknowledge) || code == quint8(ModbusException::Busy);
}

QString refusalWords(quint8 function, quint8 code)
{
    return QStringLiteral("the drive refused the %1: exception %2, %3")
        .arg(operationOf(function))
        .arg(code)
        .arg(exceptionName(code));
}

// A drive 400 ms late at the usual pacing: looks at about 122, 243, 364 and
// 485 ms, whole at 485, so it answered between 364 and 485: "about 400 ms",
// and a reply wait of 600 ms puts the first look past 485 with 100 to spare.
std::optional<LateReply> lateReplyFrom(qint64 lastIncompleteLookMs, qint64 wholeLookMs)
{
    // A first look of -1 means the reply was whole at its first look, so no lateness is reported.
    // A whole look no later than the incomplete one gives nothing either.
    if (lastIncompleteLookMs < 0 || wholeLookMs <= lastIncompleteLookMs)
        return std::nullopt;
    LateReply late;
    // Midpoint of the two looks, e.g. (364 + 485) / 2 = 424, reported as 400.
    late.answeredAfterMs = int(roundNearest((lastIncompleteLookMs + wholeLookMs) / 2));
    // The whole look rounded up plus the spare: 485 gives 500 + 100 = 600.
    const qint64 serves = roundUp(wholeLookMs) + kSpareMs;
    late.beyondLongestWait = serves > LineSettings::kMostReplyWaitMs;
    // A whole look at 5000 gives 5100, which is beyond the longest wait and is capped at 5000.
    late.replyWaitThatServesMs = int(std::min<qint64>(serves, LineSettings::kMostReplyWaitMs));
    return late;
}

QString windowExplanation(const FailureCause& cause)
{
    // A refusal takes precedence: lateness is not mentioned when the drive refused.
    if (cause.exceptionCode)
        return QStringLiteral("The drive refused the %1 of %2: exception %3, %4.")
            .arg(operationOf(cause.function), registerText(cause.reg, cause.function))
            .arg(*cause.exceptionCode)
            .arg(exceptionName(*cause.exceptionCode));
    // Empty when there was neither a refusal nor a late reply.
    if (!cause.late)
        return {};
    if (cause.late->beyondLongestWait)
        return QStringLiteral("The drive answers about %1 ms late, later than the longest reply wait (%2 ms) allows.")
            .arg(cause.late->answeredAfterMs)
            .arg(LineSettings::kMostReplyWaitMs);
    return QStringLiteral("The drive answers about %1 ms late; set Communication > Line Settings… > Reply wait to %2 ms.")
        .arg(cause.late->answeredAfterMs)
        .arg(cause.late->replyWaitThatServesMs);
}

// The same judgment as the window's, worded for the tool's command-line option.
QString toolLateAdvice(const LateReply& late)
{
    if (late.beyondLongestWait)
        return QStringLiteral("the drive answers about %1 ms late, more than --reply-timeout %2 allows")
            .arg(late.answeredAfterMs)
            .arg(LineSettings::kMostReplyWaitMs);
    return QStringLiteral("the drive answers about %1 ms late, try --reply-timeout %2")
        .arg(late.answeredAfterMs)
        .arg(late.replyWaitThatServesMs);
}

} // namespace drivelink
