#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// The verdict on one attempt and the pure check of a reply against its
// request: bytes in, verdict and registers out. No port, no waits, no boxes.
namespace drivelink {

enum class ReplyVerdict {
    Good,
    Late,           // right, but not all there at the first poll: the attempt counts as failed
    BadCrc,
    WrongAddress,
    WrongFunction,  // the reply's function code differs, or the request's is neither 3 nor 6
    WrongByteCount,
    WrongEcho,      // a write reply that does not repeat register and value
    Short,          // fewer bytes read than the poll reported (the line went mid-reply)
    Silent,         // no complete reply within the twelve polls
    TooLong,        // more bytes waiting than the reply can have
    Refused,        // the value had no 16-bit form: nothing was sent
    LineLost,       // the serial device vanished
    DriveRefused,   // the drive answered with a Modbus exception: address, function | 0x80, code, CRC
    Disagreed,      // not an attempt's: reads that had to agree did not (Link::readRegistersConfirmed)
};

// A stable English name for logs and test names ("BadCrc").
const char* verdictName(ReplyVerdict verdict);

// What went out: the four fields of the 8-byte request.
struct Request {
    quint8 address = 1;
    quint8 function = 3;
    quint16 reg = 0;
    quint16 value = 1;  // register count of a read, value of a write
};

struct ReplyCheck {
    ReplyVerdict verdict = ReplyVerdict::Good;
    // Failed checks; each adds one to the link's reply error count. A wrong
    // address or function stops the checks before the CRC.
    int faults = 0;
    // A read reply's registers, unsigned, whenever its byte count was right,
    // even if a later check failed. Empty for writes.
    QList<quint16> registers;
};

// The reply to request, as read. Order and counting as the drive tool always
// did it: byte count (reads) or echo (writes) first without stopping, then
// address and function, then the CRC. The verdict names the fault that
// decides the message: address or function before CRC before the silent
// byte-count and echo faults. Bytes beyond the expected length are ignored;
// decoding never reads past the frame.
ReplyCheck checkReply(const Request& request, const QByteArray& reply);

// A refusal is 5 bytes: the request's address, its function with bit 7 set,
// the exception code and a good CRC. Its code when reply starts with one,
// nothing otherwise (a normal reply's function never has bit 7 set).
constexpr int kRefusalLength = 5;
std::optional<quint8> refusalCode(const Request& request, const QByteArray& reply);

} // namespace drivelink
