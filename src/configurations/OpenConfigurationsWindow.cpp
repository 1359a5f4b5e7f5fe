#include "OpenConfigurationsWindow.h"

namespace configurations {

// Placeholder until the window lands.
void openConfigurationsWindow(ui::ToolContext&, double&, QWidget*) {}

} // namespace configurations
