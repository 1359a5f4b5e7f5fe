#include "OpenErrorLogWindow.h"

namespace errorlog {

// Placeholder until the window lands.
void openErrorLogWindow(ui::ToolContext&, QWidget*) {}

} // namespace errorlog
