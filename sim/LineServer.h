#pragma once

#include "SimulatedDrive.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace sim {

// Serves the simulated drive on a real file descriptor: the master side of a
// pseudo-terminal (the program opens the slave path like any serial port) or a
// real serial device at 38400 baud, 8 data bits, no parity, 2 stop bits.
//
// Framing as a slave on a real line does it: bytes are collected; as soon as
// eight are present and their CRC is right they are a request and are
// answered; otherwise the first byte is dropped and the rest tried again, so
// a stray byte costs one request at most.
class LineServer final : public QObject {
public:
    explicit LineServer(SimulatedDrive& drive);
    ~LineServer() override;

    bool openPseudoTerminal(QString* reason);
    bool openDevice(const QString& path, QString* reason);
    // The path a client opens: the pty's slave or the device itself.
    QString devicePath() const { return devicePath_; }
    bool lineOpen() const { return fd_ >= 0; }

    // One line per request: milliseconds since start, request and reply in hex.
    bool setLogFile(const QString& path, QString* reason);

    // The line is gone for good: the descriptors are closed, a client sees
    // its port fail. Over a pty the path disappears with it.
    void closeLine();
    // A pulled cable that can be plugged back: requests are swallowed, nothing
    // is answered, while the port itself stays usable.
    void setLineCut(bool cut) { lineCut_ = cut; }
    bool lineCut() const { return lineCut_; }

private:
    bool startServing(int fd, QString* reason);
    void readAvailable();
    void serveFrames();
    void serveRequest(const QByteArray& request);
    void send(const QByteArray& bytes);
    void writePending();
    void logFrame(qint64 timeMs, const QByteArray& request, const QByteArray& reply);

    SimulatedDrive& drive_;
    int fd_ = -1;
    int slaveKeepAlive_ = -1;
    QString devicePath_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray inbound_;
    QByteArray outbound_;
    QElapsedTimer sinceStart_;
    QFile log_;
    bool lineCut_ = false;
};

} // namespace sim
