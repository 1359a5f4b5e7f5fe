/*
 * Serves the simulated drive over TCP. accept() gives each new socket an empty inbound buffer.
 * readFrom() appends arriving bytes to that buffer, cuts whole requests out of it and sends each
 * answer back on the same socket, either at once or from a timer. forget() drops a socket when it
 * disconnects, and closeLine() empties the whole list.
 */
#include "TcpLineServer.h"

#include "RtuFrame.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace sim {

TcpLineServer::TcpLineServer(SimulatedDrive& drive) : ServedLine(drive), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &TcpLineServer::accept);
}

TcpLineServer::~TcpLineServer() { closeLine(); }

bool TcpLineServer::listen(const QHostAddress& address, quint16 port, QString* reason)
{
    if (server_->listen(address, port))
        return true;
    *reason = QStringLiteral("listening on %1 port %2: %3").arg(address.toString()).arg(port).arg(server_->errorString());
    return false;
}

QString TcpLineServer::devicePath() const
{
    const QHostAddress address = server_->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("tcp://%1:%2").arg(host).arg(server_->serverPort());
}

void TcpLineServer::closeLine()
{
    server_->close();
    for (const Connection& connection : std::exchange(connections_, {})) {
        if (connection.socket) {
            // Disconnecting first keeps abort() from calling forget() through the disconnected
            // signal. std::exchange has already emptied the list.
            connection.socket->disconnect(this);
            connection.socket->abort();
            connection.socket->deleteLater();
        }
    }
}

void TcpLineServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connections_.append(Connection{socket, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    }
}

void TcpLineServer::readFrom(QTcpSocket* socket)
{
    const auto connection = std::find_if(connections_.begin(), connections_.end(),
                                         [socket](const Connection& c) { return c.socket == socket; });
    // The socket is read before the checks so that a cut line still drains it. Bytes sent during a
    // cut are swallowed, not answered once the line is restored.
    const QByteArray bytes = socket->readAll();
    if (connection == connections_.end() || lineCut_)
        return;
    connection->inbound.append(bytes);
    for (const QByteArray& request : rtu::takeRequests(connection->inbound)) {
        const Answer answer = answerAndLog(request);
        if (answer.bytes.isEmpty())
            continue;
        const QPointer<QTcpSocket> target(socket);
        // The QPointer skips the write if the socket is gone when a delayed reply falls due.
        // lineCut_ is checked again so that a reply due after a cut is dropped.
        auto send = [this, target, bytes = answer.bytes] {
            if (target && !lineCut_)
                target->write(bytes);
        };
        // For example, a delay of 50 ms plus a late share of 30 ms arms an 80 ms timer; when both
        // are 0 the reply is written now.
        if (const int delayMs = answer.delayMs + answer.lateMs; delayMs > 0)
            QTimer::singleShot(delayMs, this, send);
        else
            send();
    }
}

void TcpLineServer::forget(QTcpSocket* socket)
{
    connections_.removeIf([socket](const Connection& c) { return c.socket == socket; });
    // Deletion is deferred because this runs inside the socket's own disconnected signal.
    socket->deleteLater();
}

} // namespace sim
