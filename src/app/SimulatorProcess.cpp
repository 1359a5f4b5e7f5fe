/*
 * Runs kr7040-sim from the application's directory and takes the first line of its standard output
 * as the device path. start() waits for that line and stops the child on any failure. stop() asks
 * the child to end and kills it if it lingers, and the destructor calls stop().
 */
#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace app {

namespace {
// Starting the simulator and opening its pseudo-terminal takes well under a
// second; ten seconds covers a loaded machine.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;
} // namespace

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

bool SimulatorProcess::start(QString* error)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kr7040-sim"));
    // The child's standard error passes through to ours, while its standard output stays readable
    // here.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Should this program be killed outright, the simulator goes with it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_.start(program, {});
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
        return false;
    }
    // Data can arrive without a full line, so the loop waits again until a line is complete,
    // giving each wait ten seconds.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(kStartTimeoutMs)) {
            *error = QStringLiteral("%1 printed no device path").arg(program);
            stop();
            return false;
        }
    }
    devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    if (devicePath_.isEmpty()) {
        *error = QStringLiteral("%1 printed an empty device path").arg(program);
        stop();
        return false;
    }
    return true;
}

void SimulatorProcess::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // On Unix terminate sends SIGTERM, which the simulator handles by leaving its event loop.
    // After 3 s it is killed outright.
    process_.terminate();
    if (!process_.waitForFinished(kStopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(kStopTimeoutMs);
    }
}

} // namespace app
