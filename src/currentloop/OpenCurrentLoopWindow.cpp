#include "OpenCurrentLoopWindow.h"

namespace currentloop {

// Placeholder until the window lands.
void openCurrentLoopWindow(ui::ToolContext&, QWidget*) {}

} // namespace currentloop
