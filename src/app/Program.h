#pragma once

#include "link/Link.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/MainWindow.h"

namespace app {

// The program's own pieces joined as they run: the real clock and serial port,
// the link, and the main window. The message boxes and the URL opener come
// from outside, as do the COM entries.
struct Program {
    Program(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls, drivelink::PortCatalog ports);

    drivelink::QtClock clock;
    drivelink::QtSerialPort port;
    // Made before the link, which reports "Wait..." and "Ready..." into it;
    // the main window then takes it over as its own.
    shell::StatusBar* const statusBar;
    drivelink::Link link;
    shell::MainWindow window;
};

} // namespace app
