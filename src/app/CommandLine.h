#pragma once

#include "link/PortMap.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app {

// What the command line asks for: the simulated drive on COM1, and explicit
// device names for COM entries, and a file for the traffic log.
struct CommandLine {
    bool simulate = false;
    QList<drivelink::PortOption> ports;
    QString trafficLogPath;  // --log-traffic FILE: every frame and line event as text
};

// Parses the arguments (argv[0] first). --help prints the usage and --version
// the application version, and both exit. On a
// bad option returns nothing and leaves the message for the user in *error.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error);

// The usage, as --help prints it.
QString usageText();

// The arguments (argv[0] first) without the options a GUI application takes
// for itself (-platform NAME, -style NAME, -reverse ...), so that they can be
// checked before that application exists.
QStringList withoutGuiApplicationOptions(const QStringList& arguments);

// The port map the Connect to Drive list uses: the system's ports in their
// stable order (COMn opens "COMn" on Windows), COM1 on the simulated drive's
// device when one runs, and explicit --port mappings over both.
drivelink::PortMap buildPortMap(const CommandLine& commandLine, const QStringList& systemPorts,
                                const QString& simulatorDevice);

// The same mappings over the ports that systemPorts lists each time the
// Connect to Drive dialog asks (on Windows the names COM1 to COM12 instead).
// Nothing is enumerated here.
drivelink::PortCatalog buildPortCatalog(const CommandLine& commandLine, const QString& simulatorDevice,
                                        std::shared_ptr<const drivelink::PortLister> systemPorts);

} // namespace app
