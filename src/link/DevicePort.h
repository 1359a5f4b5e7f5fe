#pragma once

#include "SerialPort.h"

#include <QString>

#include <memory>

namespace drivelink {

// The one choice of transport: "tcp://HOST:PORT" reaches a drive through a
// device server on the network (TcpPort); any other device is a serial port
// (QtSerialPort).
std::unique_ptr<SerialPort> makePortFor(const QString& device);

// The port of the program and of the tool, which may be pointed at a serial
// device one time and at the network the next: each open() makes the port
// that its device asks for, and everything else goes to that port.
class DevicePort final : public SerialPort {
public:
    DevicePort();
    ~DevicePort() override;
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;

    bool open(const QString& device, qint32 baudRate, QString* reason) override;
    void close() override;
    bool isOpen() const override;
    int bytesWaiting() override;
    QByteArray peek(int maxBytes) override;
    void clearBuffers() override;
    QByteArray readAll() override;
    void writeByte(quint8 byte) override;
    bool writesWholeFrames() const override;
    void writeFrame(const QByteArray& frame) override;
    QString deviceName() const override;
    void setConnectTimeoutMs(int ms) override { connectTimeoutMs_ = ms; }

private:
    std::unique_ptr<SerialPort> port_;  // the last one opened, kept for its device name
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
};

} // namespace drivelink
