#include "CommandLine.h"

#include <QCommandLineParser>

#include <utility>

namespace app {

namespace {
const QString kSimulate = QStringLiteral("simulate");
const QString kPort = QStringLiteral("port");
const QString kLogTraffic = QStringLiteral("log-traffic");
} // namespace

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tuning and configuration utility for the KR7040 stepper drive."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kSimulate, QStringLiteral("Start the simulated drive (kr7040-sim) and put it on COM1.")});
    parser.addOption({kPort,
                      QStringLiteral("Let COMn (1-12) open DEVICE, e.g. COM1=/dev/ttyUSB0; repeatable."),
                      QStringLiteral("COMn=DEVICE")});
    parser.addOption({kLogTraffic,
                      QStringLiteral("Write every frame on the line, decoded, and every line event to FILE."),
                      QStringLiteral("FILE")});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    CommandLine result;
    result.simulate = parser.isSet(kSimulate);
    result.trafficLogPath = parser.value(kLogTraffic);
    for (const QString& value : parser.values(kPort)) {
        const auto option = drivelink::parsePortOption(value, error);
        if (!option)
            return std::nullopt;
        result.ports.append(*option);
    }
    return result;
}

drivelink::PortMap buildPortMap(const CommandLine& commandLine, const QStringList& systemPorts,
                                const QString& simulatorDevice)
{
#ifdef Q_OS_WIN
    Q_UNUSED(systemPorts);
    drivelink::PortMap map = drivelink::PortMap::windowsNames();
#else
    drivelink::PortMap map = drivelink::PortMap::fromSystemPorts(systemPorts);
#endif
    if (!simulatorDevice.isEmpty())
        map.setExplicit(1, simulatorDevice);
    for (const drivelink::PortOption& option : commandLine.ports)
        map.setExplicit(option.portNumber, option.device);
    return map;
}

drivelink::PortCatalog buildPortCatalog(const CommandLine& commandLine, const QString& simulatorDevice,
                                        std::shared_ptr<const drivelink::PortLister> systemPorts)
{
    const drivelink::PortMap fixed = buildPortMap(commandLine, {}, simulatorDevice);
#ifdef Q_OS_WIN
    Q_UNUSED(systemPorts);
    return fixed;
#else
    return {fixed, std::move(systemPorts)};
#endif
}

} // namespace app
