#pragma once

#include "link/Link.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/MainWindow.h"

namespace app {

// The program's own pieces joined as they run: the real clock and serial port,
// the link, and the main window, which presents what the link reports. The
// message boxes and the URL opener come from outside, as do the COM entries.
struct Program {
    Program(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls, drivelink::PortCatalog ports);

    drivelink::QtClock clock;
    drivelink::QtSerialPort port;
    drivelink::Link link;
    shell::MainWindow window;
};

} // namespace app
