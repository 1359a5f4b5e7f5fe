#pragma once

#include "SimulatedDrive.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

namespace sim {

// What kr7040-sim serves the drive on, a pseudo-terminal, a serial device or
// a TCP port, as its command line and signals work it: the address a client
// opens, the frame log, a cut that can be mended and a close for good.
class ServedLine : public QObject {
public:
    explicit ServedLine(SimulatedDrive& drive) : drive_(drive) { sinceStart_.start(); }

    // What a client opens: a device path, or tcp://ADDRESS:PORT.
    virtual QString devicePath() const = 0;
    // The line is gone for good; a client sees its port fail.
    virtual void closeLine() = 0;

    // One line per request: milliseconds since start, request and reply in hex.
    bool setLogFile(const QString& path, QString* reason);

    // A pulled cable that can be plugged back: requests are swallowed, nothing
    // is answered, while the port itself stays usable.
    void setLineCut(bool cut) { lineCut_ = cut; }
    bool lineCut() const { return lineCut_; }

protected:
    // The drive's answer to one request, logged with the time it came.
    Answer answerAndLog(const QByteArray& request);

    SimulatedDrive& drive_;
    bool lineCut_ = false;

private:
    QElapsedTimer sinceStart_;
    QFile log_;
};

} // namespace sim
