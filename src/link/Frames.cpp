/*
 * Builds Modbus RTU request frames and checks the sizes and CRC of replies, with no port involved.
 */
#include "Frames.h"

#include "Crc16Modbus.h"

#include <cfenv>
#include <cmath>

namespace drivelink::frames {

std::optional<quint16> toRegisterValue(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // nearbyint follows the rounding mode, which is round-half-even unless someone changed it.
    const int oldMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(oldMode);
    // The range is checked after rounding, so 65535.4 is accepted as 65535 and -0.4 rounds to -0,
    // which passes as 0.
    if (rounded < 0 || rounded > 65535)
        return std::nullopt;
    return static_cast<quint16>(rounded);
}

QByteArray buildRequest(quint8 address, quint8 function, quint16 reg, quint16 value)
{
    QByteArray frame;
    // Six payload bytes and two CRC bytes.
    frame.reserve(8);
    frame.append(char(address));
    frame.append(char(function));
    frame.append(char(reg >> 8));
    frame.append(char(reg & 0xFF));
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
    // The CRC covers the first six bytes, exactly what has been appended so far.
    const Crc16 crc = crc16Modbus(frame);
    frame.append(char(crc.low));
    frame.append(char(crc.high));
    return frame;
}

int expectedReplyLength(quint8 function, quint16 countOrValue)
{
    // Any function other than 3 is treated as an 8-byte write echo; for a read the value is the
    // register count.
    return function == 3 ? 2 * countOrValue + 6 : 8;
}

int replyByteCount(quint8 function, int expectedLength)
{
    if (function != 3)
        return 8;
    // A read reply is address, function, count byte, 2N data bytes and CRC: 2N + 5, one less than
    // the stored length.
    return expectedLength - 1;
}

quint8 byteCountField(int registerCount)
{
    // Only one byte wide: 200 registers give 400 & 0xFF = 144.
    return static_cast<quint8>((2 * registerCount) & 0xFF);
}

bool crcMatches(const QByteArray& frame, int payloadLength)
{
    // Too short to hold the payload and both CRC bytes gives false without reading past the end.
    if (frame.size() < payloadLength + 2)
        return false;
    const Crc16 crc = crc16Modbus(QByteArrayView(frame).first(payloadLength));
    return quint8(frame.at(payloadLength)) == crc.low && quint8(frame.at(payloadLength + 1)) == crc.high;
}

} // namespace drivelink::frames
