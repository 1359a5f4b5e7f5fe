#pragma once

#include "ShellServices.h"

#include "link/Registers.h"

// Download to Drive and Reset: the drive-wide commands of the Drive menu.
namespace shell {

// The start values of DriveParameters, in the order Reset writes them: entry i
// goes to drivelink::reg::kFactoryResetOrder[i].reg. Entry 2 is the output
// current in amperes (2.1 A) and entry 19 the winding resistance in ohms (2);
// both go to the drive times 1024.
inline constexpr DriveParameterTable kFactoryDriveParameters{
    1000, 200, 2.1f, 1, 0, 0, 0, 0, 128, 128, 50, 2000, 0, 300, 0, 1, 1, 0, 1, 2, 1,
};

// The value Reset hands to SendRequest for entry i of the table (before rounding).
float driveUnitsOfEntry(const DriveParameterTable& parameters, std::size_t entry);

// Writes the 21 values with the four-attempt retry wrapper, 50 ms apart; a row
// that gives up does not stop the rows after it. True when every row succeeded.
bool WriteDriveParameters(ShellServices& services);
// The store command with its long pacing, up to twelve attempts; shows the
// communication error box when they all fail.
bool StoreDriveSettings(ShellServices& services);

void downloadToDrive(ShellServices& services);
void resetDrive(ShellServices& services);

} // namespace shell
