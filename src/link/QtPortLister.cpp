/*
 * Lists the serial ports that Qt Serial Port enumerates, by their system locations. A device
 * counts as present when it is listed or, outside Windows, when its path exists, with a bare name
 * resolved under /dev.
 */
#include "QtPortLister.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace drivelink {

QStringList QtPortLister::systemPorts() const
{
    QStringList ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : available)
        ports.append(info.systemLocation());
    return ports;
}

bool QtPortLister::isPresent(const QString& device) const
{
    if (systemPorts().contains(device))
        return true;
#ifdef Q_OS_WIN
    return false;
#else
    // A bare name ("ttyUSB0") opens under /dev, as QSerialPort opens it.
    const QString path = device.startsWith(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    return QFileInfo::exists(path);
#endif
}

} // namespace drivelink
