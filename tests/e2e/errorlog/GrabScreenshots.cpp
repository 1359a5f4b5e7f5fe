// Pictures of the Error Log window (with faults in the drive) and the About box
// for the documentation: the real link over a pseudo-terminal to kr7040-sim.
// Run under a display (Xvfb will do): errorlog_screenshots <output folder>

#include "LineRig.h"
#include "errorlog/ErrorLogWindow.h"
#include "errorlog/LedWidget.h"
#include "shell/AboutBox.h"
#include "shell/ShellServices.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

bool save(QWidget& window, const QString& path)
{
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}


} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: errorlog_screenshots <output folder>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));

    // Over current and over voltage in the newest record, an older phase error
    // and stall, and an over current further back.
    e2e::LineRig rig;
    if (!rig.start({"--error-record", "0=3", "--error-record", "2=24", "--error-record", "6=1"}, 120)) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.errorText()));
        return 1;
    }
    // Loaded but not shown: the blink timer is running, but no pass runs before
    // the picture is taken, so every red LED is lit.
    testing_support::ScriptedFileDialogs files;  // Save Error Log… is not asked for
    errorlog::ErrorLogWindow errorLog(rig.context, files);
    errorLog.load();
    if (!rig.boxes.shown().isEmpty())
        return 1;
    const bool errorLogSaved = save(errorLog, output.filePath(QStringLiteral("errorlog.png")));

    e2e::NoWaitingMessage waiting;
    e2e::NoPointer pointer;
    testing_support::FakeUrlOpener urls;
    quint16 inputConfigWord = 0;
    const shell::DriveParameterTable parameters{};
    shell::ShellServices services{rig.context, urls, waiting, pointer, parameters, inputConfigWord};
    shell::AboutBox about(services, nullptr);
    const bool aboutSaved = save(about, output.filePath(QStringLiteral("about.png")));

    return errorLogSaved && aboutSaved ? 0 : 1;
}
