#include "WindowRig.h"

#include "shell/AppTitle.h"
#include "drive/Registers.h"
#include "errorlog/ErrorLogWindow.h"
#include "monitor/TrafficMonitorWindow.h"
#include "support/Eventually.h"
#include "support/PlatformInput.h"
#include "support/WhenShown.h"
#include "ui/UserSettings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using drivelink::BoxIcon;
using window_testing::WindowRig;

namespace {

QStringList actionNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* action : menu->actions())
        names.append(action->isSeparator() ? QStringLiteral("-") + action->objectName() : action->objectName());
    return names;
}

} // namespace

TEST(MainWindowStartUp, maximisedWithDriveCommandsOff)
{
    WindowRig w;
    EXPECT_TRUE(w.window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.window->windowTitle(), shell::kApplicationTitle);
    EXPECT_EQ(w.window->objectName(), QStringLiteral("MDIForm1"));
    EXPECT_TRUE(w.window->statusPanel().statusText().isEmpty());
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    for (const char* always : {"mnuConnectToDrive", "mnuExit", "mnuWebUserManual", "mnuSoftwareManualOnWeb",
                               "mnuAboutAxivane"})
        EXPECT_TRUE(w.action(QLatin1String(always))->isEnabled()) << always;
    EXPECT_EQ(w.window->session().openWindow(), ui::ToolWindow::None);
    EXPECT_EQ(w.window->driveParameters(), drivelink::reg::kFactoryResetOrder);
    EXPECT_EQ(w.dialog(), nullptr);
}

