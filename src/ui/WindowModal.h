#pragma once

#include <Qt>

namespace ui {

// How a tool window's entry point runs it: loaded first (its drive reads run
// before it is first shown), then modal to the main window only, so the
// Traffic Monitor, a window of its own, stays usable beside it. Returns once
// the window has closed.
template <class ToolWindow>
void runWindowModal(ToolWindow& window)
{
    window.load();
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace ui
