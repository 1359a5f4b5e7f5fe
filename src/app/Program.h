#pragma once

#include "link/Link.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/DevicePort.h"
#include "shell/MainWindow.h"

namespace app {

// The program's own pieces joined as they run: the real clock and the port
// (serial, or the network for a tcp:// device),
// the link, and the main window, which presents what the link reports. The
// message boxes and the URL opener come from outside, as do the COM entries.
struct Program {
    Program(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls, drivelink::PortCatalog ports);

    drivelink::QtClock clock;
    drivelink::DevicePort port;
    drivelink::Link link;
    shell::MainWindow window;
};

} // namespace app
