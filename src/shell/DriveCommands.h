#pragma once

#include "ShellServices.h"

// Download to Drive and Reset: the drive-wide commands of the Drive menu.
namespace shell {

// Writes the 21 values with the four-attempt retry wrapper, 50 ms apart; a row
// that gives up does not stop the rows after it. True when every row succeeded.
bool writeDriveParameters(ShellServices& services);
// The store command with its long pacing, up to twelve attempts; shows the
// communication error box when they all fail.
bool storeDriveSettings(ShellServices& services);

void downloadToDrive(ShellServices& services);
void resetDrive(ShellServices& services);

} // namespace shell
