#include "QtPortLister.h"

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

} // namespace drivelink
