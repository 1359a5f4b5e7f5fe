#pragma once

#include "Storm.h"

#include <functional>

namespace configurations {
class ConfigurationsWindow;
}
namespace currentloop {
class CurrentLoopWindow;
}
namespace errorlog {
class ErrorLogWindow;
}

// What the storm knows of each window: its close rule, the controls it leaves
// alone, and how it drives the window. window() gives the window under storm
// once open() has made it (or the window another opened, for modalWindows).
namespace storm {

WindowUnderStorm currentLoopRules(std::function<currentloop::CurrentLoopWindow*()> window);
WindowUnderStorm configurationsRules(std::function<configurations::ConfigurationsWindow*()> window);
WindowUnderStorm errorLogRules(std::function<errorlog::ErrorLogWindow*()> window);

// The windows the main window opens modally (the three tool windows and the
// About box), as their own storms drive them: user events inside their
// exchanges, their timers ticking in virtual time.
std::optional<WindowUnderStorm> modalWindowRules(QWidget* modal);

} // namespace storm
