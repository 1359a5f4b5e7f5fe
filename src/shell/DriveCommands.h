#pragma once

#include "ShellServices.h"

class QWidget;

// Download to Drive and Reset: the drive-wide commands of the Drive menu.
namespace shell {

bool WriteDriveParameters(ShellServices& services);
bool StoreDriveSettings(ShellServices& services);
void downloadToDrive(ShellServices& services);
void resetDrive(ShellServices& services);

} // namespace shell
