// configurations_screenshot: the program's main window connected to kr7040-sim
// with the Configurations window open in front of it; each of the window's two
// pages is saved as a PNG of the window. Run it on a display of its own, e.g.
//   xvfb-run -s "-screen 0 1024x768x24" configurations_screenshot
//       docs/configurations-io.png docs/configurations-antiresonance.png
// Not a test: it makes the pictures for the documentation.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "shell/AppTitle.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// A drive with settings worth looking at: 3 A, 16 micro steps, CW/CCW on
// falling edges, the input filter on at 0.5 ms, anti-resonance areas in use.
const QStringList kDriveSettings{
    QStringLiteral("--register=31=3072"), QStringLiteral("--register=32=16"),
    QStringLiteral("--register=255=3"),   QStringLiteral("--register=81=500"),
    QStringLiteral("--register=80=1"),    QStringLiteral("--register=64=3500"),
    QStringLiteral("--register=65=480"),  QStringLiteral("--register=68=1750"),
    QStringLiteral("--register=69=960"),  QStringLiteral("--register=72=160"),
    QStringLiteral("--register=73=96"),
};

// Shows a page of the window and saves the window as it is drawn.
bool savePage(QWidget* window, int page, const QString& file)
{
    window->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(page);
    QCoreApplication::processEvents();
    return window->grab().save(file, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: configurations_screenshot IO.png ANTIRESONANCE.png\n");
        return 2;
    }
    const QString ioFile = QString::fromLocal8Bit(argv[1]);
    const QString antiResonanceFile = QString::fromLocal8Bit(argv[2]);

    ui::QtMessageBoxes boxes(shell::kApplicationTitle);
    ui::DesktopUrlOpener urls;
    e2e::ProgramRig program(boxes, urls);
    if (!program.start(kDriveSettings) || !program.connectDirectly()) {
        std::fprintf(stderr, "%s\n", qPrintable(program.errorText()));
        return 1;
    }
    shell::MainWindow& window = program.window();

    bool saved = false;
    e2e::WhenShown pictures(QStringLiteral("Form3"), [&](QWidget* configurations) {
        saved = savePage(configurations, 0, ioFile) && savePage(configurations, 1, antiResonanceFile);
        configurations->close();
    });
    QTimer::singleShot(0, &window, [&window] {
        window.configurationsCommand();
        // exit, not quit: quit would first ask the main window to close, and it asks for confirmation.
        QCoreApplication::exit(0);
    });
    QApplication::exec();

    if (!saved) {
        std::fprintf(stderr, "could not save %s and %s\n", qPrintable(ioFile), qPrintable(antiResonanceFile));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(ioFile), qPrintable(antiResonanceFile));
    return 0;
}
