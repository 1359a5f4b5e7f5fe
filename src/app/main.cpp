// axivane: the KR7040 tuning utility. Starts the simulated drive when asked,
// then joins the program's pieces with the real message boxes and browser.

#include "CommandLine.h"
#include "Program.h"
#include "TerminationHook.h"
#include "link/SimulatorProcess.h"
#include "link/QtPortLister.h"
#include "link/TrafficRecorder.h"
#include "shell/AppTitle.h"
#include "shell/ToolbarImages.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// --help and --version need no display: they are answered by a core
// application, before the GUI one would need a display to start.
bool asksOnlyForText(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("axivane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AXIVANE_VERSION));
}

int answerWithoutDisplay(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    nameTheApplication();
    QString error;
    app::parseCommandLine(QCoreApplication::arguments(), &error); // prints and exits
    std::fprintf(stderr, "axivane: %s\n", qPrintable(error));
    return 2;
}

// A command line the program cannot take is refused with exit 2 and the
// usage before the GUI application exists: that one would first need a
// display, and abort without one. Empty when the command line is good.
std::optional<int> refuseBadCommandLine(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    nameTheApplication();
    QString error;
    if (app::parseCommandLine(app::withoutGuiApplicationOptions(QCoreApplication::arguments()), &error))
        return std::nullopt;
    std::fprintf(stderr, "axivane: %s\n\n%s", qPrintable(error), qPrintable(app::usageText()));
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (asksOnlyForText(argc, argv))
        return answerWithoutDisplay(argc, argv);
    if (const auto refused = refuseBadCommandLine(argc, argv))
        return *refused;

    QApplication application(argc, argv);
    nameTheApplication();
    QApplication::setWindowIcon(shell::applicationIcon());

    QString error;
    const auto commandLine = app::parseCommandLine(QApplication::arguments(), &error);
    if (!commandLine) {
        std::fprintf(stderr, "axivane: %s\n", qPrintable(error));
        return 2;
    }

    drivelink::SimulatorProcess simulator(drivelink::SimulatorProcess::besideThisProgram());
    if (commandLine->simulate && !simulator.start()) {
        std::fprintf(stderr, "axivane: %s\n", qPrintable(simulator.errorText()));
        return 1;
    }

    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    // The serial ports are enumerated when the Connect to Drive dialog asks, not here.
    app::Program program(boxes, urls,
                         app::buildPortCatalog(*commandLine, simulator.devicePath(),
                                               std::make_shared<drivelink::QtPortLister>()));
    // --log-traffic: the same rows as the traffic monitor, without a window.
    std::unique_ptr<drivelink::TrafficRecorder> recorder;
    std::unique_ptr<drivelink::TrafficLogFile> trafficLog;
    if (!commandLine->trafficLogPath.isEmpty()) {
        recorder = std::make_unique<drivelink::TrafficRecorder>(program.link);
        trafficLog = std::make_unique<drivelink::TrafficLogFile>(*recorder, commandLine->trafficLogPath);
        if (!trafficLog->isOpen()) {
            std::fprintf(stderr, "axivane: cannot write the traffic log %s: %s\n",
                         qPrintable(commandLine->trafficLogPath), qPrintable(trafficLog->errorText()));
            return 2;
        }
        // A log that can no longer be written (a full disk) has stopped: said
        // once, when the drive command under way is over, so no box holds up
        // an exchange.
        QObject::connect(
            trafficLog.get(), &drivelink::TrafficLogFile::failed, &program.window,
            [&boxes, &program](QString message) {
                message[0] = message[0].toUpper();
                program.link.whenIdle([&boxes, message] {
                    boxes.show({message + QStringLiteral(".\n\nTraffic logging has stopped; the drive is not affected."),
                                shell::kApplicationTitle, drivelink::BoxIcon::Warning, drivelink::BoxButtons::Ok,
                                drivelink::BoxAnswer::Ok, {}});
                });
            },
            Qt::QueuedConnection);
    }
    // Logging out: a running tuning search gives the drive its gains back first.
    app::TerminationHook terminationHook(termination::platformTerminationSignals());
    program.window.show();
    return QApplication::exec();
}
