#pragma once

#include "PortMap.h"
#include "SerialPort.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class QTcpSocket;

namespace drivelink {


// The same RTU frames over a socket. The device server turns each request
// into bytes on its serial line and cuts frames where the bytes pause, so a
// request is written whole. The link polls as it does a serial port: what has
// come in is taken from the system at each look, without the event loop.
// A connection the far end closes is a lost line, as a pulled adapter is.
class TcpPort final : public SerialPort {
public:
    TcpPort();
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    // Connects within the time set below; the baud rate is the device server's business.
    bool open(const QString& device, qint32 baudRate, QString* reason) override;
    void close() override;
    bool isOpen() const override;
    int bytesWaiting() override;
    QByteArray peek(int maxBytes) override;
    void clearBuffers() override;
    QByteArray readAll() override;
    void writeByte(quint8 byte) override;
    bool writesWholeFrames() const override { return true; }
    void writeFrame(const QByteArray& frame) override;
    QString deviceName() const override { return device_; }
    void setConnectTimeoutMs(int ms) override { connectTimeoutMs_ = ms; }

private:
    bool connectWithin(const NetworkAddress& address, int ms);
    QString connectFailureReason(const NetworkAddress& address) const;
    void takeInWaitingBytes();
    void onLineLost();
    bool closeIfLineLost();

    std::unique_ptr<QTcpSocket> socket_;
    QString device_;
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    bool timedOut_ = false;
    bool connected_ = false; // from a good open() to close(): only then is a loss news
    bool lineLost_ = false;
    quint64 connection_ = 0; // counts opens, so a late close never hits a newer connection
};

} // namespace drivelink
