/*
 * Modbus RTU helpers: a CRC-16 computed byte by byte from a table built at compile time, checked
 * and appended low byte first, plus a splitter that pulls 8-byte requests out of collected line
 * bytes and big-endian register word helpers that build and read frame fields.
 */
#include "RtuFrame.h"

#include <array>

namespace sim::rtu {

namespace {

// One entry per value of the low byte: what eight shift-and-xor steps of the
// reflected polynomial do to it.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned value = i;
        for (int step = 0; step < 8; ++step)
            value = (value & 1u) ? (value >> 1) ^ 0xA001u : value >> 1;
        table[i] = quint16(value);
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

} // namespace

quint16 crc16(QByteArrayView bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes)
        crc = quint16((crc >> 8) ^ kCrcTable[(crc ^ quint8(byte)) & 0xFF]);
    return crc;
}

bool crcIsRight(QByteArrayView frame)
{
    // Two bytes would be a CRC with no payload, so anything under three is rejected.
    if (frame.size() < 3)
        return false;
    const quint16 crc = crc16(frame.first(frame.size() - 2));
    return quint8(frame.at(frame.size() - 2)) == (crc & 0xFF) && quint8(frame.at(frame.size() - 1)) == (crc >> 8);
}

void appendCrc(QByteArray& frame)
{
    const quint16 crc = crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

QList<QByteArray> takeRequests(QByteArray& inbound)
{
    constexpr int kRequestLength = 8;
    QList<QByteArray> requests;
    while (inbound.size() >= kRequestLength) {
        const QByteArray candidate = inbound.first(kRequestLength);
        if (crcIsRight(candidate)) {
            inbound.remove(0, kRequestLength);
            requests.append(candidate);
        } else {
            inbound.remove(0, 1);
        }
    }
    return requests;
}

quint16 wordAt(const QByteArray& frame, int index)
{
    // For example, bytes 00 1F at index give register number 31.
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

void appendWord(QByteArray& frame, quint16 value)
{
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

} // namespace sim::rtu
