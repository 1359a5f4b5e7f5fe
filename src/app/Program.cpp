/*
 * Wires the parts in member order: clock and port are built before the link that takes them, and
 * the link before the window.
 */
#include "Program.h"

#include <utility>

namespace app {

Program::Program(drivelink::MessageBoxes& boxes, ui::UrlOpener& urls, drivelink::PortCatalog ports)
    : link(port, clock), window(link, boxes, urls, std::move(ports))
{
}

} // namespace app
