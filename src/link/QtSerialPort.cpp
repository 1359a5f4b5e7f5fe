#include "QtSerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPort>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace drivelink {

namespace {

// Chunks a single poll may take in before it answers. A reply of 405
// bytes arrives in one or two chunks; the bound only keeps a line that never
// stops talking from holding the poll.
constexpr int kMaxChunksPerPoll = 16;

QString systemLocation(const QString& device)
{
    return device.startsWith(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
}

// The device a name leads to (/dev/serial/by-id/... is a link to
// /dev/ttyUSB0): the port is opened, and so locked, by that one name, so two
// names of one line share one lock.
QString deviceItself(const QString& device)
{
    const QString path = systemLocation(device);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Who holds the lock the serial port library keeps for a device ("LCK..ttyUSB0"
// or "LCK..pts_3" in the first of these folders it can write): "axivane-cli,
// process 4711", or nothing when no lock file tells.
QString lockHolder(const QString& device)
{
    QString name = device;
    if (name.startsWith(QStringLiteral("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                              QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
                              QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QStringLiteral("LCK..") + name);
        if (!QFileInfo::exists(path))
            continue;
        qint64 pid = 0;
        QString host;
        QString program;
        if (QLockFile(path).getLockInfo(&pid, &host, &program))
            return QStringLiteral("%1, process %2").arg(program.isEmpty() ? QStringLiteral("a program") : program).arg(pid);
    }
    return {};
}

bool lineVanished(QSerialPort::SerialPortError error)
{
    // A resource error is the device going away; a read or write error on a
    // serial line means the same in practice (a closed pseudo-terminal reports
    // one of these), and the link cannot use the port after either.
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError
        || error == QSerialPort::WriteError;
}

} // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>())
{
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (lineVanished(error))
                             onLineLost();
                     });
}

// A dead line keeps the port's read notifier firing (every read returns end of
// file), which would spin the CPU through the link's waits, so the port is
// closed at the next turn of the event loop. Not at once: closing inside the
// port's own signal would pull the device out from under the QSerialPort call
// that raised it. The polls close it themselves if they come first.
void QtSerialPort::onLineLost()
{
    if (lineLost_)
        return;
    lineLost_ = true;
    const quint64 lostConnection = connection_;
    QMetaObject::invokeMethod(
        port_.get(),
        [this, lostConnection] {
            if (connection_ == lostConnection)
                closeIfLineLost();
        },
        Qt::QueuedConnection);
}

QtSerialPort::~QtSerialPort() = default;

bool QtSerialPort::open(const QString& device, qint32 baudRate, QString* reason)
{
    close();
    device_ = device;
    port_->setPortName(deviceItself(device));
    port_->setBaudRate(baudRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::TwoStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setReadBufferSize(kMostBufferedBytes); // a 405-byte reply fits whole, a flood does not pile up
    lineLost_ = false;
    ++connection_;
    if (!port_->open(QIODevice::ReadWrite)) {
        if (reason)
            *reason = openFailureReason(device);
        lineLost_ = false;
        return false;
    }
    port_->clear(QSerialPort::AllDirections);
    return true;
}

QString QtSerialPort::openFailureReason(const QString& device) const
{
    const QString path = systemLocation(device);
    const QString holder = lockHolder(deviceItself(device));
    const QString whose = holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder);
    switch (port_->error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("No such device: %1.").arg(path);
    case QSerialPort::PermissionError:
        // The toolkit reports a refused open and a device locked by another
        // program alike; the file's access rights tell the two apart.
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return QStringLiteral("Permission denied. Add your user to the dialout group "
                                  "(sudo usermod -aG dialout $USER) and log in again.");
        return QStringLiteral("%1 is busy: another program is using it%2.").arg(path, whose);
    case QSerialPort::OpenError:
        return QStringLiteral("%1 is busy: it is already open%2.").arg(path, whose);
    default:
        return port_->errorString();
    }
}

void QtSerialPort::close()
{
    if (port_->isOpen())
        port_->close();
    lineLost_ = false;
}

bool QtSerialPort::isOpen() const { return port_->isOpen(); }

// The event loop may not have run since the reply arrived (the link polls right
// after its own waits), so ask the system directly what has come in.
void QtSerialPort::takeInWaitingBytes()
{
    for (int chunk = 0; chunk < kMaxChunksPerPoll && port_->isOpen(); ++chunk) {
        if (!port_->waitForReadyRead(0))
            break;
    }
}

bool QtSerialPort::closeIfLineLost()
{
    if (!lineLost_)
        return false;
    close();
    reportLost();
    return true;
}

QString QtSerialPort::deviceName() const { return systemLocation(device_); }

int QtSerialPort::bytesWaiting()
{
    if (!port_->isOpen())
        return 0;
    takeInWaitingBytes();
    if (closeIfLineLost())
        return 0;
    return int(port_->bytesAvailable());
}

QByteArray QtSerialPort::peek(int maxBytes)
{
    return port_->isOpen() ? port_->peek(maxBytes) : QByteArray();
}

void QtSerialPort::clearBuffers()
{
    if (!port_->isOpen())
        return;
    port_->clear(QSerialPort::AllDirections);
    closeIfLineLost();
}

QByteArray QtSerialPort::readAll()
{
    if (!port_->isOpen())
        return {};
    takeInWaitingBytes();
    if (closeIfLineLost())
        return {};
    return port_->readAll();
}

void QtSerialPort::writeByte(quint8 byte)
{
    if (!port_->isOpen())
        return;
    const char data = char(byte);
    port_->write(&data, 1);
    port_->flush(); // out now, not at the next turn of the event loop
    closeIfLineLost();
}

} // namespace drivelink
