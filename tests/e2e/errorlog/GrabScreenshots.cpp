// Pictures of the Error Log window (with faults in the drive) and the About box
// for the documentation: the real link over a pseudo-terminal to kr7040-sim.
// Run under a display (Xvfb will do): errorlog_screenshots <output folder>

#include "SimProcess.h"
#include "errorlog/ErrorLogWindow.h"
#include "errorlog/LedWidget.h"
#include "link/Link.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/AboutBox.h"
#include "shell/ShellServices.h"
#include "support/Fakes.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

class NoWaitingMessage final : public shell::WaitingMessage {
public:
    void ShowWaitingMessage(const QString&) override {}
    void HideWaitingMessage() override {}
};

class NoPointer final : public shell::BusyPointer {
public:
    void setBusy(bool) override {}
};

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
    e2e::SimProcess sim;
    if (!sim.start({"--error-record", "0=3", "--error-record", "2=24", "--error-record", "6=1"})) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorText()));
        return 1;
    }
    drivelink::QtSerialPort port;
    QString reason;
    if (!port.open(sim.devicePath(), 38400, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    drivelink::QtClock clock;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeStatusPanel status;
    testing_support::FakeLamp lamp;
    drivelink::Link link{port, clock, boxes, status};
    link.setKiloBaud(38);
    link.setInterFrameDelayMs(120);
    ui::MainWindowState state{true, {}};
    ui::ToolContext context{link, boxes, status, lamp, state, clock};

    // Loaded but not shown: the blink timer is running, but no pass runs before
    // the picture is taken, so every red LED is lit.
    errorlog::ErrorLogWindow errorLog(context);
    errorLog.load();
    if (!boxes.shown().isEmpty())
        return 1;
    const bool errorLogSaved = save(errorLog, output.filePath(QStringLiteral("errorlog.png")));

    NoWaitingMessage waiting;
    NoPointer pointer;
    testing_support::FakeUrlOpener urls;
    double inputConfigWord = 0;
    const shell::DriveParameterTable parameters{};
    shell::ShellServices services{context, urls, waiting, pointer, parameters, inputConfigWord};
    shell::AboutBox about(services, nullptr);
    const bool aboutSaved = save(about, output.filePath(QStringLiteral("about.png")));

    return errorLogSaved && aboutSaved ? 0 : 1;
}
