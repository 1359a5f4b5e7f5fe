#pragma once

#include "SimulatedDrive.h"
#include "link/SerialPort.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

namespace sim {

// The simulated drive behind the serial seam, in memory, on the test's clock
// (nowMs stamps each request with the time its last byte arrived).
// A request is answered the moment its eighth byte is written; the reply then
// waits in the receive buffer (hidden from the first Faults::replyAfterPolls
// polls). Devices: any name opens unless told otherwise.
class SimulatedSerialPort final : public drivelink::SerialPort {
public:
    SimulatedSerialPort(SimulatedDrive& drive, std::function<qint64()> nowMs);

    bool open(const QString& device, qint32 baudRate, QString* reason) override;
    void close() override;
    bool isOpen() const override { return open_; }
    int bytesWaiting() override;
    QByteArray peek(int maxBytes) override;
    void clearBuffers() override;
    QByteArray readAll() override;
    void writeByte(quint8 byte) override;
    QString deviceName() const override { return device_; }

    // The device vanishes under the open port (adapter pulled): the port
    // closes and reports the loss, as the real one does.
    void vanish();

    // open() of this device fails with this reason.
    void refuseDevice(const QString& device, const QString& reason);
    QString openedDevice() const { return device_; }
    qint32 baudRate() const { return baud_; }
    int polls() const { return polls_; }          // bytesWaiting() calls since the last request
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }

private:
    bool replyOnItsWay() const;
    void takeLandedReplies();

    // A late reply (Answer::lateMs) on its way: it lands in the receive
    // buffer at dueMs whatever the master emptied meanwhile.
    struct InFlight {
        qint64 dueMs = 0;
        QByteArray bytes;
    };

    SimulatedDrive& drive_;
    std::function<qint64()> nowMs_;
    QMap<QString, QString> refused_;
    bool open_ = false;
    QString device_;
    qint32 baud_ = 0;
    QByteArray pendingRequest_;
    QByteArray rx_;
    int hiddenPolls_ = 0;
    qint64 replyDueMs_ = 0;   // a late drive's reply arrives at this time
    QList<InFlight> inFlight_;
    int polls_ = 0;
    int openCount_ = 0;
    int closeCount_ = 0;
};

} // namespace sim
