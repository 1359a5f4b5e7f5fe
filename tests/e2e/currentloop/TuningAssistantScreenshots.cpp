// tuning_screenshots: the program's main window connected to kr7040-sim (a
// 1.5 ohm, 3 mH winding), the Current Loop window in front of it while Suggest
// Gains runs (at its seventh step test) and after it has ended, each saved as
// a PNG of the whole screen. Run it on a display of its own, e.g.
//   xvfb-run -s "-screen 0 1024x864x24" tuning_screenshots docs/tuning-assistant-during.png docs/tuning-assistant-after.png
// Not a test: it makes the pictures for the documentation.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "currentloop/CurrentLoopWindow.h"
#include "currentloop/TuningAssistantPanel.h"
#include "shell/AppTitle.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for a few 100 ms plot redraws after a step test.
constexpr int kRedrawsMs = 450;
constexpr int kPollMs = 20;
const QString kDuringAt = QStringLiteral("Test 3 of");

bool grab(const QString& path)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tuning_screenshots DURING.png AFTER.png\n");
        return 2;
    }
    const QString during = QString::fromLocal8Bit(argv[1]);
    const QString after = QString::fromLocal8Bit(argv[2]);

    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    e2e::ProgramRig program(boxes, urls);
    if (!program.start({QStringLiteral("--winding"), QStringLiteral("1.5,0.003")}) || !program.connectDirectly()) {
        std::fprintf(stderr, "%s\n", qPrintable(program.errorText()));
        return 1;
    }
    shell::MainWindow& window = program.window();

    bool duringSaved = false;
    bool afterSaved = false;
    e2e::WhenShown search(QStringLiteral("Form1"), [&](QWidget* shown) {
        auto* currentLoop = qobject_cast<currentloop::CurrentLoopWindow*>(shown);
        currentLoop->tuningAssistant().setSearchAsker([](QWidget*) { return currentloop::SearchRequest{5, 20}; });
        auto* progress = currentLoop->findChild<QLabel*>(QStringLiteral("searchProgress"));
        // The grab comes a few redraws after the third test has begun, while
        // the second one's curve is the latest.
        auto* poll = new QTimer(currentLoop);
        poll->setInterval(kPollMs);
        QObject::connect(poll, &QTimer::timeout, currentLoop, [&, poll, progress] {
            if (!progress->text().startsWith(kDuringAt))
                return;
            poll->stop();
            QTimer::singleShot(kRedrawsMs, progress, [&] { duringSaved = grab(during); });
        });
        poll->start();
        QTimer::singleShot(0, currentLoop, [&, currentLoop] {
            currentLoop->findChild<QPushButton*>(QStringLiteral("suggestGainsButton"))->click();
            QTimer::singleShot(kRedrawsMs, currentLoop, [&, currentLoop] {
                afterSaved = grab(after);
                currentLoop->close();
            });
        });
    });
    QTimer::singleShot(0, &window, [&window] {
        window.currentLoopCommand();
        QCoreApplication::exit(0); // quit() would close the main window, which asks first
    });
    QApplication::exec();

    if (!duringSaved || !afterSaved) {
        std::fprintf(stderr, "could not save %s and %s\n", qPrintable(during), qPrintable(after));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(during), qPrintable(after));
    return 0;
}
