#pragma once

#include "ui/ToolContext.h"

class QWidget;

namespace configurations {

// Loads the window (its drive reads run here, before it is first shown), shows
// it modally over owner and returns once it has closed. The main window's
// command makes its own checks (port open, no other tool window) first.
void openConfigurationsWindow(ui::ToolContext& context, double& inputConfigWord, QWidget* owner);

} // namespace configurations
