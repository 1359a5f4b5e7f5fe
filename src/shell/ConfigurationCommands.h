#pragma once

#include "ShellServices.h"
#include "driveconfig/ConfigFile.h"
#include "ui/FileDialogs.h"

#include <optional>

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

// Before a change that overwrites much of the drive's configuration (Reset,
// Load): reads it under the progress window and saves it to a dated file in
// the backups folder (driveconfig::backupFolder). When that fails the user
// is asked whether to go on without. The file's path (empty: gone on without
// one), or nothing when the change must not go ahead.
std::optional<QString> backUpBeforeChange(ShellServices& services, const QString& change, const QString& title);
// The same for a configuration just read from the drive under the caller's command.
std::optional<QString> keepBackup(ShellServices& services, const driveconfig::Configuration& drive,
                                  const QString& change, const QString& title);

// Tools > Back to Session Start…: the differences between the drive and what
// it held at the start of this session (see driveconfig::DriveSession), shown
// as Compare shows them; on Write Changed Registers they are written back
// (each read back), then the Store command is offered. With nothing read of
// the connected drive in this session, it says so and writes nothing.
void backToSessionStart(ShellServices& services, QWidget* owner);

} // namespace shell
