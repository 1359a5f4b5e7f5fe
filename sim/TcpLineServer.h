#pragma once

#include "ServedLine.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace sim {

// Serves the simulated drive on a TCP port, as a serial device server in raw
// TCP mode carries a drive's line: the bytes of each connection are framed as
// on the line (rtu::takeRequests), and each answer goes back on the
// connection that asked, whole. Any number of connections at once; they all
// talk to the one drive.
class TcpLineServer final : public ServedLine {
public:
    explicit TcpLineServer(SimulatedDrive& drive);
    ~TcpLineServer() override;

    // Port 0 takes a free port, which devicePath() then names.
    bool listen(const QHostAddress& address, quint16 port, QString* reason);
    // "tcp://127.0.0.1:4001" ("tcp://[::1]:4001" for IPv6).
    QString devicePath() const override;
    // Stops listening and closes every connection: a client sees its line lost.
    void closeLine() override;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray inbound;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    QTcpServer* server_;
    QList<Connection> connections_;
};

} // namespace sim
