/*
 * Forwards every call to an inner port that each open() builds anew through makePortFor. Before
 * the first open, each query gives zero, empty or false and each write does nothing. The inner
 * port's loss report is routed to this object's reportLost, and that route is cleared before the
 * port is replaced or this object is destroyed.
 */
#include "DevicePort.h"

#include "QtSerialPort.h"
#include "TcpPort.h"

namespace drivelink {

std::unique_ptr<SerialPort> makePortFor(const QString& device)
{
    if (isNetworkDevice(device))
        return std::make_unique<TcpPort>();
    return std::make_unique<QtSerialPort>();
}

DevicePort::DevicePort() = default;

DevicePort::~DevicePort()
{
    if (port_)
        port_->setLostHandler({});
}

bool DevicePort::open(const QString& device, qint32 baudRate, QString* reason)
{
    close();
    // Detaches the old port before it is destroyed, so its teardown cannot report a loss through
    // this object.
    if (port_)
        port_->setLostHandler({});
    port_ = makePortFor(device);
    port_->setLostHandler([this] { reportLost(); });
    // Applies the timeout stored by setConnectTimeoutMs. That setter does not reach a port that is
    // already open, so a change takes effect at the next open.
    port_->setConnectTimeoutMs(connectTimeoutMs_);
    return port_->open(device, baudRate, reason);
}

void DevicePort::close()
{
    if (port_)
        port_->close();
}

// False before any open, as well as after close.
bool DevicePort::isOpen() const { return port_ && port_->isOpen(); }
int DevicePort::bytesWaiting() { return port_ ? port_->bytesWaiting() : 0; }
QByteArray DevicePort::peek(int maxBytes) { return port_ ? port_->peek(maxBytes) : QByteArray(); }

void DevicePort::clearBuffers()
{
    if (port_)
        port_->clearBuffers();
}

QByteArray DevicePort::readAll() { return port_ ? port_->readAll() : QByteArray(); }

void DevicePort::writeByte(quint8 byte)
{
    if (port_)
        port_->writeByte(byte);
}

bool DevicePort::writesWholeFrames() const { return port_ && port_->writesWholeFrames(); }

void DevicePort::writeFrame(const QByteArray& frame)
{
    if (port_)
        port_->writeFrame(frame);
}

QString DevicePort::deviceName() const { return port_ ? port_->deviceName() : QString(); }

} // namespace drivelink
