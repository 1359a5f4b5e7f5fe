/*
 * Checks one reply against the request that produced it and gives back a single ReplyCheck.
 * checkReply first rejects unknown functions and short replies. It then hands off to checkRead or
 * checkWrite, each of which runs its own field check before checkFrame. Faults add up in one
 * result, and each later check overwrites the verdict, so address or function outranks CRC, which
 * outranks byte count or echo. refusalCode recognises an exception reply on its own.
 */
#include "ReplyCheck.h"

#include "Frames.h"

namespace drivelink {

namespace {

constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteSingle = 6;

// Reads big-endian pairs that start after the address, function and byte count. For example, bytes
// 0x0C 0x00 at offsets 3 and 4 give 3072. It is only called once the length and byte count have
// both matched.
QList<quint16> decodeRegisters(const QByteArray& reply, int count)
{
    QList<quint16> registers;
    registers.reserve(count);
    for (int i = 0; i < count; ++i)
        registers.append(quint16(quint8(reply.at(3 + 2 * i)) << 8 | quint8(reply.at(4 + 2 * i))));
    return registers;
}

// Address and function, then the CRC; the byte-count or echo fault found
// before stays the verdict only if these pass.
void checkFrame(const Request& request, const QByteArray& reply, int payloadLength, ReplyCheck& check)
{
    // The address is tested before the function. Returning here skips the CRC, so this stage adds
    // at most one fault.
    if (quint8(reply.at(0)) != request.address || quint8(reply.at(1)) != request.function) {
        ++check.faults;
        check.verdict = quint8(reply.at(0)) != request.address ? ReplyVerdict::WrongAddress
                                                               : ReplyVerdict::WrongFunction;
        return;
    }
    // A CRC fault is added even after a byte-count fault, so faults can reach two.
    if (!frames::crcMatches(reply, payloadLength)) {
        ++check.faults;
        check.verdict = ReplyVerdict::BadCrc;
    }
}

ReplyCheck checkRead(const Request& request, const QByteArray& reply)
{
    ReplyCheck check;
    const int count = request.value;
    // A wrong byte count leaves registers empty but does not stop the checks.
    if (quint8(reply.at(2)) != frames::byteCountField(count)) {
        ++check.faults;
        check.verdict = ReplyVerdict::WrongByteCount;
    } else {
        check.registers = decodeRegisters(reply, count);
    }
    // For count 2, the payload is 7 bytes: address, function, byte count and four data bytes, with
    // the CRC after them.
    checkFrame(request, reply, 2 * count + 3, check);
    return check;
}

ReplyCheck checkWrite(const Request& request, const QByteArray& reply)
{
    ReplyCheck check;
    // Rebuilding the request gives the expected echo: bytes 2 to 5 hold the register and the
    // value, and a write reply repeats them.
    const QByteArray echo = frames::buildRequest(request.address, request.function, request.reg, request.value);
    if (reply.mid(2, 4) != echo.mid(2, 4)) {
        ++check.faults;
        check.verdict = ReplyVerdict::WrongEcho;
    }
    checkFrame(request, reply, 6, check);
    return check;
}

} // namespace

const char* verdictName(ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::Good: return "Good";
    case ReplyVerdict::Late: return "Late";
    case ReplyVerdict::BadCrc: return "BadCrc";
    case ReplyVerdict::WrongAddress: return "WrongAddress";
    case ReplyVerdict::WrongFunction: return "WrongFunction";
    case ReplyVerdict::WrongByteCount: return "WrongByteCount";
    case ReplyVerdict::WrongEcho: return "WrongEcho";
    case ReplyVerdict::Short: return "Short";
    case ReplyVerdict::Silent: return "Silent";
    case ReplyVerdict::TooLong: return "TooLong";
    case ReplyVerdict::Refused: return "Refused";
    case ReplyVerdict::LineLost: return "LineLost";
    case ReplyVerdict::DriveRefused: return "DriveRefused";
    case ReplyVerdict::Disagreed: return "Disagreed";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

ReplyCheck checkReply(const Request& request, const QByteArray& reply)
{
    // Only reads and writes have a known reply; anything else is never
    // decoded (a function 0xFF "read" of 59648 registers must not walk
    // 119296 bytes past an 8-byte frame).
    if (request.function != kReadHolding && request.function != kWriteSingle)
        return {ReplyVerdict::WrongFunction, 1, {}};
    // Any reply shorter than the expected length counts as one fault and is never decoded.
    const int expected = frames::replyByteCount(request.function,
                                                frames::expectedReplyLength(request.function, request.value));
    if (reply.size() < expected)
        return {ReplyVerdict::Short, 1, {}};
    return request.function == kReadHolding ? checkRead(request, reply) : checkWrite(request, reply);
}

std::optional<quint8> refusalCode(const Request& request, const QByteArray& reply)
{
    constexpr quint8 kExceptionFlag = 0x80;
    // The CRC covers only the first three bytes: address, flagged function and code.
    if (reply.size() < kRefusalLength || quint8(reply.at(0)) != request.address
        || quint8(reply.at(1)) != (request.function | kExceptionFlag) || !frames::crcMatches(reply, 3))
        return std::nullopt;
    return quint8(reply.at(2));
}

} // namespace drivelink
