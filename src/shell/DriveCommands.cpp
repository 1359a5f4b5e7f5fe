#include "DriveCommands.h"

namespace shell {

// Placeholders until the Download and Reset work lands.
bool WriteDriveParameters(ShellServices&) { return false; }
bool StoreDriveSettings(ShellServices&) { return false; }
void downloadToDrive(ShellServices&) {}
void resetDrive(ShellServices&) {}

} // namespace shell
