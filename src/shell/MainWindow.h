#pragma once

#include "ConnectDialog.h"
#include "StatusBar.h"
#include "ShellServices.h"
#include "TuningControls.h"
#include "driveconfig/DriveSession.h"
#include "link/Link.h"
#include "link/PortMap.h"
#include "ui/FileDialogs.h"
#include "ui/LinkPresenter.h"
#include "ui/Session.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QTimer;
class QToolBar;

namespace monitor {
class TrafficMonitorWindow;
}

namespace shell {

class OverrideCursorPointer;
class ProgressWindow;

// How the main window shows its three tool windows; the real windows unless a
// test puts something else in.
struct ToolWindowOpeners {
    std::function<void(ui::ToolContext&, QWidget* owner)> currentLoop;
    // loadEnded: the window's load has ended, however it ended.
    std::function<void(ui::ToolContext&, quint16& inputConfigWord, QWidget* owner,
                       const std::function<void()>& loadEnded)>
        configurations;
    std::function<void(ui::ToolContext&, ui::FileDialogs&, QWidget* owner)> errorLog;

    static ToolWindowOpeners realWindows();
};

// MDIForm1: the program's frame. Menus, toolbar and status bar; the Connect to
// Drive dialog as a child window; the tool windows modal in front of it. It
// decides which commands are available: the drive commands only while a drive
// is connected.
class MainWindow final : public QMainWindow, public TuningControls {
    Q_OBJECT
public:
    // The window presents what the link reports: its boxes through boxes, its
    // status texts in panel 2 of StatusBar1. ports gives the Connect to Drive
    // entries each time the dialog asks.
    MainWindow(drivelink::Link& link, drivelink::MessageBoxes& boxes, ui::UrlOpener& urls,
               drivelink::PortCatalog ports, ToolWindowOpeners openers = ToolWindowOpeners::realWindows());
    ~MainWindow() override;

    void enableControlsForTuning() override;
    void disableControlsForTuning() override;
    void enableMenuItems();
    void disableMenuItems();
    void enableToolBarItems();
    void disableToolBarItems();

    const DriveParameterTable& driveParameters() const { return driveParameters_; }
    // The open tool window and whether a command runs.
    ui::Session& session() { return session_; }
    StatusBar& statusPanel() { return *statusBar_; }
    WaitingMessage& waitingMessage();
    BusyPointer& busyPointer();
    // The loaded Connect to Drive dialog, or null.
    ConnectDialog* connectDialog() const { return connectDialog_; }
    // The session of the connected drive (also after its line was lost, until
    // a Reconnect says whether the same drive is there), or null.
    driveconfig::DriveSession* driveSession() const { return driveSession_; }

