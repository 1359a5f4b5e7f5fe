// axivane-cli: the drive's registers and configuration from a terminal. A thin
// main: arguments (CliArguments), the port, the link, then one subcommand
// (CliRunner). Qt Core, except report, which draws text and a figure with Qt
// Gui on the offscreen platform: it runs without a display.
#include "CliArguments.h"
#include "CliRunner.h"
#include "StoppablePort.h"

#include "link/SimulatorProcess.h"
#include "link/Link.h"
#include "link/Pacing.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/QtPortLister.h"
#include "link/DevicePort.h"
#include "link/TrafficRecorder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

int listPorts(const drivelink::PortMap& map, bool json, QTextStream& out)
{
    QJsonArray ports;
    for (int n = drivelink::PortMap::kFirstPort; n <= drivelink::PortMap::kLastPort; ++n) {
        const QString name = drivelink::PortMap::comName(n);
        // A name with no device of its own maps to itself: said once, not "COM2  COM2".
        const QString device = map.deviceFor(n);
        const bool mapped = device != name;
        if (json)
            ports.append(QJsonObject{{"port", name}, {"device", mapped ? QJsonValue(device) : QJsonValue()}});
        else
            out << name << '\t' << (mapped ? device : QStringLiteral("(no device)")) << '\n';
    }
    if (json)
        out << QJsonDocument(QJsonObject{{"ports", ports}}).toJson(QJsonDocument::Indented);
    return cli::kSuccess;
}

// COM1 to COM12 through the program's mapping; anything else is a device.
QString deviceFor(const QString& port, const drivelink::PortMap& map)
{
    if (const auto number = drivelink::PortMap::comNumber(port))
        return map.deviceFor(*number);
    return port;
}

// The report needs fonts, so a QGuiApplication; it never shows a window, so
// unless the user chose a platform it takes the offscreen one and needs no
// display. Every other subcommand stays on Qt Core.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[], bool drawing)
{
    if (!drawing)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform's start-up remarks on its surroundings (an unset
    // XDG_RUNTIME_DIR under sudo or in CI); stderr carries the tool's own lines.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return application;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("axivane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AXIVANE_VERSION));
    // Parsed before the application exists, to know which kind it must be;
    // Qt decodes its own arguments() from argv the same way.
    QStringList argumentList;
    for (int i = 1; i < argc; ++i)
        argumentList << QString::fromLocal8Bit(argv[i]);
    const cli::ParsedArguments parsed = cli::parseArguments(argumentList);
    const bool drawing = parsed.arguments && parsed.arguments->subcommand == cli::Subcommand::Report;
    const auto application = makeApplication(argc, argv, drawing);
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (!parsed.helpText.isEmpty()) {
        out << parsed.helpText;
        return cli::kSuccess;
    }
    if (!parsed.arguments) {
        err << "axivane-cli: " << parsed.error << '\n';
        return cli::kBadUsage;
    }
    const cli::Arguments& arguments = *parsed.arguments;
    const auto map = drivelink::PortMap::fromSystemPorts(drivelink::QtPortLister().systemPorts());
    if (arguments.subcommand == cli::Subcommand::Ports)
        return listPorts(map, arguments.json, out);

    drivelink::DevicePort devicePort;
    cli::StoppablePort port(devicePort);
    drivelink::QtClock clock;
    drivelink::Link link(port, clock);
    link.setLineSettings(arguments.lineSettings);
    // The same rows as the program's --log-traffic, from the port's opening on.
    std::optional<drivelink::TrafficRecorder> recorder;
    std::optional<drivelink::TrafficLogFile> trafficLog;
    if (!arguments.trafficLogPath.isEmpty()) {
        recorder.emplace(link);
        trafficLog.emplace(*recorder, arguments.trafficLogPath);
        if (!trafficLog->isOpen()) {
            err << "axivane-cli: cannot write the traffic log " << arguments.trafficLogPath << ": "
                << trafficLog->errorText() << '\n';
            return cli::kBadFile;
        }
        // At the first row that cannot be written the tool stops talking to
        // the drive: the line is cut, so the exchange under way ends at once.
        QObject::connect(&*trafficLog, &drivelink::TrafficLogFile::failed, [&port] { port.stop(); });
    }

    std::optional<drivelink::SimulatorProcess> simulator;
    QString device = deviceFor(arguments.port, map);
    if (arguments.simulate) {
        simulator.emplace(drivelink::SimulatorProcess::besideThisProgram());
        if (!simulator->start()) {
            err << "axivane-cli: the simulated drive did not start: " << simulator->errorText() << '\n';
            return cli::kDriveFailed;
        }
        device = simulator->devicePath();
    }

    drivelink::paceForOpening(link, QStringLiteral("38400,n,8,2"));
    QString reason;
    if (!link.openPort(device, drivelink::kDefaultBaudRate, &reason)) {
        err << "axivane-cli: cannot open " << device << ": " << reason << '\n';
        return cli::kDriveFailed;
    }
    cli::RunOptions options;
    options.progress = !arguments.json && !arguments.quiet && isatty(STDERR_FILENO);
    options.stoppedBecause = [&trafficLog] {
        return trafficLog && trafficLog->hasFailed()
                   ? QStringLiteral("the traffic log %1 could not be written: %2; stopped")
                         .arg(trafficLog->path(), trafficLog->errorText())
                   : QString();
    };
    int code = cli::runDriveSubcommand(link, arguments, out, err, options);
    out.flush();
    link.closePort();
    // A log that failed after the last exchange still fails the run: the log
    // promised every frame.
    if (code != cli::kBadFile && !options.stoppedBecause().isEmpty()) {
        err << "axivane-cli: " << options.stoppedBecause() << '\n';
        code = cli::kBadFile;
    }
    return code;
}