TEST(MainWindowStartUp, menusInOrderWithSeparators)
{
    WindowRig w;
    const QList<QAction*> menus = w.window->menuBar()->actions();
    // Communication, Drive, then the program's own Tools menu, then Help.
    ASSERT_EQ(menus.size(), 4);
    // The program's own Disconnect, Reconnect and Line Settings… between the two.
    EXPECT_EQ(actionNames(menus[0]->menu()),
              (QStringList{"mnuConnectToDrive", "mnuDisconnect", "mnuReconnect", "mnuLineSettings",
                           "-mnuCommunicationSeparator1", "mnuExit"}));
    EXPECT_EQ(actionNames(menus[1]->menu()),
              (QStringList{"-mnuDriveSeperator1", "I_test", "mnuConfigurations", "mnuErrorLog",
                           "-mnuDriveSeperator2", "mnuDownloadToDrive", "mnuReset"}));
    EXPECT_EQ(w.action("I_test")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(w.action("mnuConfigurations")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_EQ(w.action("mnuErrorLog")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(menus[2]->menu()->objectName(), QStringLiteral("mnuTools"));
    EXPECT_EQ(actionNames(menus[2]->menu()),
              (QStringList{"mnuTrafficMonitor", "-mnuToolsSeparator1", "mnuSaveDriveConfiguration",
                           "mnuLoadDriveConfiguration", "mnuCompareDriveWithFile", "mnuCommissioningReport",
                           "mnuBackToSessionStart"}));
    EXPECT_EQ(w.action("mnuTrafficMonitor")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(actionNames(menus[3]->menu()),
              (QStringList{"mnuWebUserManual", "mnuSoftwareManualOnWeb", "-mnuHelpSeperator", "mnuAboutAxivane"}));
    EXPECT_EQ(w.action("mnuAboutAxivane")->text(), QStringLiteral("About Corvath Axivane..."));
}

TEST(MainWindowStartUp, toolbarAndStatusBarAsLaidOut)
{
    WindowRig w;
    const auto* toolbar = w.find<QToolBar>("Toolbar1");
    ASSERT_NE(toolbar, nullptr);
    const QStringList texts{"Open File", "Save File", "Current Loop", "Configurations", "Error Log"};
    const QStringList tips{"Load Drive Configuration…", "Save Drive Configuration…", "Current Loop", "Configurations",
                           "Error Log"};
    for (int i = 0; i < texts.size(); ++i) {
        const QAction* button = w.action(WindowRig::toolBarButtons().at(i));
        EXPECT_EQ(button->text(), texts.at(i));
        EXPECT_EQ(button->toolTip(), tips.at(i));
        EXPECT_FALSE(button->icon().isNull());
        const QWidget* widget = toolbar->widgetForAction(const_cast<QAction*>(button));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->accessibleName(), texts.at(i));
    }
    const QStringList fixed{"Status:", "", "", "", "Corvath Technology Co.,Ltd.", "Date:", "", "Time:", ""};
    for (int panel = 1; panel <= 9; ++panel) {
        if (panel == 2)
            continue;
        const auto* label = w.find<QLabel>(QStringLiteral("Panel(%1)").arg(panel));
        ASSERT_NE(label, nullptr) << panel;
        if (panel == 7 || panel == 9)
            EXPECT_FALSE(label->text().isEmpty()) << "the date and the time are on show";
        else
            EXPECT_EQ(label->text(), fixed.at(panel - 1)) << panel;
    }
}

TEST(MainWindowStartUp, everyControlHasAnAccessibleName)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    w.window->waitingMessage().showWaitingMessage(QStringLiteral("Loading configurations"));
    QList<QWidget*> controls;
    for (QWidget* top : {static_cast<QWidget*>(w.window.get()), static_cast<QWidget*>(WindowRig::progressWindow())})
        controls += top->findChildren<QWidget*>();
    int checked = 0;
    for (const QWidget* control : controls) {
        const bool usable = qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QComboBox*>(control)
                         || qobject_cast<const QMenu*>(control) || qobject_cast<const QLabel*>(control);
        // Qt's own parts (toolbar extension, combo box internals) carry "qt_" names or none.
        if (!usable || control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << qPrintable(control->objectName());
        ++checked;
    }
    EXPECT_GE(checked, 25);
    w.window->waitingMessage().hideWaitingMessage();
}

TEST(MainWindowAvailability, connectEnablesAndCloseDisablesDriveCommands)
{
    WindowRig w;
    w.clickConnect();
    QCoreApplication::processEvents(); // the probe lets go of the line
    EXPECT_TRUE(w.driveCommandsEnabled(true));
    EXPECT_TRUE(w.dialog()->isHidden());

    w.window->connectToDriveCommand();
    w.openPort()->click();   // now "Close"
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    EXPECT_FALSE(w.rig.port.isOpen());
}

// The line can vanish while the commands are still on (a pulled adapter closes
// the port); each tool command then says so instead of opening its window.
TEST(MainWindowToolCommands, portClosedGivesTheirBoxes)
{
    struct Case {
        void (shell::MainWindow::*command)();
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {&shell::MainWindow::currentLoopCommand, "Unable to communicate with the connected KR7040 stepper drive",
         "Communication Error"},
        {&shell::MainWindow::configurationsCommand, "Please configure COM first!", "Commucation Error"},
        {&shell::MainWindow::errorLogCommand, "Unable to communicate with the connected KR7040 stepper drive",
         "Communication Error"},
    };
    for (const Case& c : cases) {
        WindowRig w;
        (w.window.get()->*c.command)();
        ASSERT_EQ(w.rig.boxes.shown().size(), 1) << c.text;
        EXPECT_EQ(w.rig.boxes.shown().first().text, QLatin1String(c.text));
        EXPECT_EQ(w.rig.boxes.shown().first().title, QLatin1String(c.title));
        EXPECT_EQ(w.rig.boxes.shown().first().icon, BoxIcon::None);
        EXPECT_TRUE(w.opened.isEmpty());
        EXPECT_FALSE(w.window->session().toolWindowOpen());
    }
}

TEST(MainWindowToolCommands, anotherToolWindowMarkedOpen)
{
    struct Case {
        const char* button;
        ui::ToolWindow open;  // the tool window open when the button is pressed
        bool boxShown;
    };
    const Case cases[] = {
        {"Button(4)", ui::ToolWindow::ErrorLog, true},         // Configurations while another is open
        {"Button(4)", ui::ToolWindow::Configurations, false},  // Configurations already open: quietly nothing
        {"Button(5)", ui::ToolWindow::CurrentLoop, true},      // Error Log
        {"Button(5)", ui::ToolWindow::ErrorLog, false},
    };
    for (const Case& c : cases) {
        WindowRig w;
        w.connectDrive();
        w.window->session().runToolWindow(c.open, [&] { w.action(QLatin1String(c.button))->trigger(); });
        EXPECT_TRUE(w.opened.isEmpty()) << c.button;
        if (c.boxShown) {
            ASSERT_EQ(w.rig.boxes.shown().size(), 1);
            EXPECT_EQ(w.rig.boxes.shown().first().text, QStringLiteral("Please close all active windows"));
            EXPECT_EQ(w.rig.boxes.shown().first().title, shell::kApplicationTitle);
        } else {
            EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
        }
        EXPECT_EQ(WindowRig::progressWindow(), nullptr);
    }
}

TEST(MainWindowToolCommands, configurationsLoadsUnderTheProgressWindow)
{
    WindowRig w;
    w.connectDrive();
    bool progressShown = false;
    QString caption;
    bool busy = false;
    ui::ToolWindow open = ui::ToolWindow::None;
    w.whileToolWindowOpen = [&] {
        const auto* progress = WindowRig::progressWindow();
        progressShown = progress != nullptr;
        caption = progress ? progress->windowTitle() : QString();
        busy = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        open = w.window->session().openWindow();
    };
    w.action("mnuConfigurations")->trigger();

    EXPECT_EQ(w.opened, QStringList{"Configurations"});
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(caption, QStringLiteral("Loading configurations"));
    EXPECT_TRUE(busy);
    EXPECT_EQ(open, ui::ToolWindow::Configurations);
    // Only once the window has closed does the progress window go.
    EXPECT_EQ(WindowRig::progressWindow(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.window->session().openWindow(), ui::ToolWindow::None);
}

TEST(MainWindowToolCommands, errorLogMarksAToolWindowOpenFirst)
{
    WindowRig w;
    w.connectDrive();
    ui::ToolWindow open = ui::ToolWindow::None;
    w.whileToolWindowOpen = [&] { open = w.window->session().openWindow(); };
    w.action("Button(5)")->trigger();
    EXPECT_EQ(w.opened, QStringList{"Error Log"});
    EXPECT_EQ(open, ui::ToolWindow::ErrorLog);
    EXPECT_EQ(w.window->session().openWindow(), ui::ToolWindow::None);
    EXPECT_EQ(WindowRig::progressWindow(), nullptr);
}

// The Drive menu's Error Log and the three tool windows' keys open them, and
// only while a drive is connected.
TEST(MainWindowToolCommands, theToolWindowsOpenFromTheirKeys)
{
    WindowRig w;
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(w.opened.isEmpty());
    EXPECT_FALSE(w.action("mnuErrorLog")->isEnabled());

    w.connectDrive();
    for (Qt::Key key : {Qt::Key_L, Qt::Key_G, Qt::Key_E})
        QTest::keyClick(w.window.get(), key, Qt::ControlModifier);
    EXPECT_EQ(w.opened, (QStringList{"Current Loop", "Configurations", "Error Log"}));
}

TEST(MainWindowToolCommands, currentLoopFromMenuAndToolbar)
{
    WindowRig w;
    w.connectDrive();
    w.action("I_test")->trigger();
    w.action("Button(3)")->trigger();
    EXPECT_EQ(w.opened, (QStringList{"Current Loop", "Current Loop"}));
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

// A command given while the drive is waited for never vanishes: it runs once
// the wait has ended, in the order given, and a second click adds nothing.
TEST(MainWindowNoInterleaving, commandsGivenWhileTheLineIsHeldRunOnceItIsFree)
{
    WindowRig w;
    w.connectDrive();
    {
        auto running = w.rig.link.tryBeginCommand();   // e.g. a dialog's exchange in a wait
        for (const char* name : {"I_test", "mnuConfigurations", "Button(5)", "I_test"})
            w.action(QLatin1String(name))->trigger();
        EXPECT_TRUE(w.opened.isEmpty()) << "nothing interleaves with the running command";
        EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.opened.size() >= 3; }));
    EXPECT_EQ(w.opened, (QStringList{"Current Loop", "Configurations", "Error Log"}));
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

TEST(MainWindowNoInterleaving, aToolWindowsWaitStartsNoSecondToolWindow)
{
    WindowRig w;
    w.connectDrive();

    // Nor can a tool window's wait start a second tool window.
    w.whileToolWindowOpen = [&] {
        w.whileToolWindowOpen = nullptr;
        w.action("Button(5)")->trigger();
    };
    w.action("I_test")->trigger();
    EXPECT_EQ(w.opened, QStringList{"Current Loop"});
}

TEST(MainWindowDriveCommands, downloadAndResetReachTheDrive)
{
    WindowRig w;
    w.connectDrive();
    w.rig.boxes.answerNext(BoxAnswer::Yes);
    w.action("mnuDownloadToDrive")->trigger();
    ASSERT_FALSE(w.rig.drive.frames().isEmpty());
    EXPECT_EQ(w.rig.drive.frames().first().request, QByteArray::fromHex("01 06 00 0C 00 01 88 09"));

    w.rig.clearRecords();
    w.rig.boxes.answerNext(BoxAnswer::No);
    w.action("mnuReset")->trigger();
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    EXPECT_FALSE(w.rig.boxes.shown().isEmpty());
}

// The adapter is pulled during the first row of a Reset (its pause before
// the reply): no further row is tried, one message names the device, and the
// program is as after Close until Connect opens the line again.
TEST(MainWindowLineLost, resetStopsWithOneMessageAndTheStateAfterClose)
{
    WindowRig w;
    w.connectDrive();
    w.rig.clock.duringWait(120, 1, [&] { w.rig.port.vanish(); });
    const qint64 start = w.rig.clock.nowMs();
    w.action("mnuReset")->trigger();
    QCoreApplication::processEvents();

    EXPECT_EQ(w.rig.drive.frames().size(), 1);
    EXPECT_LT(w.rig.clock.nowMs() - start, 1000);
    ASSERT_EQ(w.rig.boxes.shown().size(), 2) << w.rig.boxes.texts().join(" | ").toStdString();
    const auto& message = w.rig.boxes.shown().last();
    EXPECT_EQ(message.text, QStringLiteral("The line to the drive was lost (COM1). "
                                           "Check the cable or adapter, then click Reconnect."));
    EXPECT_EQ(message.icon, BoxIcon::Critical);
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.portList()->isEnabled());

    w.rig.clearRecords();
    w.openPort()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty()) << w.rig.boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(w.driveCommandsEnabled(true));
}

// Over the network there is no cable or adapter to check.
TEST(MainWindowLineLost, aNetworkConnectionLostSaysSo)
{
    WindowRig w;
    w.connectDrive();
    emit w.rig.link.lineLost(QStringLiteral("tcp://192.0.2.7:4001"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.rig.boxes.shown().isEmpty(); }));
    ASSERT_FALSE(w.rig.boxes.shown().isEmpty());
    EXPECT_EQ(w.rig.boxes.shown().last().text,
              QStringLiteral("The network connection to the drive was lost (tcp://192.0.2.7:4001). "
                             "Check the network and the device server, then click Reconnect."));
}

TEST(MainWindowExit, noKeepsTheProgramAndThePort)
{
    WindowRig w;
    w.connectDrive();
    w.rig.boxes.answerNext(BoxAnswer::No);
    w.action("mnuExit")->trigger();
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    const auto& box = w.rig.boxes.shown().first();
    EXPECT_EQ(box.text, QStringLiteral("Exit Axivane for KR7040?"));
    EXPECT_EQ(box.title, shell::kApplicationTitle);
    EXPECT_EQ(box.icon, BoxIcon::Information);
    EXPECT_EQ(box.buttons, BoxButtons::YesNo);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.rig.port.isOpen());
    EXPECT_TRUE(w.driveCommandsEnabled(true));
}

