#pragma once

#include "ShellServices.h"
#include "ui/FileDialogs.h"

class QWidget;

// The Tools menu's configuration commands: the drive's configuration saved to
// a file, loaded from one, or compared with one. Each holds the link's command
// from its first exchange to its last box, so nothing else reaches the drive
// meanwhile. A file is checked in full before the drive is asked anything.
namespace shell {

// Reads the configuration registers under the progress window, then asks
// where to save them (".json" added to a name typed without one). Nothing is
// saved when a read fails; a save that fails says why and asks again.
void saveDriveConfiguration(ShellServices& services, ui::FileDialogs& files);

// Asks for a file, checks it, reads the drive and shows the comparison. Once
// confirmed, writes only the changed registers (factory-reset order, each read
// back), then offers the Store command. A failed write or read-back stops the
// load and names the registers written and not written.
void loadDriveConfiguration(ShellServices& services, ui::FileDialogs& files, QWidget* owner);

// The same comparison, read-only.
void compareDriveWithFile(ShellServices& services, ui::FileDialogs& files, QWidget* owner);

} // namespace shell
