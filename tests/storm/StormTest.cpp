// Event storms: each tool window and the main window under a seeded random
// sequence of user events on a line that fails now and then. The suite runs
// short storms; scripts/storm.sh runs long ones (STORM_EVENTS, STORM_SEED).

#include "Storm.h"
#include "WindowRules.h"

#include "configurations/ConfigurationsWindow.h"
#include "currentloop/CurrentLoopWindow.h"
#include "errorlog/ErrorLogWindow.h"
#include "link/PortMap.h"
#include "shell/MainWindow.h"
#include "shell/RememberedConnection.h"
#include "ui/FileDialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kSuiteEvents = 300;

void report(const char* window, quint32 seed, const storm::StormFigures& figures)
{
    std::printf("storm %s seed %u: %d events, %d faults injected, %d closes, %d modal windows, %d requests, "
                "%d invariant breaches\n",
                window, seed, figures.events, figures.faultsInjected, figures.closes, figures.modalWindows,
                figures.requests, int(figures.breaches.size()));
    for (const QString& breach : figures.breaches)
        ADD_FAILURE() << breach.toStdString();
}

// Over current, over voltage, phase error and stall in the newest record (all
// four LEDs of column 0 blink), a stall in record 1, a phase error in record 5.
void recordErrors(sim::SimulatedDrive& drive)
{
    drive.setErrorRecord(0, 0x1B);
    drive.setErrorRecord(1, 0x10);
    drive.setErrorRecord(5, 0x08);
}

class SeededStorm : public ::testing::TestWithParam<quint32> {
protected:
    quint32 seed() const { return storm::seedFromEnvironment(GetParam()); }
    int events() const { return storm::eventsFromEnvironment(kSuiteEvents); }
};

// A tool window on a connected link.
class StormTest : public SeededStorm {
protected:
    storm::StormRig rig;
};

// The main window connects the link itself.
class MainWindowStormTest : public SeededStorm {
protected:
    storm::StormRig rig{false};
};

TEST_P(StormTest, currentLoopWindow)
{
    ui::ToolContext context = rig.context();
    QPointer<currentloop::CurrentLoopWindow> window;
    storm::WindowUnderStorm target = storm::currentLoopRules([&] { return window.data(); });
    target.open = [&] {
        window = new currentloop::CurrentLoopWindow(context);
        window->load();
        window->show();
        return window.data();
    };
    report("CurrentLoop", seed(), storm::runStorm(rig, target, seed(), events()));
}

TEST_P(StormTest, configurationsWindow)
{
    ui::ToolContext context = rig.context();
    quint16 inputConfigWord = 0;
    QPointer<configurations::ConfigurationsWindow> window;
    storm::WindowUnderStorm target = storm::configurationsRules([&] { return window.data(); });
    target.open = [&] {
        window = new configurations::ConfigurationsWindow(context, inputConfigWord);
        window->load();
        window->show();
        window->activateWindow();
        return window.data();
    };
    report("Configurations", seed(), storm::runStorm(rig, target, seed(), events()));
}

// Answers the Tools menu's file questions in turn: cancelled, the file the
// last Save wrote (or none yet), and a file that is not a configuration.
class StormFileDialogs final : public ui::FileDialogs {
public:
    StormFileDialogs()
    {
        QFile bad(dir_.filePath(QStringLiteral("bad.json")));
        if (bad.open(QIODevice::WriteOnly))
            bad.write("{\"format\": ");
    }
    QString saveFileName(const QString&, const QString&, const QString&) override
    {
        return ++asked_ % 3 == 0 ? QString() : saved();
    }
    QString openFileName(const QString&, const QString&) override
    {
        switch (++asked_ % 3) {
        case 0: return {};
        case 1: return saved();
        default: return dir_.filePath(QStringLiteral("bad.json"));
        }
    }

private:
    QString saved() const { return dir_.filePath(QStringLiteral("saved.json")); }
    QTemporaryDir dir_;
    int asked_ = 0;
};

TEST_P(StormTest, errorLogWindow)
{
    ui::ToolContext context = rig.context();
    QPointer<errorlog::ErrorLogWindow> window;
    StormFileDialogs files;
    storm::WindowUnderStorm target = storm::errorLogRules([&] { return window.data(); });
    int opened = 0;
    target.open = [&] {
        // Every other opening finds errors that a clear has not yet cleared,
        // so the blink passes have LEDs to blink (and waits to be closed in).
        if (opened++ % 2 == 0)
            recordErrors(rig.drive);
        window = new errorlog::ErrorLogWindow(context, files);
        window->load();
        window->show();
        return window.data();
    };
    report("ErrorLog", seed(), storm::runStorm(rig, target, seed(), events()));
}

// The main window from its start, not connected: Connect to Drive and Close,
// the drive commands, the tool windows (each stormed while it is open), the
// About box, the Traffic Monitor, Save, Load and Compare Drive Configuration
// (the comparison stormed too), and Exit.
TEST_P(MainWindowStormTest, mainWindow)
{
    QApplication::setQuitOnLastWindowClosed(false);
    testing_support::FakeUrlOpener urls;
    StormFileDialogs files;
    QPointer<shell::MainWindow> window;
    storm::WindowUnderStorm target;
    target.open = [&] {
        recordErrors(rig.drive);
        shell::forgetConnection();   // no line settings from an earlier storm
        rig.presenter.reset();
        window = new shell::MainWindow(rig.link, rig.boxes, urls, drivelink::PortMap::windowsNames());
        window->setFileDialogs(files);
        window->show();
        return window.data();
    };
    // Exit asks first; a request during a command is carried out after it.
    const auto answeredYes = [&] { return rig.boxes.defaultYesNo == drivelink::BoxAnswer::Yes; };
    target.mayClose = answeredYes;
    target.closeCarriedOutLater = answeredYes;
    target.closeCommand = QStringLiteral("mnuExit");
    target.commands = [&] {
        QList<QAction*> items;
        for (const QMenu* menu : window->menuBar()->findChildren<QMenu*>())
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && !item->objectName().isEmpty())
                    items.append(item);
        return items;
    };
    target.randomAnswers = true;
    target.eventsDuringWaits = true;
    target.timerTicks = true;
    report("MainWindow", seed(),
           storm::runStorm(rig, target, seed(), events(), storm::modalWindowRules));
}

// Seeds 2 and 3 once typed a Kp of 0.05 into the Current Loop window, which
// went out as 0, below the drive's lowest Kp of 1. In the Error Log, seed 1
// presses Enter (Clear All Errors) and then asks to close: the read after the
// clear sets blinkActive again, so that close is refused and forgotten, and
// seed 2 asks before the first blink pass has ended; a storm that took
// Waiting alone for "may close" reported both as closes not honoured.
INSTANTIATE_TEST_SUITE_P(Seeds, StormTest, ::testing::Values(1u, 2u, 3u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Seeds, MainWindowStormTest, ::testing::Values(1u, 2u, 3u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

} // namespace