TEST(MainWindowExit, yesClosesThePortThenTheWindow)
{
    for (bool connected : {true, false}) {
        WindowRig w;
        if (connected)
            w.connectDrive();
        w.rig.boxes.answerNext(BoxAnswer::Yes);
        EXPECT_TRUE(w.window->close());
        EXPECT_FALSE(w.window->isVisible());
        EXPECT_FALSE(w.rig.port.isOpen());
        EXPECT_EQ(w.rig.port.closeCount(), connected ? 1 : 0);
    }
}

// Closing the port under the probe would break it: the question waits until
// the probe has finished, then comes once.
TEST(MainWindowExit, closeRequestDuringTheProbeWaitsForIt)
{
    WindowRig w;
    w.rig.drive.faults().silent = true;
    int boxesWhenAsked = -1;
    w.rig.clock.duringWait(120, 3, [&] {
        w.window->close();
        w.window->close();
        boxesWhenAsked = int(w.rig.boxes.shown().size());
    });
    w.clickConnect();
    EXPECT_EQ(boxesWhenAsked, 0);
    EXPECT_TRUE(w.window->isVisible());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.rig.boxes.texts(), (QStringList{drivelink::boxes::kCommunicationErrorText,
                                                QStringLiteral("Exit Axivane for KR7040?")}));
    EXPECT_FALSE(w.window->isVisible());
}

