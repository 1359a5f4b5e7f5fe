// connect_screenshots: pictures of the main window for the documentation,
// saved as PNGs of the whole screen into OUTPUT_DIR:
//   connect-dialog.png   the Connect to Drive dialog over the main window
//   connect-port-list.png  the same with its port list dropped down
//   progress-window.png  connected, with the progress window up
//   link-fault-box.png   one of the link's Chinese fault messages
// Run it on a display of its own, e.g.
//   xvfb-run -s "-screen 0 1024x640x24" connect_screenshots docs/screenshots
// Not a test.

#include "ProgramRig.h"
#include "shell/AppTitle.h"
#include "shell/StatusBar.h"
#include "shell/ToolbarImages.h"
#include "shell/WaitingMessageWindow.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Time for the window system to map and paint what was just shown.
constexpr int kSettleMs = 400;

bool grabScreen(const QString& path)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(shell::applicationIcon());
    if (argc < 2) {
        std::fprintf(stderr, "usage: connect_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());

    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    e2e::ProgramRig program(boxes, urls);
    if (!program.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(program.errorText()));
        return 1;
    }
    shell::MainWindow& window = program.window();
    drivelink::QtClock& clock = program.clock();

    int saved = 0;
    auto save = [&](const char* name) {
        const QString path = output.filePath(QLatin1String(name));
        if (grabScreen(path)) {
            std::printf("%s\n", qPrintable(path));
            ++saved;
        }
    };
    QTimer::singleShot(kSettleMs, &window, [&] {
        window.connectToDriveCommand();
        clock.waitMs(kSettleMs);
        save("connect-dialog.png");
        auto* portList = window.connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
        portList->showPopup();
        clock.waitMs(kSettleMs);
        save("connect-port-list.png");
        portList->hidePopup();

        window.connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"))->click();
        window.statusPanel().setStatusText(QStringLiteral("Ready..."));
        window.waitingMessage().showWaitingMessage(QStringLiteral("Loading configurations"));
        clock.waitMs(3 * shell::WaitingMessageWindow::kTimerIntervalMs + kSettleMs);
        save("progress-window.png");
        window.waitingMessage().hideWaitingMessage();

        QTimer::singleShot(kSettleMs, &window, [&] {
            save("link-fault-box.png");
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        boxes.show({QStringLiteral("接收CRC失败！"), QStringLiteral("通讯故障！"), drivelink::BoxIcon::None,
                    drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
        QCoreApplication::exit(0); // quit() would close the main window, which asks first
    });
    QApplication::exec();
    program.port().close();
    return saved == 4 ? 0 : 1;
}
