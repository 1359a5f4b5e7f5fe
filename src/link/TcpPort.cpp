#include "TcpPort.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace drivelink {

namespace {

constexpr int kMaxChunksPerPoll = 16; // as the serial port: only a line that never stops talking reaches it

} // namespace

TcpPort::TcpPort() : socket_(std::make_unique<QTcpSocket>())
{
    socket_->setReadBufferSize(kMostBufferedBytes);
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, socket_.get(), [this] { onLineLost(); });
    QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, socket_.get(),
                     [this](QAbstractSocket::SocketError) { onLineLost(); });
}

TcpPort::~TcpPort() = default;

bool TcpPort::open(const QString& device, qint32, QString* reason)
{
    close();
    device_ = device.trimmed();
    ++connection_;
    lineLost_ = false;
    QString error;
    const auto address = parseNetworkDevice(device_, &error);
    if (!address) {
        if (reason)
            *reason = error;
        return false;
    }
    if (!connectWithin(*address, connectTimeoutMs_)) {
        if (reason)
            *reason = connectFailureReason(*address);
        socket_->abort();
        return false;
    }
    // Each frame leaves the moment it is written, not when the kernel has
    // gathered enough to fill a segment.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connected_ = true;
    return true;
}

// Waits in an event loop of its own, so the windows stay serviced and the CPU idle.
bool TcpPort::connectWithin(const NetworkAddress& address, int ms)
{
    timedOut_ = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [this, &loop] {
        timedOut_ = true;
        loop.quit();
    });
    QObject::connect(socket_.get(), &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket_->connectToHost(address.host, address.port);
    if (socket_->state() != QAbstractSocket::ConnectedState && socket_->state() != QAbstractSocket::UnconnectedState) {
        deadline.start(ms);
        loop.exec();
    }
    return !timedOut_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QString TcpPort::connectFailureReason(const NetworkAddress& address) const
{
    if (timedOut_)
        return QStringLiteral("No connection within %1 ms, the time the reply wait gives one exchange. Check "
                              "the address, or raise the reply wait if the network is slow.")
            .arg(connectTimeoutMs_);
    switch (socket_->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("The connection was refused: nothing listens on port %1 of %2. Check the port, "
                              "and that the device server is in raw TCP mode.")
            .arg(address.port)
            .arg(address.host);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("The name %1 does not resolve to an address.").arg(address.host);
    case QAbstractSocket::NetworkError:
        return QStringLiteral("No route to %1 (%2). Check the cable and the network settings.")
            .arg(address.host, socket_->errorString());
    default:
        return socket_->errorString();
    }
}

void TcpPort::close()
{
    connected_ = false;
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    lineLost_ = false;
}

bool TcpPort::isOpen() const { return !lineLost_ && socket_->state() == QAbstractSocket::ConnectedState; }

// As the serial port: the far end gone is noticed in a signal, and the socket
// is closed at the next turn of the event loop or at the next look, whichever
// comes first.
void TcpPort::onLineLost()
{
    if (lineLost_ || !connected_ || socket_->state() == QAbstractSocket::ConnectedState)
        return;
    lineLost_ = true;
    const quint64 lostConnection = connection_;
    QMetaObject::invokeMethod(
        socket_.get(),
        [this, lostConnection] {
            if (connection_ == lostConnection)
                closeIfLineLost();
        },
        Qt::QueuedConnection);
}

bool TcpPort::closeIfLineLost()
{
    if (!lineLost_)
        return false;
    close();
    reportLost();
    return true;
}

void TcpPort::takeInWaitingBytes()
{
    for (int chunk = 0; chunk < kMaxChunksPerPoll && socket_->state() == QAbstractSocket::ConnectedState; ++chunk) {
        if (!socket_->waitForReadyRead(0))
            break;
    }
    if (socket_->state() != QAbstractSocket::ConnectedState && connected_)
        onLineLost();
}

int TcpPort::bytesWaiting()
{
    if (!isOpen()) {
        closeIfLineLost();
        return 0;
    }
    takeInWaitingBytes();
    if (closeIfLineLost())
        return 0;
    return int(socket_->bytesAvailable());
}

QByteArray TcpPort::peek(int maxBytes) { return isOpen() ? socket_->peek(maxBytes) : QByteArray(); }

// A socket has no receive buffer to empty: what has come is read and dropped.
void TcpPort::clearBuffers()
{
    if (!isOpen())
        return;
    takeInWaitingBytes();
    socket_->readAll();
    closeIfLineLost();
}

QByteArray TcpPort::readAll()
{
    if (!isOpen())
        return {};
    takeInWaitingBytes();
    if (closeIfLineLost())
        return {};
    return socket_->readAll();
}

void TcpPort::writeByte(quint8 byte) { writeFrame(QByteArray(1, char(byte))); }

void TcpPort::writeFrame(const QByteArray& frame)
{
    if (!isOpen())
        return;
    socket_->write(frame);
    socket_->flush(); // out now, not at the next turn of the event loop
    closeIfLineLost();
}

} // namespace drivelink
