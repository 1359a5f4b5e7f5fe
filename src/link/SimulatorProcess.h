#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace drivelink {

// kr7040-sim as a child process: starts it, reads the device path it prints as
// its first line, and stops or kills it. Stopped when this object goes; should
// the parent be killed outright, the simulator goes with it.
class SimulatorProcess {
public:
    // Starting the simulator and opening its pseudo-terminal takes well under
    // a second; ten seconds covers a loaded machine.
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kStopTimeoutMs = 3000;

    explicit SimulatorProcess(QString program);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The kr7040-sim that sits beside this executable.
    static QString besideThisProgram();

    // Starts the simulator with these arguments (faults, registers, ...) and
    // waits up to timeoutMs for its device path. False, with errorText(), when
    // it did not start or printed no path in time.
    bool start(const QStringList& arguments = {}, int timeoutMs = kStartTimeoutMs);
    QString devicePath() const { return devicePath_; }
    QString errorText() const { return errorText_; }
    bool running() const;
    qint64 processId() const;

    // SIGTERM and wait for the clean exit (SIGKILL if it does not come).
    void stop(int timeoutMs = kStopTimeoutMs);
    // SIGKILL: the line vanishes as when a cable is pulled.
    void kill();
    // SIGUSR1: swallow requests from now on / answer again.
    void toggleLineCut();

private:
    bool readDevicePath(int timeoutMs);
    bool fail(const QString& why);

    QString program_;
    QProcess process_;
    QString devicePath_;
    QString errorText_;
};

} // namespace drivelink
