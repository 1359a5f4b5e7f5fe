#pragma once

#include "ShellServices.h"

class QWidget;

// The Help menu: the two manuals on the maker's web site and the About box.
namespace shell {

void openUserManual(ShellServices& services);
void openSoftwareManual(ShellServices& services);
void showAboutBox(ShellServices& services, QWidget* owner);

} // namespace shell
