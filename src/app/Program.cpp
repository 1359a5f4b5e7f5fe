#include "Program.h"

#include "shell/StatusBar.h"

#include <utility>

namespace app {

Program::Program(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls, drivelink::PortCatalog ports)
    : statusBar(new shell::StatusBar),
      link(port, clock, boxes, *statusBar),
      window(link, urls, std::move(ports), statusBar)
{
}

} // namespace app
