#include "MainWindow.h"

#include "AppTitle.h"
#include "ConfigurationCommands.h"
#include "ReportCommand.h"
#include "ConnectDialog.h"
#include "DriveCommands.h"
#include "HelpCommands.h"
#include "LineSettingsDialog.h"
#include "OverrideCursorPointer.h"
#include "RememberedConnection.h"
#include "StatusBar.h"
#include "ToolbarImages.h"
#include "WaitingMessageWindow.h"
#include "link/PortMap.h"
#include "configurations/ConfigurationsWindow.h"
#include "driveconfig/DriveSession.h"
#include "drive/RegisterMap.h"
#include "currentloop/CurrentLoopWindow.h"
#include "errorlog/ErrorLogWindow.h"
#include "monitor/TrafficMonitorWindow.h"
#include "ui/FormKit.h"
#include "ui/QtFileDialogs.h"

#include <QComboBox>

#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace shell {

namespace {

const QString kNoDriveText = QStringLiteral("Unable to communicate with the connected KR7040 stepper drive");
const QString kCommunicationErrorTitle = QStringLiteral("Communication Error");
const QString kLineLostText = QStringLiteral("The line to the drive was lost (%1). "
                                             "Check the cable or adapter, then click Reconnect.");
const QString kNetworkLostText = QStringLiteral("The network connection to the drive was lost (%1). "
                                                "Check the network and the device server, then click Reconnect.");
const QString kCloseOthersText = QStringLiteral("Please close all active windows");

// Where the Connect to Drive dialog loads, in twips inside the frame.
constexpr QPoint kConnectDialogPlace(4500, 1500);
// As the Connect dialog's port watch: an adapter plugged back in is offered
// within a second, at the cost of one enumeration a second while the line is lost.
constexpr int kReconnectWatchIntervalMs = 1000;

} // namespace

ToolWindowOpeners ToolWindowOpeners::realWindows()
{
    return {currentloop::openCurrentLoopWindow, configurations::openConfigurationsWindow,
            errorlog::openErrorLogWindow};
}

MainWindow::MainWindow(drivelink::Link& link, drivelink::MessageBoxes& boxes, ui::UrlOpener& urls,
                       drivelink::PortCatalog ports, ToolWindowOpeners openers)
    : link_(link),
      watchedBoxes_(boxes),
      boxes_(watchedBoxes_),
      urls_(urls),
      ports_(std::move(ports)),
      openers_(std::move(openers)),
      statusBar_(new StatusBar),
      presenter_(std::make_unique<ui::LinkPresenter>(link_, boxes_, *statusBar_)),
      progress_(std::make_unique<ProgressWindow>(this)),
      pointer_(std::make_unique<OverrideCursorPointer>()),
      ownFileDialogs_(std::make_unique<ui::QtFileDialogs>()),
      fileDialogs_(ownFileDialogs_.get())
{
    watchedBoxes_.watchWith(statusBar_);
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(kApplicationTitle);
    setAccessibleName(kApplicationTitle);

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MDIClient"));
    mdiArea_->setAccessibleName(QStringLiteral("Workspace"));
    // The empty workspace in the desktop's own colour for it.
    mdiArea_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdiArea_);
    setStatusBar(statusBar_);
    buildMenus();
    buildToolBar();

    // The window's load, before it is first shown.
    driveParameters_ = drivelink::reg::kFactoryResetOrder;
    placeOnScreen();
    disableControlsForTuning();
    // Queued: the loss is noticed inside an exchange's poll, and the state
    // changes once the link has handed the failure back to its command.
    connect(&link_, &drivelink::Link::lineLost, this, &MainWindow::lineLost, Qt::QueuedConnection);

    reconnectWatch_ = new QTimer(this);
    reconnectWatch_->setObjectName(QStringLiteral("reconnectWatch"));
    reconnectWatch_->setInterval(kReconnectWatchIntervalMs);
    connect(reconnectWatch_, &QTimer::timeout, this, &MainWindow::updateReconnectOffer);
    link_.setLineSettings(rememberedLineSettings());
    statusBar_->showLineSettings(link_.lineSettings());
    // Made hidden at once, so that it records the whole session: opened
    // later, or again, it shows every row so far within its row limit.
    trafficMonitor_ = std::make_unique<monitor::TrafficMonitorWindow>(link_);
    // Direct: the connect that follows the opening decides about the session.
    connect(&link_, &drivelink::Link::portOpened, this, [this] { portJustOpened_ = true; }, Qt::DirectConnection);
    connect(&link_, &drivelink::Link::requestSent, this, &MainWindow::driveWaitedFor, Qt::DirectConnection);
}

