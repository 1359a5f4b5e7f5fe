#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Why a failed exchange failed, beyond its verdict, in words a technician can
// act on: the drive's refusal by its Modbus exception code, or a drive that
// answers, but later than the reply wait allows. Pure: numbers in, text out.
namespace drivelink {

// The Modbus exception codes a refusal carries.
enum class ModbusException : quint8 {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    DeviceFailure = 4,
    Acknowledge = 5,
    Busy = 6,
    NegativeAcknowledge = 7,
    MemoryParityError = 8,
    GatewayPathUnavailable = 10,
    GatewayTargetFailedToRespond = 11,
};

// The standard name of a Modbus exception code: 1 "illegal function" to
// 11 "gateway target failed to respond"; "unknown" for any other (9, 12 on).
QString exceptionName(quint8 code);

// Codes 5 (acknowledge) and 6 (busy) mean "ask again later": those refusals
// count as failed attempts, every other one ends the exchange at once.
bool refusalAsksToTryAgain(quint8 code);

// "the drive refused the read: exception 2, illegal data address"
QString refusalWords(quint8 function, quint8 code);

// A drive whose whole reply was first seen only at a later look. The times
// count from the request's last byte: the last look that found the reply
// incomplete and the one that found it whole, so the drive answered between
// the two (120 ms apart at the usual pacing).
struct LateReply {
    int answeredAfterMs = 0;        // the middle of the two looks, to the nearest 100 ms
    int replyWaitThatServesMs = 0;  // the whole look rounded up to 100 ms, and 100 ms to spare
    bool beyondLongestWait = false; // even the longest reply wait would not serve

    friend bool operator==(const LateReply&, const LateReply&) = default;
};
// Nothing when the reply was whole at the first look.
std::optional<LateReply> lateReplyFrom(qint64 lastIncompleteLookMs, qint64 wholeLookMs);

struct FailureCause {
    quint8 function = 3;
    quint16 reg = 0;
    std::optional<quint8> exceptionCode;  // the drive refused
    std::optional<LateReply> late;        // the last attempt's reply came whole only at a later look

    bool any() const { return exceptionCode || late; }
};

// The English line under the window's communication error box: "The drive
// refused the read of PeakCurrent (31): exception 2, illegal data address." or
// "The drive answers about 400 ms late; set Communication > Line Settings… >
// Reply wait to 600 ms."; empty when there is nothing to add.
QString windowExplanation(const FailureCause& cause);

// The tool's addition to its one line: "the drive answers about 400 ms late,
// try --reply-timeout 600".
QString toolLateAdvice(const LateReply& late);

} // namespace drivelink
