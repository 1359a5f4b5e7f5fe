#pragma once

#include "ServedLine.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace sim {

// Serves the simulated drive on a real file descriptor: the master side of a
// pseudo-terminal (the program opens the slave path like any serial port) or a
// real serial device at 38400 baud, 8 data bits, no parity, 2 stop bits.
//
// Framing as a slave on a real line does it (rtu::takeRequests).
class LineServer final : public ServedLine {
public:
    explicit LineServer(SimulatedDrive& drive);
    ~LineServer() override;

    bool openPseudoTerminal(QString* reason);
    bool openDevice(const QString& path, QString* reason);
    // The path a client opens: the pty's slave or the device itself.
    QString devicePath() const override { return devicePath_; }
    bool lineOpen() const { return fd_ >= 0; }

    // The descriptors are closed; over a pty the path disappears with it.
    void closeLine() override;

private:
    bool startServing(int fd, QString* reason);
    void readAvailable();
    void serveFrames();
    void serveRequest(const QByteArray& request);
    void send(const QByteArray& bytes);
    void writePending();

    int fd_ = -1;
    int slaveKeepAlive_ = -1;
    QString devicePath_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray inbound_;
    QByteArray outbound_;
};

} // namespace sim
