#pragma once

#include "ui/FileDialogs.h"
#include "ui/ToolContext.h"

class QWidget;

namespace errorlog {

// Loads the window (its drive reads run here, before it is first shown), shows
// it modally over owner and returns once it has closed. The main window's
// command makes its own checks (port open, no other tool window) first.
// Save Error Log… asks files for its file.
void openErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner);

} // namespace errorlog