MainWindow::~MainWindow()
{
    // Before the link goes: the session stands in front of its writes.
    endSession();
}

void MainWindow::lineLost(const QString& device)
{
    // The session waits for a Reconnect to say whether the same drive is there,
    // by what it knew before the probe of a new connection reads anything.
    sessionLineLost_ = driveSession_ != nullptr;
    knownAtLoss_ = driveSession_ ? driveSession_->lastKnown() : QMap<quint16, quint16>{};
    if (connectDialog_)
        connectDialog_->lineLost();
    disableControlsForTuning();
    // Neither "Ready..." nor the idle lamp may stay to claim a line that is gone.
    statusBar_->setLineOpen(false);
    statusBar_->setStatusText(drivelink::kStatusLineLost);
    offerReconnect(device);
    const QString& text = drivelink::isNetworkDevice(device) ? kNetworkLostText : kLineLostText;
    boxes_.show({text.arg(device), kCommunicationErrorTitle, drivelink::BoxIcon::Critical,
                               drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

void MainWindow::placeOnScreen()
{
    // Restored, it covers the whole screen from the top; it starts maximised.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

QAction* MainWindow::addMenuItem(QMenu* menu, const char* name, const QString& caption,
                                 void (MainWindow::*command)())
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    connect(item, &QAction::triggered, this, command);
    return item;
}

QAction* MainWindow::addSeparator(QMenu* menu, const char* name)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

void MainWindow::buildMenus()
{
    QMenu* communication = menuBar()->addMenu(QStringLiteral("&Communication"));
    communication->setObjectName(QStringLiteral("mnuCommunication"));
    communication->setAccessibleName(QStringLiteral("Communication"));
    addMenuItem(communication, "mnuConnectToDrive", QStringLiteral("Connect to Drive"),
                &MainWindow::connectToDriveCommand);
    disconnectItem_ = addMenuItem(communication, "mnuDisconnect", QStringLiteral("Disconnect"),
                                  &MainWindow::disconnectCommand);
    disconnectItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    reconnectItem_ = addMenuItem(communication, "mnuReconnect", QStringLiteral("Reconnect"),
                                 &MainWindow::reconnectCommand);
    reconnectItem_->setEnabled(false);
    lineSettingsItem_ = addMenuItem(communication, "mnuLineSettings", QStringLiteral("Line Settings…"),
                                    &MainWindow::lineSettingsCommand);
    connect(communication, &QMenu::aboutToShow, this, &MainWindow::updateLineDependentItems);
    addSeparator(communication, "mnuCommunicationSeparator1");
    addMenuItem(communication, "mnuExit", QStringLiteral("Exit"), &MainWindow::exitCommand);

    QMenu* drive = menuBar()->addMenu(QStringLiteral("&Drive"));
    drive->setObjectName(QStringLiteral("mnuDrive"));
    drive->setAccessibleName(QStringLiteral("Drive"));
    // The menu opens with a separator line; keep it on show.
    drive->setSeparatorsCollapsible(false);
    addSeparator(drive, "mnuDriveSeperator1");
    driveMenuItems_ << addMenuItem(drive, "I_test", QStringLiteral("Current Loop"), &MainWindow::currentLoopCommand)
                    << addMenuItem(drive, "mnuConfigurations", QStringLiteral("Configurations"),
                                   &MainWindow::configurationsCommand);
    // The Error Log beside the other two tool windows (the toolbar has it
    // too), and a key for each.
    QAction* errorLogItem = addMenuItem(drive, "mnuErrorLog", QStringLiteral("Error Log"), &MainWindow::errorLogCommand);
    driveMenuItems_ << errorLogItem;
    driveMenuItems_.at(0)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    driveMenuItems_.at(1)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    errorLogItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    addSeparator(drive, "mnuDriveSeperator2");
    driveMenuItems_ << addMenuItem(drive, "mnuDownloadToDrive", QStringLiteral("Download to Drive"),
                                   &MainWindow::downloadToDriveCommand)
                    << addMenuItem(drive, "mnuReset", QStringLiteral("Reset"), &MainWindow::resetCommand);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->setAccessibleName(QStringLiteral("Tools"));
    trafficMonitorItem_ = addMenuItem(tools, "mnuTrafficMonitor", QStringLiteral("Traffic Monitor"),
                                      &MainWindow::trafficMonitorCommand);
    trafficMonitorItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addSeparator(tools, "mnuToolsSeparator1");
    configurationItems_ << addMenuItem(tools, "mnuSaveDriveConfiguration", QStringLiteral("Save Drive Configuration…"),
                                       &MainWindow::saveDriveConfigurationCommand)
                        << addMenuItem(tools, "mnuLoadDriveConfiguration", QStringLiteral("Load Drive Configuration…"),
                                       &MainWindow::loadDriveConfigurationCommand)
                        << addMenuItem(tools, "mnuCompareDriveWithFile", QStringLiteral("Compare Drive with File…"),
                                       &MainWindow::compareDriveWithFileCommand)
                        << addMenuItem(tools, "mnuCommissioningReport", QStringLiteral("Commissioning Report…"),
                                       &MainWindow::commissioningReportCommand)
                        << addMenuItem(tools, "mnuBackToSessionStart", QStringLiteral("Back to Session Start…"),
                                       &MainWindow::backToSessionStartCommand);
    // They follow the session; whether a window's drive command holds the
    // line is looked at again each time the menu opens.
    connect(tools, &QMenu::aboutToShow, this, &MainWindow::updateLineDependentItems);
    connect(&session_, &ui::Session::openWindowChanged, this, &MainWindow::updateLineDependentItems);
    connect(&session_, &ui::Session::busyChanged, this, &MainWindow::updateLineDependentItems);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->setAccessibleName(QStringLiteral("Help"));
    addMenuItem(help, "mnuWebUserManual", QStringLiteral("User Manual on Web"),
                &MainWindow::userManualOnWebCommand);
    addMenuItem(help, "mnuSoftwareManualOnWeb", QStringLiteral("Software Manual on Web"),
                &MainWindow::softwareManualOnWebCommand);
    addSeparator(help, "mnuHelpSeperator");
    addMenuItem(help, "mnuAboutAxivane", QStringLiteral("About Corvath Axivane..."),
                &MainWindow::aboutCommand);
}

void MainWindow::buildToolBar()
{
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("Toolbar1"));
    toolBar_->setAccessibleName(QStringLiteral("Toolbar"));
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    struct Button {
        QString text;
        QString toolTip;
        void (MainWindow::*command)();
    };
    // Open File and Save File do what the Tools menu's Load and Save Drive
    // Configuration… do, under the same conditions.
    const QList<Button> buttons{
        {QStringLiteral("Open File"), QStringLiteral("Load Drive Configuration…"), &MainWindow::fileOpenCommand},
        {QStringLiteral("Save File"), QStringLiteral("Save Drive Configuration…"), &MainWindow::fileSaveCommand},
        {QStringLiteral("Current Loop"), QStringLiteral("Current Loop"), &MainWindow::currentLoopCommand},
        {QStringLiteral("Configurations"), QStringLiteral("Configurations"), &MainWindow::configurationsCommand},
        {QStringLiteral("Error Log"), QStringLiteral("Error Log"), &MainWindow::errorLogCommand},
    };
    const QList<QIcon> images = toolbarImages();
    for (int i = 0; i < buttons.size(); ++i) {
        const int number = i + 1;
        QAction* action = toolBar_->addAction(images.at(i), buttons.at(i).text);
        action->setObjectName(QStringLiteral("Button(%1)").arg(number));
        action->setToolTip(buttons.at(i).toolTip);
        connect(action, &QAction::triggered, this, buttons.at(i).command);
        if (QWidget* widget = toolBar_->widgetForAction(action)) {
            widget->setObjectName(QStringLiteral("Toolbar1.Button(%1)").arg(number));
            widget->setAccessibleName(buttons.at(i).text);
        }
        toolBarButtons_ << action;
        if (i < 2)
            fileButtons_ << action;
    }
}

// --- availability ------------------------------------------------------------

void MainWindow::enableControlsForTuning()
{
    enableMenuItems();
    enableToolBarItems();
}

void MainWindow::disableControlsForTuning()
{
    disableMenuItems();
    disableToolBarItems();
}

void MainWindow::enableMenuItems()
{
    for (QAction* item : std::as_const(driveMenuItems_))
        item->setEnabled(true);
    disconnectItem_->setEnabled(true);
    // Connected again, by Reconnect or by Connect to Drive: nothing to offer.
    withdrawReconnect();
    statusBar_->setLineOpen(true);  // the presenter has already cleared "Line lost" at the opening
    statusBar_->showLine(openLineEntry());
    if (std::exchange(portJustOpened_, false)) {
        statusBar_->setStatusText(drivelink::kStatusReady);
        connectionMade();
    }
    driveMenuItemsOn_ = true;
    updateLineDependentItems();
}

void MainWindow::disableMenuItems()
{
    for (QAction* item : std::as_const(driveMenuItems_))
        item->setEnabled(false);
    disconnectItem_->setEnabled(false);
    // Off for good, not only while a command works: no line, no lamp.
    if (!portOpen()) {
        statusBar_->setLineOpen(false);
        portJustOpened_ = false;
        // Closed by choice (or never made): the session ends with the line.
        if (!sessionLineLost_)
            endSession();
    }
    driveMenuItemsOn_ = false;
    updateLineDependentItems();
}

bool MainWindow::configurationCommandsAvailable() const
{
    return driveMenuItemsOn_ && portOpen() && !session_.toolWindowOpen() && !session_.busy();
}

bool MainWindow::lineSettingsAvailable() const
{
    return !session_.busy() && !session_.commandHoldsLine();
}

void MainWindow::updateLineDependentItems()
{
    const bool available = configurationCommandsAvailable();
    for (QAction* item : std::as_const(configurationItems_))
        item->setEnabled(available);
    for (QAction* button : std::as_const(fileButtons_))
        button->setEnabled(available);
    lineSettingsItem_->setEnabled(lineSettingsAvailable());
    // A window's drive command (Connect's probe, for one) holds the line
    // without a signal: look again once the line is free.
    if (session_.commandHoldsLine() && !updateQueued_) {
        updateQueued_ = true;
        session_.whenLineFree([self = QPointer<MainWindow>(this)] {
            if (!self)
                return;
            self->updateQueued_ = false;
            self->updateLineDependentItems();
        });
    }
}

void MainWindow::enableToolBarItems()
{
    for (QAction* button : std::as_const(toolBarButtons_))
        if (!fileButtons_.contains(button))
            button->setEnabled(true);
    updateLineDependentItems();
}

void MainWindow::disableToolBarItems()
{
    for (QAction* button : std::as_const(toolBarButtons_))
        button->setEnabled(false);
}

WaitingMessage& MainWindow::waitingMessage()
{
    return *progress_;
}

BusyPointer& MainWindow::busyPointer()
{
    return *pointer_;
}

// --- what the commands are handed ------------------------------------------------

ui::ToolContext MainWindow::toolContext()
{
    return {link_, boxes_, *statusBar_, *statusBar_, session_, link_.clock(),
            [this](QWidget* over) { lineSettingsOver(over); }};
}

ShellServices MainWindow::services()
{
    return {toolContext(), urls_, *progress_, *pointer_, driveParameters_, inputConfigWord_};
}

bool MainWindow::portOpen() const
{
    return link_.port().isOpen();
}

void MainWindow::showBox(const QString& text, const QString& title)
{
    boxes_.show({text, title, drivelink::BoxIcon::None, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

void MainWindow::runDriveCommand(const QString& name, const std::function<void()>& command)
{
    if (session_.runMainCommand(command))
        return;
    // Another of the window's commands, or the tool window it opened, has the
    // window: its own rules (one tool window at a time) apply.
    if (session_.mainCommandRunning() || waitingCommands_.contains(name))
        return;
    // Given while the drive was waited for: it runs once the wait has ended,
    // and whatever then stops it (no line, another window) says so itself.
    waitingCommands_.append(name);
    session_.whenNotBusy([self = QPointer<MainWindow>(this), name, command] {
        if (!self)
            return;
        self->waitingCommands_.removeOne(name);
        self->runDriveCommand(name, command);
    });
}

void MainWindow::runToolWindow(ui::ToolWindow window, const std::function<void(ui::ToolContext&)>& open)
{
    session_.runToolWindow(window, [&] {
        ui::ToolContext context = toolContext();
        open(context);
    });
}

// With another tool window open: "Please close all active windows"; with this
// one open already, nothing.
bool MainWindow::anotherToolWindowOpen(ui::ToolWindow window)
{
    if (!session_.toolWindowOpen())
        return false;
    if (session_.openWindow() != window)
        showBox(kCloseOthersText, kApplicationTitle);
    return true;
}

// --- commands ----------------------------------------------------------------

ConnectDialog* MainWindow::loadConnectDialog()
{
    if (!connectDialog_) {
        connectDialog_ = new ConnectDialog(link_, boxes_, ports_, *this);
        mdiArea_->addSubWindow(connectDialog_);
        connectDialog_->move(ui::twipsToPixels(kConnectDialogPlace, this));
    }
    return connectDialog_;
}

void MainWindow::connectToDriveCommand()
{
    loadConnectDialog();
    connectDialog_->show();
    connectDialog_->raise();
    mdiArea_->setActiveSubWindow(connectDialog_);
}

void MainWindow::disconnectCommand()
{
    if (!portOpen())
        return;
    if (connectDialog_) {
        connectDialog_->disconnectDrive();
        return;
    }
    // The dialog is not loaded: its next load shows "Connect" by itself.
    auto command = link_.tryBeginCommand();
    if (!command)
        return;
    link_.closePort();
    disableControlsForTuning();
}

void MainWindow::reconnectCommand()
{
    if (lostDevice_.isEmpty() || portOpen())
        return;
    // Hidden if it was: a good connection hides it anyway, a failed one shows
    // its box and the offer stays.
    loadConnectDialog()->reconnectTo(lostDevice_);
}

void MainWindow::offerReconnect(const QString& device)
{
    lostDevice_ = device;
    updateReconnectOffer();
    reconnectWatch_->start();
}

// On when the device is there again and an entry of the list opens it.
void MainWindow::updateReconnectOffer()
{
    if (lostDevice_.isEmpty())
        return;
    bool back = false;
    if (ports_.isPresent(lostDevice_)) {
        const drivelink::PortMap now = ports_.current();
        for (int n = drivelink::PortMap::kFirstPort; n <= drivelink::PortMap::kLastPort && !back; ++n)
            back = now.deviceFor(n) == lostDevice_;
    }
    reconnectItem_->setEnabled(back && !portOpen());
    statusBar_->offerReconnect(reconnectItem_, lostDevice_, back);
}

void MainWindow::withdrawReconnect()
{
    if (!reconnectWatch_)
        return;   // the start-up's disableControlsForTuning comes first
    reconnectWatch_->stop();
    lostDevice_.clear();
    reconnectItem_->setEnabled(false);
    statusBar_->withdrawReconnect();
}

void MainWindow::lineSettingsCommand()
{
    // Not while a command talks to the drive: its remaining exchanges keep the
    // settings they began with, and no dialog waits inside an exchange's pause.
    if (!lineSettingsAvailable())
        return;
    chooseLineSettings(this);
}

// From a tool window, whose own command keeps the session busy: only the
// exchanges' rule holds, none may be running.
void MainWindow::lineSettingsOver(QWidget* window)
{
    if (!session_.commandHoldsLine())
        chooseLineSettings(window);
}

void MainWindow::chooseLineSettings(QWidget* owner)
{
    const auto chosen = askLineSettings(link_.lineSettings(), boxes_, owner);
    if (!chosen)
        return;
    link_.setLineSettings(*chosen);
    rememberLineSettings(*chosen);
    statusBar_->showLineSettings(*chosen);
}

void MainWindow::exitCommand()
{
    close();
}

void MainWindow::currentLoopCommand()
{
    runDriveCommand(QStringLiteral("Current Loop"), [this] {
        if (!portOpen()) {
            showBox(kNoDriveText, kCommunicationErrorTitle);
            return;
        }
        runToolWindow(ui::ToolWindow::CurrentLoop, [this](ui::ToolContext& context) {
            openers_.currentLoop(context, this);
        });
    });
}

void MainWindow::configurationsCommand()
{
    runDriveCommand(QStringLiteral("Configurations"), [this] {
        if (!portOpen()) {
            showBox(QStringLiteral("Please configure COM first!"), QStringLiteral("Commucation Error"));
            return;
        }
        if (anotherToolWindowOpen(ui::ToolWindow::Configurations))
            return;
        pointer_->setBusy(true);
        progress_->showWaitingMessage(QStringLiteral("Loading configurations"));
        // The loading window goes as soon as the load has ended, however it
        // ended, and in any case once the window has closed.
        const auto loadEnded = [this] {
            progress_->hideWaitingMessage();
            pointer_->setBusy(false);
        };
        runToolWindow(ui::ToolWindow::Configurations, [this, &loadEnded](ui::ToolContext& context) {
            openers_.configurations(context, inputConfigWord_, this, loadEnded);
        });
        loadEnded();
    });
}

void MainWindow::errorLogCommand()
{
    runDriveCommand(QStringLiteral("Error Log"), [this] {
        if (!portOpen()) {
            showBox(kNoDriveText, kCommunicationErrorTitle);
            return;
        }
        if (anotherToolWindowOpen(ui::ToolWindow::ErrorLog))
            return;
        runToolWindow(ui::ToolWindow::ErrorLog, [this](ui::ToolContext& context) {
            openers_.errorLog(context, *fileDialogs_, this);
        });
    });
}

void MainWindow::fileOpenCommand()
{
    loadDriveConfigurationCommand();
}

void MainWindow::fileSaveCommand()
{
    saveDriveConfigurationCommand();
}

void MainWindow::downloadToDriveCommand()
{
    runDriveCommand(QStringLiteral("Download to Drive"), [this] {
        ShellServices shellServices = services();
        downloadToDrive(shellServices);
    });
}

void MainWindow::resetCommand()
{
    runDriveCommand(QStringLiteral("Reset"), [this] {
        ShellServices shellServices = services();
        resetDrive(shellServices);
    });
}

void MainWindow::userManualOnWebCommand()
{
    ShellServices shellServices = services();
    openUserManual(shellServices);
}

void MainWindow::softwareManualOnWebCommand()
{
    ShellServices shellServices = services();
    openSoftwareManual(shellServices);
}

void MainWindow::aboutCommand()
{
    ShellServices shellServices = services();
    showAboutBox(shellServices, this);
}

// --- closing -----------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close request that arrives while a command talks to the drive waits for
    // it to end; closing the port under a running exchange would break it.
    if (closeDeferral_.deferIfBusy()) {
        event->ignore();
        return;
    }
    const drivelink::BoxAnswer answer = boxes_.show(
        {QStringLiteral("Exit Axivane for KR7040?"), kApplicationTitle, drivelink::BoxIcon::Information,
         drivelink::BoxButtons::YesNo, drivelink::BoxAnswer::Yes, {}});
    if (answer != drivelink::BoxAnswer::Yes) {
        event->ignore();
        return;
    }
    if (portOpen())
        link_.closePort();
    progress_->hideWaitingMessage();
    if (trafficMonitor_)
        trafficMonitor_->close();
    event->accept();
}

void MainWindow::runConfigurationCommand(const QString& name, const ConfigurationCommand& command)
{
    // Given while the line is held, it waits (see runDriveCommand).
    if (!driveMenuItemsOn_ || !portOpen() || session_.toolWindowOpen())
        return;
    runDriveCommand(name, [this, command] {
        if (!driveMenuItemsOn_ || !portOpen())
            return;  // the line went while it waited: the drive menus say so
        // Off while it works, as under a modal tool window.
        disableControlsForTuning();
        ShellServices shellServices = services();
        command(shellServices, *fileDialogs_, this);
        // A line lost meanwhile has closed the port: then they stay off.
        if (portOpen())
            enableControlsForTuning();
    });
}

void MainWindow::saveDriveConfigurationCommand()
{
    runConfigurationCommand(QStringLiteral("Save Drive Configuration"),
                            [](ShellServices& shellServices, ui::FileDialogs& files, QWidget*) {
                                saveDriveConfiguration(shellServices, files);
                            });
}

void MainWindow::loadDriveConfigurationCommand()
{
    runConfigurationCommand(QStringLiteral("Load Drive Configuration"), loadDriveConfiguration);
}

void MainWindow::compareDriveWithFileCommand()
{
    runConfigurationCommand(QStringLiteral("Compare Drive with File"), compareDriveWithFile);
}

void MainWindow::commissioningReportCommand()
{
    runConfigurationCommand(QStringLiteral("Commissioning Report"), writeCommissioningReport);
}

void MainWindow::backToSessionStartCommand()
{
    runConfigurationCommand(QStringLiteral("Back to Session Start"),
                            [](ShellServices& shellServices, ui::FileDialogs&, QWidget* owner) {
                                backToSessionStart(shellServices, owner);
                            });
}

// The Connect dialog's entry of the open line, "COM1 (/dev/ttyUSB0)", or the
// device alone when the dialog has none.
QString MainWindow::openLineEntry() const
{
    if (connectDialog_)
        if (const auto* ports = connectDialog_->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
            ports && ports->currentIndex() >= 0)
            return ports->itemText(ports->currentIndex());
    return link_.port().deviceName();
}

void MainWindow::driveWaitedFor()
{
    if (waitingForDrive_)
        return;
    waitingForDrive_ = true;
    statusBar_->setWaitingForDrive(true);
    link_.whenIdle([self = QPointer<MainWindow>(this)] {
        if (!self)
            return;
        self->waitingForDrive_ = false;
        self->statusBar_->setWaitingForDrive(false);
    });
}

void MainWindow::connectionMade()
{
    if (driveSession_ && sessionLineLost_ && link_.port().deviceName() == sessionDevice_) {
        sessionLineLost_ = false;
        checkSameDrive();
        return;
    }
    beginSession();
}

void MainWindow::beginSession()
{
    endSession();
    sessionDevice_ = link_.port().deviceName();
    driveSession_ = new driveconfig::DriveSession(link_, openLineEntry());
}

void MainWindow::endSession()
{
    delete driveSession_.data();
    sessionDevice_.clear();
    sessionLineLost_ = false;
}

void MainWindow::checkSameDrive()
{
    const QMap<quint16, quint16> known = std::exchange(knownAtLoss_, {});
    if (known.isEmpty())
        return;  // nothing read or written yet: nothing to tell the drives apart by
    // After the connect has ended: the reads are a command of their own, and a
    // command given meanwhile waits for them.
    QTimer::singleShot(0, this, [self = QPointer<MainWindow>(this), known] {
        if (self)
            self->link_.whenIdle([self, known] {
                if (!self)
                    return;
                auto command = self->link_.tryBeginCommand();
                if (!command || !self->portOpen() || !self->driveSession_)
                    return;
                QMap<quint16, quint16> now;
                for (auto number = known.keyBegin(); number != known.keyEnd() && self->portOpen(); ++number)
                    if (const auto read = self->link_.read(*number, 1, 4))
                        now.insert(*number, read.unsignedRegister());
                if (const QList<quint16> differing = driveconfig::changedSince(known, now); !differing.isEmpty())
                    self->askSameDrive(differing, known, now);
            });
    });
}

void MainWindow::askSameDrive(const QList<quint16>& differing, const QMap<quint16, quint16>& known,
                              const QMap<quint16, quint16>& now)
{
    QStringList rows;
    for (quint16 number : differing)
        rows.append(QStringLiteral("%1 (%2): %3 now, %4 before")
                        .arg(driveconfig::registerName(number))
                        .arg(number)
                        .arg(drivelink::reg::numberWithText(number, now.value(number)),
                             drivelink::reg::numberWithText(number, known.value(number))));
    const QString text =
        QStringLiteral("The drive on %1 holds other values than this session read or wrote before the line was "
                       "lost. Another drive may be behind the same adapter.\n\n%2\n\nGo on as the same drive? Yes "
                       "keeps this session: its start, its changes and its step tests. No starts a new session with "
                       "the drive as it is now.")
            .arg(driveSession_->port(), rows.join(QLatin1Char('\n')));
    const drivelink::BoxAnswer answer = boxes_.show({text, QStringLiteral("Another Drive?"), drivelink::BoxIcon::Warning,
                                                     drivelink::BoxButtons::YesNo, drivelink::BoxAnswer::No, {}});
    if (answer != drivelink::BoxAnswer::Yes && portOpen())
        beginSession();
}

void MainWindow::trafficMonitorCommand()
{
    if (!trafficMonitorPlaced_) {
        if (!trafficMonitor_->restorePlace())
            placeTrafficMonitor();
        trafficMonitorPlaced_ = true;
    }
    trafficMonitor_->showAbove(this);
}

// The first time: at the right of the workspace, its title bar below the
// menus and the toolbar, inside the screen.
void MainWindow::placeTrafficMonitor()
{
    constexpr int kMargin = 16;
    const QRect workspace(mdiArea_->mapToGlobal(QPoint(0, 0)), mdiArea_->size());
    QRect place(QPoint(), trafficMonitor_->size());
    place.moveTopRight(workspace.topRight() + QPoint(-kMargin, kMargin));
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        place.setWidth(std::min(place.width(), available.width() - 2 * kMargin));
        place.setHeight(std::min(place.height(), available.height() - 2 * kMargin));
        place.moveLeft(std::max(place.left(), available.left() + kMargin));
        place.moveTop(std::clamp(place.top(), available.top(), available.bottom() - place.height()));
    }
    trafficMonitor_->resize(place.size());
    trafficMonitor_->move(place.topLeft());
}

void MainWindow::childEvent(QChildEvent* event)
{
    QMainWindow::childEvent(event);
    // Polished: the child is fully made and about to be shown.
    if (event->type() != QEvent::ChildPolished || !trafficMonitorItem_)
        return;
    if (auto* window = qobject_cast<QWidget*>(event->child()); window && window->isWindow())
        window->addAction(trafficMonitorItem_);
}

} // namespace shell
