#pragma once

#include "PortMap.h"

namespace drivelink {

// The system's serial ports as Qt Serial Port enumerates them (on Linux the
// tty devices with a driver behind them; pseudo-terminals are not among them).
class QtPortLister final : public PortLister {
public:
    QStringList systemPorts() const override;
};

} // namespace drivelink
