#pragma once

#include "ReplyCheck.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Frames into words for the traffic monitor and the traffic log: pure
// functions, bytes in and text out, named from the register map.
namespace drivelink::traffic {

// "01 06 00 1F 0C 00 4B 0C"
QString hexBytes(const QByteArray& bytes);

// The four fields of an 8-byte request, or nothing for any other length.
std::optional<Request> parseRequest(const QByteArray& frame);

// "read PeakCurrent (31), count 1", "write PeakCurrent (31) = 3072 (3.00 A)".
QString describeRequest(const QByteArray& frame);

// A checked reply in words. A good single read gives its value in the unit,
// a 200-register reply the first, peak and last current, the error records
// their words in hex, a write its echo; a failed one what went wrong.
QString describeReply(const Request& request, const QByteArray& reply, ReplyVerdict verdict);

// Bytes that came but are no whole reply to request, named: "a refusal with
// a bad CRC", "a reply from slave 2", "a refusal from slave 2", "6 bytes, not
// a whole reply"; "nothing" when none came.
QString unansweredBytesText(const Request& request, const QByteArray& bytes);

// Bytes discarded before a request or while the line went quiet: "discarded
// 7 bytes that came after their attempt".
QString discardedBytesText(const QByteArray& bytes);

// "good", "bad CRC", "none within the wait" ...
QString verdictText(ReplyVerdict verdict);

// Everything but a good reply is marked as a failure (a late one included:
// the link counts it as a failed attempt).
bool isFailure(ReplyVerdict verdict);

} // namespace drivelink::traffic