    // --- commands -------------------------------------------------------------
    void connectToDriveCommand();
    // Communication > Disconnect (Ctrl+D), on while connected: what the
    // Connect to Drive dialog's Close does, whether the dialog is loaded or not.
    void disconnectCommand();
    // Communication > Reconnect, also on the status bar: offered after the
    // line was lost, on once the same device is there again (looked for every
    // second); connects to it as Connect to Drive does.
    void reconnectCommand();
    // Communication > Line Settings…: the reply wait and the attempts, kept
    // across runs and given to the link at start-up.
    void lineSettingsCommand();
    void lineSettingsOver(QWidget* window);
    void chooseLineSettings(QWidget* owner);
    // The device whose loss is offered for Reconnect, or empty.
    const QString& lostDevice() const { return lostDevice_; }
    void exitCommand();
    void currentLoopCommand();
    void configurationsCommand();
    void errorLogCommand();
    void fileOpenCommand();
    void fileSaveCommand();
    void downloadToDriveCommand();
    void resetCommand();
    void userManualOnWebCommand();
    void softwareManualOnWebCommand();
    void aboutCommand();
    // Tools > Traffic Monitor (Ctrl+T): shows the monitor, made on first use.
    void trafficMonitorCommand();
    monitor::TrafficMonitorWindow* trafficMonitor() const { return trafficMonitor_.get(); }
    // Tools > Save Drive Configuration…, Load Drive Configuration…, Compare
    // Drive with File…: available while connected, no tool window is open and
    // no command holds the line; the menus and toolbar are off while they run.
    void saveDriveConfigurationCommand();
    void loadDriveConfigurationCommand();
    void compareDriveWithFileCommand();
    // Tools > Commissioning Report…: available as the three above.
    void commissioningReportCommand();
    // Where those commands ask for files; QFileDialog unless a test puts in its own.
    void setFileDialogs(ui::FileDialogs& dialogs) { fileDialogs_ = &dialogs; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Each window the main window owns (the tool windows, which block the
    // main window while they are open) takes the Traffic Monitor's Ctrl+T.
    void childEvent(QChildEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void placeOnScreen();
    void placeTrafficMonitor();
    QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*command)());
    QAction* addSeparator(QMenu* menu, const char* name);

    ui::ToolContext toolContext();
    ShellServices services();
    bool portOpen() const;
    // The serial device vanished: the state after Close, then one message.
    void lineLost(const QString& device);
    void offerReconnect(const QString& device);
    void updateReconnectOffer();
    void withdrawReconnect();
    ConnectDialog* loadConnectDialog();
    QString openLineEntry() const;
    // A successful connect begins a session, or goes on with the one whose
    // line was lost when the same device answers (checking the drive first).
    void connectionMade();
    void beginSession();
    void endSession();
    // After a Reconnect: reads what the session had read or written and, when
    // the drive holds other values now, lets the technician choose.
    void checkSameDrive();
    // An exchange went out: panel 2 says "Wait..." until its command has ended.
    void driveWaitedFor();
    void askSameDrive(const QList<quint16>& differing, const QMap<quint16, quint16>& known,
                      const QMap<quint16, quint16>& now);
    void backToSessionStartCommand();
    void showBox(const QString& text, const QString& title);
    // Runs a drive command; given while another command talks to the drive,
    // it runs once that one has ended (one of each name waits).
    void runDriveCommand(const QString& name, const std::function<void()>& command);
    // Shows a tool window modally and returns once it has closed.
    void runToolWindow(ui::ToolWindow window, const std::function<void(ui::ToolContext&)>& open);
    // The Configurations and Error Log commands open no second tool window.
    bool anotherToolWindowOpen(ui::ToolWindow window);
    bool configurationCommandsAvailable() const;
    bool lineSettingsAvailable() const;
    // The configuration commands, their toolbar buttons and Line Settings…,
    // which wait while a command holds the line.
    void updateLineDependentItems();
    using ConfigurationCommand = std::function<void(ShellServices&, ui::FileDialogs&, QWidget* owner)>;
    void runConfigurationCommand(const QString& name, const ConfigurationCommand& command);

    drivelink::Link& link_;
    // Every box the window and its commands show goes through it, so the status bar knows.
    StatusWatchedBoxes watchedBoxes_;
    drivelink::MessageBoxes& boxes_;
    ui::UrlOpener& urls_;
    drivelink::PortCatalog ports_;
    ToolWindowOpeners openers_;

    DriveParameterTable driveParameters_{};
    ui::Session session_{link_};
    quint16 inputConfigWord_ = 0;

    QMdiArea* mdiArea_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    std::unique_ptr<ui::LinkPresenter> presenter_;
    QToolBar* toolBar_ = nullptr;
    QList<QAction*> driveMenuItems_;
    QAction* disconnectItem_ = nullptr;
    QAction* lineSettingsItem_ = nullptr;
    QAction* reconnectItem_ = nullptr;
    QTimer* reconnectWatch_ = nullptr;
    QString lostDevice_;
    QList<QAction*> toolBarButtons_;
    // Toolbar buttons 1 and 2: Load and Save Drive Configuration….
    QList<QAction*> fileButtons_;
    QAction* trafficMonitorItem_ = nullptr;
    QPointer<ConnectDialog> connectDialog_;
    std::unique_ptr<ProgressWindow> progress_;
    std::unique_ptr<OverrideCursorPointer> pointer_;
    // No owner widget, so the modal tool windows do not block it.
    std::unique_ptr<monitor::TrafficMonitorWindow> trafficMonitor_;
    bool trafficMonitorPlaced_ = false;
    QPointer<driveconfig::DriveSession> driveSession_;
    QString sessionDevice_;
    bool portJustOpened_ = false;
    bool sessionLineLost_ = false;
    bool waitingForDrive_ = false;
    QMap<quint16, quint16> knownAtLoss_;
    QStringList waitingCommands_;
    ui::CloseDeferral closeDeferral_{*this, session_, ui::CloseDeferral::Until::NotBusy};

    // The Tools menu's configuration commands.
    QList<QAction*> configurationItems_;
    bool driveMenuItemsOn_ = false;
    bool updateQueued_ = false;
    std::unique_ptr<ui::FileDialogs> ownFileDialogs_;
    ui::FileDialogs* fileDialogs_ = nullptr;
};

} // namespace shell
