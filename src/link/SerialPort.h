#pragma once

#include <QByteArray>
#include <QString>

namespace drivelink {

// The one seam between the link and a serial line. Production wraps QSerialPort;
// tests plug in the simulated drive. Only what the link needs, nothing more.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device at 38400 baud, 8 data bits, no parity, 2 stop bits.
    // On failure returns false and leaves the system's reason in *reason.
    virtual bool open(const QString& device, qint32 baudRate, QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual int bytesWaiting() = 0;
    virtual void clearBuffers() = 0;
    virtual QByteArray readAll() = 0;
    virtual void writeByte(quint8 byte) = 0;
};

} // namespace drivelink
