#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// kr7040-sim as a child process for the end-to-end tests: starts it, reads the
// device path it prints, and stops or kills it. Stops it on destruction.
class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The built simulator (KR7040_SIM_PATH).
    static QString executablePath();

    // Starts the simulator with these extra arguments (faults, --log, ...) and
    // waits up to timeoutMs for the device path. False, with errorText(), when
    // it did not start or printed no path in time.
    bool start(const QStringList& arguments = {}, int timeoutMs = 10000);
    QString devicePath() const { return devicePath_; }
    QString errorText() const { return errorText_; }
    bool running() const;
    qint64 processId() const;

    // SIGTERM and wait for the clean exit (SIGKILL if it does not come).
    void stop(int timeoutMs = 5000);
    // SIGKILL: the line vanishes as when a cable is pulled.
    void kill();
    // SIGUSR1: swallow requests from now on / answer again.
    void toggleLineCut();

private:
    bool readDevicePath(int timeoutMs);

    QProcess process_;
    QString devicePath_;
    QString errorText_;
};

} // namespace e2e
