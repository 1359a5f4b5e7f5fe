#pragma once

#include "SerialPort.h"

#include <QtGlobal>

#include <memory>

class QSerialPort;

namespace drivelink {

// The serial line of the running program, over QSerialPort. The only place
// that knows the toolkit's port class; the rest of the program sees SerialPort.
//
// The link polls: bytesWaiting() and readAll() pick up what the system has
// received without waiting for the event loop to deliver it, and each byte
// written leaves at once. A line that vanishes (adapter pulled, the far end of
// a pseudo-terminal closed) closes the port and reports the loss once: from
// then on nothing is waiting, writes go nowhere and isOpen() is false.
class QtSerialPort final : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    // device: a name under /dev ("ttyUSB0") or a full path ("/dev/pts/3").
    bool open(const QString& device, qint32 baudRate, QString* reason) override;
    void close() override;
    bool isOpen() const override;
    int bytesWaiting() override;
    QByteArray peek(int maxBytes) override;
    void clearBuffers() override;
    QByteArray readAll() override;
    void writeByte(quint8 byte) override;
    QString deviceName() const override;

private:
    void takeInWaitingBytes();
    void onLineLost();
    bool closeIfLineLost();
    QString openFailureReason(const QString& device) const;

    std::unique_ptr<QSerialPort> port_;
    QString device_;  // as given to open(); the port itself opens the device it leads to
    bool lineLost_ = false;
    quint64 connection_ = 0; // counts opens, so a late close never hits a newer connection
};

} // namespace drivelink
