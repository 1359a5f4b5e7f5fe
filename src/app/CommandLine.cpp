/*
 * Turns the utility's arguments into a CommandLine and that into the COM port mappings.
 * describeOptions feeds both parseCommandLine and usageText, so the help shown matches what is
 * parsed. withoutGuiApplicationOptions removes Qt's GUI options so that the rest can be checked
 * before the application object exists. buildPortMap stacks three layers: base names, then the
 * simulator on COM1, then each --port, with later layers overriding earlier ones.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

#include <algorithm>
#include <utility>

namespace app {

namespace {
// Each option name is used both when it is declared and when it is looked up, so the two cannot
// drift apart.
const QString kSimulate = QStringLiteral("simulate");
const QString kPort = QStringLiteral("port");
const QString kLogTraffic = QStringLiteral("log-traffic");
} // namespace

namespace {

void describeOptions(QCommandLineParser& parser)
{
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
}

// Qt's own options of a GUI application, which QApplication takes out of
// argv before the program sees them; with the number of values each takes.
const QList<std::pair<QString, int>> kGuiApplicationOptions{
    {QStringLiteral("platform"), 1}, {QStringLiteral("platformpluginpath"), 1}, {QStringLiteral("platformtheme"), 1},
    {QStringLiteral("plugin"), 1},   {QStringLiteral("display"), 1},            {QStringLiteral("style"), 1},
    {QStringLiteral("stylesheet"), 1}, {QStringLiteral("session"), 1},          {QStringLiteral("qwindowgeometry"), 1},
    {QStringLiteral("qwindowtitle"), 1}, {QStringLiteral("qwindowicon"), 1},    {QStringLiteral("geometry"), 1},
    {QStringLiteral("title"), 1},    {QStringLiteral("name"), 1},               {QStringLiteral("reverse"), 0},
    {QStringLiteral("widgetcount"), 0}, {QStringLiteral("nograb"), 0},          {QStringLiteral("dograb"), 0},
    {QStringLiteral("sync"), 0},
};

} // namespace

QStringList withoutGuiApplicationOptions(const QStringList& arguments)
{
    QStringList kept;
    // Index 0 is argv[0] and is always kept, even when it starts with '-'.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        if (i > 0 && name.startsWith(QLatin1Char('-'))) {
            name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
            const auto option = std::find_if(kGuiApplicationOptions.begin(), kGuiApplicationOptions.end(),
                                             [&name](const auto& known) { return known.first == name; });
            if (option != kGuiApplicationOptions.end()) {
                // This skips the option's values: together with the loop's ++i, ["prog", "-style",
                // "fusion", "--simulate"] becomes ["prog", "--simulate"]. A value missing at the
                // end simply ends the loop.
                i += option->second;
                continue;
            }
        }
        kept.append(arguments.at(i));
    }
    return kept;
}

QString usageText()
{
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // showHelp and showVersion print and exit, so neither returns here.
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
        // The first --port that fails stops the parse, and parsePortOption leaves its message in
        // *error.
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
    // An empty system list leaves only the base names and explicit entries in the fixed part. The
    // system ports are asked for later, through the lister.
    const drivelink::PortMap fixed = buildPortMap(commandLine, {}, simulatorDevice);
#ifdef Q_OS_WIN
    Q_UNUSED(systemPorts);
    return fixed;
#else
    return {fixed, std::move(systemPorts)};
#endif
}

} // namespace app
