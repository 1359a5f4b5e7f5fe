/*
 * Runs the simulator as a child process and reads the first line it prints, which names its
 * device. start stops any earlier run and waits for the launch, then for that line, giving each
 * step its own timeoutMs. Any failure stores a message in errorText_ and stops the child. On Linux
 * the child is also sent SIGTERM when its parent dies.
 */
#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <utility>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace drivelink {

SimulatorProcess::SimulatorProcess(QString program) : program_(std::move(program))
{
    // The simulator's complaints (bad option, line failed) reach our own error output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Runs in the child before exec, so a crashed program leaves no simulator behind.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
}

SimulatorProcess::~SimulatorProcess() { stop(); }

QString SimulatorProcess::besideThisProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kr7040-sim"));
}

bool SimulatorProcess::start(const QStringList& arguments, int timeoutMs)
{
    // Clearing the old results here means a failed start never reports a stale device path.
    stop();
    devicePath_.clear();
    errorText_.clear();
    process_.start(program_, arguments, QIODevice::ReadOnly);
    if (!process_.waitForStarted(timeoutMs))
        return fail(QStringLiteral("cannot start %1: %2").arg(program_, process_.errorString()));
    return readDevicePath(timeoutMs);
}

bool SimulatorProcess::readDevicePath(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The loop waits until a whole line is buffered. Before failing it checks once more, because
    // the line may arrive together with the child's exit.
    while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || deadline.hasExpired()
            || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
            if (process_.canReadLine())
                break;
            return fail(QStringLiteral("%1 printed no device path (exit code %2)")
                            .arg(program_)
                            .arg(process_.exitCode()));
        }
    }
    // Trimming drops the line ending; a line that is blank after trimming is treated as a failure.
    devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    if (devicePath_.isEmpty())
        return fail(QStringLiteral("%1 printed an empty device path").arg(program_));
    return true;
}

bool SimulatorProcess::fail(const QString& why)
{
    // The message survives, since stop never touches errorText_.
    errorText_ = why;
    stop();
    return false;
}

bool SimulatorProcess::running() const { return process_.state() == QProcess::Running; }

qint64 SimulatorProcess::processId() const { return process_.processId(); }

void SimulatorProcess::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks the child to end first and waits timeoutMs, then forces it and waits the same again.
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
    }
}

void SimulatorProcess::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    // Waits with Qt's default timeout.
    process_.waitForFinished();
}

void SimulatorProcess::toggleLineCut()
{
#ifdef Q_OS_UNIX
    // Sends SIGUSR1 to the running child; this does nothing when the child is not running or off
    // Unix.
    if (running())
        ::kill(pid_t(process_.processId()), SIGUSR1);
#endif
}

} // namespace drivelink
