// axivane: the KR7040 tuning utility. Builds the production pieces (clock,
// serial port, message boxes, link) and hands them to the main window.

#include "CommandLine.h"
#include "link/Link.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/AppTitle.h"
#include "shell/MainWindow.h"
#include "shell/StatusBar.h"
#include "shell/ToolbarImages.h"
#include "sim/SimulatorProcess.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QSerialPortInfo>

#include <cstdio>
#include <memory>

namespace {

QStringList systemSerialPorts()
{
    QStringList ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : available)
        ports.append(info.systemLocation());
    return ports;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("axivane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(shell::applicationIcon());

    QString error;
    const auto commandLine = app::parseCommandLine(QApplication::arguments(), &error);
    if (!commandLine) {
        std::fprintf(stderr, "axivane: %s\n", qPrintable(error));
        return 2;
    }

    sim::SimulatorProcess simulator(sim::SimulatorProcess::besideThisProgram());
    if (commandLine->simulate && !simulator.start()) {
        std::fprintf(stderr, "axivane: %s\n", qPrintable(simulator.errorText()));
        return 1;
    }
    const drivelink::PortMap ports = app::buildPortMap(*commandLine, systemSerialPorts(), simulator.devicePath());

    drivelink::QtClock clock;
    drivelink::QtSerialPort port;
    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    // The status bar is made first: the link reports "Wait..." and "Ready..."
    // into it; the main window then takes it over as its own.
    auto* statusBar = new shell::StatusBar;
    drivelink::Link link(port, clock, boxes, *statusBar);
    shell::MainWindow window(link, urls, ports, statusBar);
    window.show();
    return QApplication::exec();
}
