#pragma once

#include <QProcess>
#include <QString>

namespace app {

// kr7040-sim, the simulated drive, as a child of the program for --simulate:
// it serves a pseudo-terminal and prints the device's path as its first line.
// Stopped when this object goes.
class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts the simulator that sits beside this executable and waits for its
    // device path. False, with the reason in *error, when none came.
    bool start(QString* error);
    QString devicePath() const { return devicePath_; }
    void stop();

private:
    QProcess process_;
    QString devicePath_;
};

} // namespace app
