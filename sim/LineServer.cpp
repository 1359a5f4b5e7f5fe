#include "LineServer.h"

#include "RtuFrame.h"

#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

QString systemError(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Raw bytes at 38400 baud, 8 data bits, no parity, 2 stop bits, no flow
// control, reads that never block.
bool setRawLine(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B38400);
    ::cfsetospeed(&settings, B38400);
    settings.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

LineServer::LineServer(SimulatedDrive& drive) : ServedLine(drive) {}

LineServer::~LineServer()
{
    readNotifier_.reset();
    writeNotifier_.reset();
    closeLine();
}

bool LineServer::openPseudoTerminal(QString* reason)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *reason = systemError(QStringLiteral("posix_openpt"));
        return false;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        *reason = systemError(QStringLiteral("pseudo-terminal set-up"));
        ::close(master);
        return false;
    }
    // The server keeps the slave open itself: without it, every time the
    // program closes its port the master would read end-of-file and hang-up
    // until someone opened the slave again. Nobody ever reads this descriptor,
    // so every byte the master writes still goes to the program.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || !setRawLine(slave)) {
        *reason = systemError(QStringLiteral("opening %1").arg(QString::fromLocal8Bit(name)));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    slaveKeepAlive_ = slave;
    devicePath_ = QString::fromLocal8Bit(name);
    return startServing(master, reason);
}

bool LineServer::openDevice(const QString& path, QString* reason)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *reason = systemError(path);
        return false;
    }
    if (!setRawLine(fd)) {
        *reason = systemError(QStringLiteral("setting %1 to 38400 8N2").arg(path));
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    devicePath_ = path;
    return startServing(fd, reason);
}

bool LineServer::startServing(int fd, QString* reason)
{
    if (!setNonBlocking(fd)) {
        *reason = systemError(QStringLiteral("non-blocking mode"));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &LineServer::readAvailable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &LineServer::writePending);
    return true;
}


void LineServer::closeLine()
{
    // closeLine may run inside a notifier's own signal: hand them to the
    // event loop to delete rather than deleting them under their feet.
    for (auto* notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (slaveKeepAlive_ >= 0)
        ::close(slaveKeepAlive_);
    fd_ = -1;
    slaveKeepAlive_ = -1;
    inbound_.clear();
    outbound_.clear();
}

void LineServer::readAvailable()
{
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            if (!lineCut_)
                inbound_.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        // End of file or an I/O error: the other side is gone for good (a
        // device unplugged). Closing stops the notifier from firing forever.
        std::fprintf(stderr, "kr7040-sim: the line failed (%s); no longer serving\n",
                     got == 0 ? "end of file" : std::strerror(errno));
        closeLine();
        return;
    }
    serveFrames();
}

void LineServer::serveFrames()
{
    for (const QByteArray& request : rtu::takeRequests(inbound_))
        serveRequest(request);
}

void LineServer::serveRequest(const QByteArray& request)
{
    const Answer answer = answerAndLog(request);
    if (answer.bytes.isEmpty())
        return;
    if (const int delayMs = answer.delayMs + answer.lateMs; delayMs > 0)
        QTimer::singleShot(delayMs, this, [this, bytes = answer.bytes] { send(bytes); });
    else
        send(answer.bytes);
}

void LineServer::send(const QByteArray& bytes)
{
    if (fd_ < 0 || lineCut_)
        return;
    outbound_.append(bytes);
    writePending();
}

void LineServer::writePending()
{
    while (!outbound_.isEmpty()) {
        const ssize_t sent = ::write(fd_, outbound_.constData(), size_t(outbound_.size()));
        if (sent > 0) {
            outbound_.remove(0, sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            break;
        } else {
            std::fprintf(stderr, "kr7040-sim: writing the reply failed (%s)\n", std::strerror(errno));
            outbound_.clear();
            break;
        }
    }
    // Wait for room only while something is left; an idle write notifier would fire at once, forever.
    writeNotifier_->setEnabled(!outbound_.isEmpty());
}


} // namespace sim
