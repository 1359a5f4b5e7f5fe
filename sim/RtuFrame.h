#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// Modbus RTU framing on the drive's side of the line, kept apart from the
// program's own so that the two check each other.
namespace sim::rtu {

// CRC-16/MODBUS (reflected polynomial 0xA001, start 0xFFFF): 01 03 00 00 00 01 gives 0x0A84.
quint16 crc16(QByteArrayView bytes);
// The CRC of all but the last two bytes matches the last two (low byte first).
bool crcIsRight(QByteArrayView frame);
void appendCrc(QByteArray& frame);

// Takes the requests out of bytes collected from a line, as a slave does: as
// soon as eight are present and their CRC is right they are a request;
// otherwise the first byte is dropped and the rest tried again, so a stray
// byte costs one request at most. Fewer than eight stay for later.
QList<QByteArray> takeRequests(QByteArray& inbound);

quint16 wordAt(const QByteArray& frame, int index);   // high byte first
void appendWord(QByteArray& frame, quint16 value);   // high byte first

} // namespace sim::rtu
