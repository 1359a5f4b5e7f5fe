/*
 * Runs kr7040-sim as a child process whose output is read only. The first line it prints is taken
 * as the device path of its pseudo-terminal. start() ends any earlier run and clears the old path
 * and error before it launches. Launching and reading the line must each finish within timeoutMs.
 * stop() asks with SIGTERM and falls back to SIGKILL; kill() goes straight to SIGKILL.
 * toggleLineCut() sends SIGUSR1 to the running simulator, and the destructor stops it.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace e2e {

SimProcess::SimProcess()
{
    // The simulator's complaints (bad option, line failed) end up in the test's log.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes its simulator with it instead of leaving it behind.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

SimProcess::~SimProcess() { stop(); }

QString SimProcess::executablePath() { return QStringLiteral(KR7040_SIM_PATH); }

bool SimProcess::start(const QStringList& arguments, int timeoutMs)
{
    // A second start() never leaves the first simulator running, and it never reports the first
    // run's path or error.
    stop();
    devicePath_.clear();
    errorText_.clear();
    process_.start(executablePath(), arguments, QIODevice::ReadOnly);
    if (!process_.waitForStarted(timeoutMs)) {
        errorText_ = QStringLiteral("kr7040-sim did not start: %1").arg(process_.errorString());
        return false;
    }
    return readDevicePath(timeoutMs);
}

bool SimProcess::readDevicePath(int timeoutMs)
{
    // A single deadline covers the whole loop, so several partial reads together still take no
    // longer than timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || deadline.hasExpired()
            || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
            // The process may exit, or the deadline may pass, just after the line has arrived; a
            // complete line already buffered still counts.
            if (process_.canReadLine())
                break;
            errorText_ = QStringLiteral("kr7040-sim printed no device path (exit code %1)")
                             .arg(process_.exitCode());
            // With no path there is nothing to talk to, so the child is not left running.
            stop();
            return false;
        }
    }
    // Only the first line is consumed; the trailing line break and any spaces are trimmed away.
    devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return !devicePath_.isEmpty();
}

bool SimProcess::running() const { return process_.state() == QProcess::Running; }

qint64 SimProcess::processId() const { return process_.processId(); }

void SimProcess::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // The simulator gets timeoutMs to exit on SIGTERM; if it does not, it is killed and given the
    // same time again.
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
    }
}

void SimProcess::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    // Waits for the exit so that, on return, the other end of the line has already gone.
    process_.waitForFinished();
}

void SimProcess::toggleLineCut()
{
    // A process that is not running is never signalled, so a stale process id receives nothing.
    if (running())
        ::kill(pid_t(process_.processId()), SIGUSR1);
}

} // namespace e2e
