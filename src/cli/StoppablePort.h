#pragma once

#include "link/SerialPort.h"

namespace cli {

// The serial port with a way to cut the line from the tool's side: stop()
// closes the device and reports it lost, so the link ends the exchange under
// way and sends nothing more. Used when the traffic log can no longer be
// written, since every frame was promised to it.
class StoppablePort final : public drivelink::SerialPort {
public:
    explicit StoppablePort(drivelink::SerialPort& device) : device_(device)
    {
        device_.setLostHandler([this] { reportLost(); });
    }
    ~StoppablePort() override { device_.setLostHandler({}); }

    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        device_.close();
        reportLost();
    }

    bool open(const QString& device, qint32 baudRate, QString* reason) override
    {
        return !stopped_ && device_.open(device, baudRate, reason);
    }
    void close() override { device_.close(); }
    bool isOpen() const override { return !stopped_ && device_.isOpen(); }
    int bytesWaiting() override { return stopped_ ? 0 : device_.bytesWaiting(); }
    QByteArray peek(int maxBytes) override { return stopped_ ? QByteArray() : device_.peek(maxBytes); }
    bool writesWholeFrames() const override { return device_.writesWholeFrames(); }
    void writeFrame(const QByteArray& frame) override
    {
        if (!stopped_)
            device_.writeFrame(frame);
    }
    void clearBuffers() override
    {
        if (!stopped_)
            device_.clearBuffers();
    }
    QByteArray readAll() override { return stopped_ ? QByteArray() : device_.readAll(); }
    void writeByte(quint8 byte) override
    {
        if (!stopped_)
            device_.writeByte(byte);
    }
    QString deviceName() const override { return device_.deviceName(); }
    void setConnectTimeoutMs(int ms) override { device_.setConnectTimeoutMs(ms); }

private:
    drivelink::SerialPort& device_;
    bool stopped_ = false;
};

} // namespace cli