TEST(MainWindowExit, closeRequestDuringACommandWaitsForIt)
{
    WindowRig w;
    w.connectDrive();
    w.whileToolWindowOpen = [&] { w.window->close(); };
    w.action("I_test")->trigger();
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
    EXPECT_TRUE(w.rig.port.isOpen());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.rig.boxes.texts(), QStringList{"Exit Axivane for KR7040?"});
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_FALSE(w.rig.port.isOpen());
}

// While a tool window is open the main window takes no input, yet Ctrl+T
// (typed as X11 gives it) opens the Traffic Monitor, and again raises it.
TEST(MainWindowTrafficMonitor, ctrlTInAnOpenToolWindowOpensTheMonitorBelowTheMenus)
{
    ui::userSettings().remove(QStringLiteral("TrafficMonitor"));
    testing_support::DriveRig rig(false);
    rig.presenter.reset();
    testing_support::FakeUrlOpener urls;
    shell::MainWindow window(rig.link, rig.boxes, urls, drivelink::PortMap::windowsNames());
    window.show();
    window.connectToDriveCommand();
    window.connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"))->click();

    bool shownByCtrlT = false;
    bool stillOneMonitor = false;
    QRect monitorPlace;
    // Typed once the window is up and has the keyboard, as a user would.
    const auto typeCtrlT = [](QWidget* toolWindow) {
        toolWindow->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == toolWindow; }));
        testing_support::typeKeyAsUser(toolWindow, Qt::Key_T, QStringLiteral("\x14"), Qt::ControlModifier);
    };
    testing_support::WhenShown errorLog(QStringLiteral("Form4"), [&](QWidget* toolWindow) {
        QTimer::singleShot(0, toolWindow, [&, toolWindow] {
            typeCtrlT(toolWindow);
            monitor::TrafficMonitorWindow* monitor = window.trafficMonitor();
            shownByCtrlT = monitor && monitor->isVisible();
            if (monitor) {
                monitorPlace = monitor->frameGeometry();
                typeCtrlT(toolWindow);
                stillOneMonitor = window.trafficMonitor() == monitor && monitor->isVisible();
            }
            // Once the first blink pass is over, the close box closes it.
            auto* errorLogWindow = qobject_cast<errorlog::ErrorLogWindow*>(toolWindow);
            EXPECT_TRUE(errorLogWindow && testing_support::eventually([errorLogWindow] {
                return errorLogWindow->state() == errorlog::ErrorLogWindow::State::Waiting
                    && !errorLogWindow->blinkActive();
            }));
            toolWindow->close();
        });
    });
    window.findChild<QAction*>(QStringLiteral("Button(5)"))->trigger();

    EXPECT_TRUE(shownByCtrlT);
    EXPECT_TRUE(stillOneMonitor);
    const int workspaceTop = window.centralWidget()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_GE(monitorPlace.top(), workspaceTop) << "clear of the menus and the toolbar";
    EXPECT_TRUE(window.screen()->availableGeometry().contains(monitorPlace));
    EXPECT_EQ(window.session().openWindow(), ui::ToolWindow::None);
    window.trafficMonitor()->close();
}

