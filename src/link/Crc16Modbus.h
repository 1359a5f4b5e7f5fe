#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace drivelink {

struct Crc16 {
    quint8 low = 0xFF;
    quint8 high = 0xFF;
    friend bool operator==(const Crc16&, const Crc16&) = default;
};

// CRC-16/MODBUS (reflected polynomial 0xA001, start 0xFFFF) over every byte of
// data. A frame carries the low byte first: 01 03 00 00 00 01 gives 84 0A.
Crc16 crc16Modbus(QByteArrayView data);

} // namespace drivelink
