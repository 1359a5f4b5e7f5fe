#pragma once

#include "link/SimulatorProcess.h"

namespace e2e {

// The kr7040-sim of this build (KR7040_SIM_PATH) as a child process of the
// end-to-end tests and the screenshot tools.
class SimProcess : public drivelink::SimulatorProcess {
public:
    SimProcess() : SimulatorProcess(QStringLiteral(KR7040_SIM_PATH)) {}
};

} // namespace e2e