TEST(MainWindowHelp, withNoBrowserTheUserManualShowsItsAddress)
{
    WindowRig w;
    w.urls.browserStarts = false;
    w.action("mnuWebUserManual")->trigger();
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    EXPECT_TRUE(w.rig.boxes.shown().first().text.endsWith("https://www.corvath.example/UploadFile/Down/KR7040m.pdf"));
}

TEST(MainWindowHelp, itemsWorkWithoutADrive)
{
    WindowRig w;
    w.action("mnuWebUserManual")->trigger();
    w.action("mnuSoftwareManualOnWeb")->trigger();
    EXPECT_EQ(w.urls.opened.size(), 2);
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
}

namespace {

// The monitor records from the program's start: opened after the connect it
// shows the probe, and closed and opened again it still does. Panel 3 names
// the open line while it is open, and says so when none is.
TEST(MainWindowSession, monitorKeepsTheSessionsRowsAndPanel3NamesTheLine)
{
    WindowRig w;
    const auto* panel3 = w.window->statusBar()->findChild<QLabel*>(QStringLiteral("Panel(3)"));
    ASSERT_NE(panel3, nullptr);
    EXPECT_TRUE(panel3->text().isEmpty()) << "as laid out, before any connection";
    w.connectDrive();
    // The Connect entry's own text: "COM1" here, "COM1 (/dev/ttyUSB0)" with a device behind it.
    EXPECT_FALSE(panel3->text().isEmpty());
    EXPECT_EQ(panel3->text(), w.portList()->itemText(w.portList()->currentIndex()));

    w.action("mnuTrafficMonitor")->trigger();
    monitor::TrafficMonitorWindow* monitorWindow = w.window->trafficMonitor();
    ASSERT_NE(monitorWindow, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitorWindow->model().rowCount() > 0; }))
        << "the probe, sent before the monitor was opened";
    const int rows = monitorWindow->model().rowCount();
    monitorWindow->close();
    w.action("mnuTrafficMonitor")->trigger();
    EXPECT_EQ(w.window->trafficMonitor(), monitorWindow);
    EXPECT_GE(monitorWindow->model().rowCount(), rows);
    monitorWindow->close();

    w.action("mnuDisconnect")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel3->text(), shell::StatusBar::kNoDriveText);
}

} // namespace

