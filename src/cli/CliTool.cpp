#include "CliTool.h"

#include "CliRunner.h"
#include "StoppablePort.h"

#include "link/Link.h"
#include "link/Pacing.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/QtPortLister.h"
#include "link/DevicePort.h"
#include "link/SimulatorProcess.h"
#include "link/TrafficRecorder.h"
#include "termination/StopRequest.h"
#include "termination/TerminationSignals.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace cli {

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
            out << name << '\t' << (mapped ? escapeControls(device) : QStringLiteral("(no device)")) << '\n';
    }
    if (json)
        out << QJsonDocument(QJsonObject{{"ports", ports}}).toJson(QJsonDocument::Indented);
    return kSuccess;
}

QStringList devicesOf(const drivelink::PortMap& map)
{
    QStringList devices;
    for (int n = drivelink::PortMap::kFirstPort; n <= drivelink::PortMap::kLastPort; ++n)
        devices.append(map.deviceFor(n));
    return devices;
}

// The tool's failures outside a subcommand: one line on stderr, and with
// --json the same as an object on stdout, as a subcommand's failure.
class Failures {
public:
    Failures(QTextStream& out, QTextStream& err, bool json) : out_(out), err_(err), json_(json) {}

    int fail(int code, const QString& message)
    {
        const QString line = escapeControls(message);
        err_ << "axivane-cli: " << line << '\n';
        if (json_)
            out_ << QJsonDocument(QJsonObject{{"error", line}, {"exit", code}}).toJson(QJsonDocument::Indented);
        return code;
    }

private:
    QTextStream& out_;
    QTextStream& err_;
    bool json_;
};

int runOnDrive(const Arguments& arguments, const drivelink::PortMap& map, QTextStream& out, QTextStream& err)
{
    Failures failures(out, err, arguments.json);
    drivelink::DevicePort devicePort;
    StoppablePort port(devicePort);
    drivelink::QtClock clock;
    drivelink::Link link(port, clock);
    link.setLineSettings(arguments.lineSettings);
    // The same rows as the program's --log-traffic, from the port's opening on.
    std::optional<drivelink::TrafficRecorder> recorder;
    std::optional<drivelink::TrafficLogFile> trafficLog;
    if (!arguments.trafficLogPath.isEmpty()) {
        recorder.emplace(link);
        trafficLog.emplace(*recorder, arguments.trafficLogPath);
        if (!trafficLog->isOpen())
            return failures.fail(kBadFile, QStringLiteral("cannot write the traffic log %1: %2")
                                               .arg(arguments.trafficLogPath, trafficLog->errorText()));
        // At the first row that cannot be written the tool stops talking to
        // the drive: the line is cut, so the exchange under way ends at once.
        QObject::connect(&*trafficLog, &drivelink::TrafficLogFile::failed, [&port] { port.stop(); });
    }

    std::optional<drivelink::SimulatorProcess> simulator;
    const auto portNumber = drivelink::PortMap::comNumber(arguments.port);
    QString device = portNumber ? map.deviceFor(*portNumber) : arguments.port;
    if (arguments.simulate) {
        simulator.emplace(drivelink::SimulatorProcess::besideThisProgram());
        if (!simulator->start())
            return failures.fail(kDriveFailed,
                                 QStringLiteral("the simulated drive did not start: %1").arg(simulator->errorText()));
        device = simulator->devicePath();
    }

    drivelink::paceForOpening(link, QStringLiteral("38400,n,8,2"));
    QString reason;
    if (!link.openPort(device, drivelink::kDefaultBaudRate, &reason)) {
        // A COM name with nothing behind it would be tried as a file of that
        // name; say instead what the names stand for here.
        if (!arguments.simulate && portNumber && device == drivelink::PortMap::comName(*portNumber))
            return failures.fail(kDriveFailed, portWithoutDeviceText(*portNumber, devicesOf(map)));
        return failures.fail(kDriveFailed, QStringLiteral("cannot open %1: %2").arg(device, reason));
    }

    // Ctrl+C, a kill or a closed terminal while the drive is being changed:
    // the command stops as its Stop does, and a later signal is refused aloud.
    termination::StopRequest stop([&err](const QString& line) {
        err << "axivane-cli: " << escapeControls(line) << '\n';
        err.flush();
    });
    const auto signalSource = termination::platformTerminationSignals();
    if (catchesStopSignals(arguments.subcommand))
        signalSource->listen([&stop](int signalNumber) { stop.receive(signalNumber); });

    RunOptions options;
    options.progress = !arguments.json && !arguments.quiet && isatty(STDERR_FILENO);
    options.stoppedBecause = [&trafficLog] {
        return trafficLog && trafficLog->hasFailed()
                   ? QStringLiteral("the traffic log %1 could not be written: %2; stopped")
                         .arg(trafficLog->path(), trafficLog->errorText())
                   : QString();
    };
    options.stop = &stop;
    const int code = runDriveSubcommand(link, arguments, out, err, options);
    out.flush();
    link.closePort();
    return code;
}

} // namespace

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void nameTheTool()
{
    QCoreApplication::setApplicationName(QStringLiteral("axivane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AXIVANE_VERSION));
}

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[], const ParsedArguments& parsed)
{
    const bool drawing = parsed.arguments && parsed.arguments->subcommand == Subcommand::Report;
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

bool catchesStopSignals(Subcommand subcommand)
{
    switch (subcommand) {
    case Subcommand::Tune:
    case Subcommand::StepTest:
    case Subcommand::Restore:
    case Subcommand::Reset:
    case Subcommand::Store:
    case Subcommand::Write:
    case Subcommand::ClearErrors:
        return true;
    default:
        return false;
    }
}

QString portWithoutDeviceText(int portNumber, const QStringList& devices)
{
    QStringList standFor;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QString name = drivelink::PortMap::comName(int(i) + drivelink::PortMap::kFirstPort);
        if (devices.at(i) != name)
            standFor.append(standFor.isEmpty() ? QStringLiteral("%1 stands for %2").arg(name, devices.at(i))
                                               : QStringLiteral("%1 for %2").arg(name, devices.at(i)));
    }
    const QString asked = drivelink::PortMap::comName(portNumber);
    if (standFor.isEmpty())
        return QStringLiteral("%1 has no device: no serial port was found, so COM1 to COM12 stand for none; "
                              "give a device path such as /dev/ttyUSB0")
            .arg(asked);
    return QStringLiteral("%1 has no device: %2; the others stand for none (axivane-cli ports lists them)")
        .arg(asked, standFor.join(QStringLiteral(", ")));
}

int runTool(const ParsedArguments& parsed, const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parsed.helpText.isEmpty()) {
        out << parsed.helpText;
        return kSuccess;
    }
    if (!parsed.arguments) {
        // The usage was not understood, but a script that asked for JSON still gets it.
        return Failures(out, err, arguments.contains(QStringLiteral("--json"))).fail(kBadUsage, parsed.error);
    }
    const Arguments& parsedArguments = *parsed.arguments;
    const auto map = drivelink::PortMap::fromSystemPorts(drivelink::QtPortLister().systemPorts());
    if (parsedArguments.subcommand == Subcommand::Ports)
        return listPorts(map, parsedArguments.json, out);
    return runOnDrive(parsedArguments, map, out, err);
}

} // namespace cli
