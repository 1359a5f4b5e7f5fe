/*
 * Computes CRC-16/MODBUS bit by bit: each byte is XORed into the low end, then eight right shifts,
 * XORing 0xA001 whenever a 1 falls out.
 */
#include "Crc16Modbus.h"

namespace drivelink {

Crc16 crc16Modbus(QByteArrayView data)
{
    quint16 crc = 0xFFFF;
    for (char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    // Split low byte first, the order the frame carries it.
    return {static_cast<quint8>(crc & 0xFF), static_cast<quint8>(crc >> 8)};
}

} // namespace drivelink