namespace {

// Panel 2 and the lamp tell the truth: "Wait..." while a command waits for the
// drive, whatever the link said after its last good reply; "Ready..." once it
// has ended, or while a box waits for the technician; nothing of either once
// the line is closed, where panel 3 then says no drive is connected (it is
// empty at start, as laid out).
TEST(MainWindowStatus, waitWhileTheDriveIsWaitedForReadyOtherwiseAndNoDriveWhenClosed)
{
    WindowRig w;
    auto& bar = w.window->statusPanel();
    const auto* panel3 = bar.findChild<QLabel*>(QStringLiteral("Panel(3)"));
    w.connectDrive();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.statusText(), drivelink::kStatusReady) << "connected and idle";
    {
        auto command = w.rig.link.tryBeginCommand();
        // A good exchange ends with the link's "Ready..."; the command goes on.
        ASSERT_TRUE(w.rig.link.readRegistersWithRetry(1, drivelink::reg::PeakCurrent, 1));
        EXPECT_EQ(bar.statusText(), drivelink::kStatusWait);
        // A read that fails: its box waits for the technician, not for the drive.
        w.rig.drive.faults().silent = true;
        QString whileBoxUp;
        w.rig.boxes.whileShown = [&](const drivelink::MessageBoxRequest&) { whileBoxUp = bar.statusText(); };
        EXPECT_FALSE(w.rig.link.readRegistersWithRetry(1, drivelink::reg::PeakCurrent, 1));
        ASSERT_EQ(w.rig.boxes.texts(), QStringList{drivelink::boxes::kCommunicationErrorText});
        EXPECT_EQ(whileBoxUp, drivelink::kStatusReady);
        EXPECT_EQ(bar.statusText(), drivelink::kStatusWait) << "the command goes on";
    }
    // Ended, even after a failed read: "Ready...".
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.statusText() == drivelink::kStatusReady; }));

    w.action("mnuDisconnect")->trigger();
    EXPECT_TRUE(bar.statusText().isEmpty()) << "no Ready... after Ctrl+D";
    EXPECT_EQ(panel3->text(), shell::StatusBar::kNoDriveText);
}

} // namespace
