// currentloop_screenshot: the program's main window connected to kr7040-sim,
// the Current Loop window open in front of it after three step tests (factory
// gains, Kp 20000, auto-configured gains) with their figures, saved as a PNG
// of the whole screen; with a second file, also the window's exported figure
// of the three runs (PNG at twice its size, or SVG by the name's suffix).
// Run it on a display of its own, e.g.
//   xvfb-run -s "-screen 0 1024x864x24" currentloop_screenshot docs/currentloop.png docs/step-figure.png
// Not a test: it makes the picture for the documentation.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "currentloop/FiguresStrip.h"
#include "shell/AppTitle.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for a few 100 ms plot redraws after the step test.
constexpr int kRedrawsMs = 450;

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: currentloop_screenshot OUTPUT.png [FIGURE.png|FIGURE.svg]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString figure = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    e2e::ProgramRig program(boxes, urls);
    if (!program.start() || !program.connectDirectly()) {
        std::fprintf(stderr, "%s\n", qPrintable(program.errorText()));
        return 1;
    }
    shell::MainWindow& window = program.window();

    bool saved = false;
    e2e::WhenShown stepTest(QStringLiteral("Form1"), [&](QWidget* currentLoop) {
        auto* manualTuning = currentLoop->findChild<QPushButton*>(QStringLiteral("Command1"));
        manualTuning->click();
        currentLoop->findChild<QLineEdit*>(QStringLiteral("Text1(0)"))->setText(QStringLiteral("20000"));
        manualTuning->click();
        currentLoop->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QTimer::singleShot(kRedrawsMs, currentLoop, [&, currentLoop] {
            saved = QGuiApplication::primaryScreen()->grabWindow(0).save(output, "PNG");
            if (!figure.isEmpty()) {
                auto* strip = currentLoop->findChild<currentloop::FiguresStrip*>(QStringLiteral("figuresStrip"));
                const auto kind = figure.endsWith(QLatin1String(".svg")) ? currentloop::ExportKind::Svg
                                                                          : currentloop::ExportKind::PngDoubleSize;
                strip->setExportAsker([&figure, kind](QWidget*, const QString&) { return currentloop::ExportTarget{figure, kind}; });
                currentLoop->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
            }
            currentLoop->close();
        });
    });
    QTimer::singleShot(0, &window, [&window] {
        window.currentLoopCommand();
        QCoreApplication::exit(0); // quit() would close the main window, which asks first
    });
    QApplication::exec();

    if (!saved) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    if (!figure.isEmpty())
        std::printf("%s\n", qPrintable(figure));
    return 0;
}
