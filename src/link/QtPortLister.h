#pragma once

#include "PortMap.h"

namespace drivelink {

// The system's serial ports as Qt Serial Port enumerates them (on Linux the
// tty devices with a driver behind them; pseudo-terminals are not among them).
class QtPortLister final : public PortLister {
public:
    QStringList systemPorts() const override;
    // Listed, or a device node that exists (a pseudo-terminal, a symbolic
    // link such as /dev/serial/by-id/..., a name given on the command line).
    bool isPresent(const QString& device) const override;
};

} // namespace drivelink
