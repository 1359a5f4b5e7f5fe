#pragma once

#include "report/TuningRuns.h"
#include "ui/ToolContext.h"

#include <vector>

class QWidget;

namespace currentloop {

class RunHistory;

// The step tests of the program session, which every opening of the window shows.
RunHistory& sessionRuns();
// The same as the runs file and the report know them, newest first; the
// window's own runs with the sampling period kept in the user's settings.
std::vector<report::TuningRun> sessionTuningRuns();

// Loads the window (its drive reads run here, before it is first shown), shows
// it modally over owner and returns once it has closed. The main window's
// command makes its own checks (port open, no other tool window) first. The
// window shows and adds to sessionRuns().
void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner);

} // namespace currentloop
