#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// Pure Modbus RTU framing: bytes in, bytes or verdicts out. No port, no waits,
// so every rule is tested with plain byte arrays.
namespace drivelink::frames {

// Register values go out as 16-bit integers: the nearest integer, halves to the
// even neighbour (2150.4 -> 2150, 0.5 -> 0, 1.5 -> 2). Values outside 0..65535
// (or not a number) have no 16-bit form and give nullopt.
std::optional<quint16> toRegisterValue(double value);

// The 8-byte request: address, function, register hi/lo, value hi/lo, CRC lo/hi.
QByteArray buildRequest(quint8 address, quint8 function, quint16 reg, quint16 value);

// expectedReplyLength as the drive tool has always kept it: 2N + 6 for a read of
// N registers (one more than the real reply), 8 for a write.
int expectedReplyLength(quint8 function, quint16 countOrValue);

// The bytes receiveReply waits for: 7, 25, 405 for reads of 1, 10, 200
// registers, 8 for a write. Other read lengths wait for 2N + 5.
int replyByteCount(quint8 function, int expectedLength);

// The byte-count field a read reply of N registers must carry (144 for 200).
quint8 byteCountField(int registerCount);

bool crcMatches(const QByteArray& frame, int payloadLength);

} // namespace drivelink::frames
