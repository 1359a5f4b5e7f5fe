#include "HelpCommands.h"

namespace shell {

// Placeholders until the Help work lands.
void openUserManual(ShellServices&) {}
void openSoftwareManual(ShellServices&) {}
void showAboutBox(ShellServices&, QWidget*) {}

} // namespace shell
