#include "ConfigurationsWindow.h"

#include "AntiResonance.h"
#include "Controls.h"
#include "InputSettings.h"
#include "OutputSettings.h"
#include "TestController.h"
#include "drive/Registers.h"
#include "ui/WindowModal.h"
#include "ui/AppTitle.h"
#include "ui/FormKit.h"
#include "ui/ScreenFit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace configurations {

namespace reg = drivelink::reg;

namespace {

const QString kStopFirst = QStringLiteral("Please click 'Stop' button first before you can close this window.");
const QString kLineLost = QStringLiteral("The line to the drive was lost.");
const QString kLoadFailed = QStringLiteral(
    "The configuration could not be read from the drive: blank boxes and unselected options were not read. "
    "Nothing can be changed until Read Again has read them all.");
constexpr int kStripHeightTwips = 600;

constexpr double kWindowPointSize = 9.75;

// Keyboard focus order. The output boxes write when they lose the focus, so
// this order is also the order in which Tab writes them. The enable-and-filter
// frame below the visible edge is out of reach, so not in the order; its
// controls as the third tab shows them come last.
const std::array kFocusOrder{
    "Command4(0)", "Command4(1)", "Slider4", "Text4(4)", "Text4(6)", "Text4(5)", "SSTab1",
    "Text1(1)", "Text1(0)", "Text1(5)", "Text1(9)", "Text1(8)",
    "Option1(2)", "Option1(3)", "Option1(0)", "Option1(1)", "Option2(0)", "Option2(1)", "Option1(4)", "Option1(5)",
    "Check1(0)", "Check1(1)", "Text5",
    "Text2(3)", "Slider1(0)", "Text2(2)", "Slider1(1)", "Text3(3)", "Slider2(0)", "Text3(2)", "Slider2(1)",
    "Text4(3)", "Slider3(0)", "Text4(2)", "Slider3(1)",
    "phaseErrorDetectionBox", "enaResetBox", "filterTimeBox", "enaActiveBox", "filterEnableBox",
};

// Where the load shows each register: boxes, option groups and check boxes, by objectName.
const auto kShownRegisters = std::to_array<std::pair<quint16, const char*>>({
    {reg::PeakCurrent, "Text1(9)"},     {reg::MircoStep, "Text1(8)"},      {reg::ElectronicDamp, "Text1(5)"},
    {reg::IdleCurrent, "Text1(0)"},     {reg::IdleTime, "Text1(1)"},       {reg::Amplitude1, "Text2(3)"},
    {reg::Phase1, "Text2(2)"},          {reg::Amplitude2, "Text3(3)"},     {reg::Phase2, "Text3(2)"},
    {reg::Amplitude3, "Text4(3)"},      {reg::Phase3, "Text4(2)"},
    {reg::PulseInputModeChoice, "FrameInputMode"}, {reg::PulseInputModeChoice, "FrameActiveEdge"},
    {reg::PulseInputModeChoice, "FrameDirectionChange"},
    {reg::FilterTime, "Text10"},        {reg::FilteringEnable, "Check3"},
    {reg::PhaseErrorDetection, "Check2(1)"}, {reg::ActiveEna, "Check2(2)"},
    {reg::AlarmSignal, "FrameAlarmSignal"},  {reg::EnaReset, "Check2(0)"},
});

// An option group with neither button selected.
void clearSelection(QWidget* group)
{
    for (auto* button : group->findChildren<QRadioButton*>()) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

} // namespace

ConfigurationsWindow::ConfigurationsWindow(ui::ToolContext& context, quint16& inputConfigWord, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(context, inputConfigWord)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Configurations"));
    setFont(ui::sansSerifFont(kWindowPointSize));
    ownSize_ = ui::twipsToPixels(QSize(9690, 8490), this);
    setFixedSize(ownSize_);
    buildLayout();
    setFocusOrder();
    connect(&context.link, &drivelink::Link::lineLost, this, &ConfigurationsWindow::showLineLost);
}

ConfigurationsWindow::~ConfigurationsWindow()
{
    // The areas and their controls refer to context_, which goes before the
    // QDialog base deletes its children: let them go first.
    context_.setFocusActionsEnabled(false);
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void ConfigurationsWindow::buildLayout()
{
    testController_ = new TestController(context_, this);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->setFont(ui::controlFont());
    ui::place(tabs_, {0, 3360, 9675, 5055});
    auto* inputOutputPage = new QWidget;
    auto* antiResonancePage = new QWidget;
    tabs_->addTab(inputOutputPage, QStringLiteral("Input/Output Settings"));
    tabs_->addTab(antiResonancePage, QStringLiteral("Anti-Resonance Settings"));

    outputSettings_ = new OutputSettings(context_, inputOutputPage);
    inputSettings_ = new InputSettings(context_, inputOutputPage, this);
    antiResonance_ = new AntiResonance(context_, antiResonancePage);
    // The enable-and-filter frame lies below the window's edge; its controls
    // are shown and used on a tab of their own.
    auto* enableAndFilterPage = new QWidget;
    enableAndFilterPage->setObjectName(QStringLiteral("enableAndFilterPage"));
    tabs_->addTab(enableAndFilterPage, QStringLiteral("Enable and Filter"));
    inputSettings_->buildEnableAndFilterPage(enableAndFilterPage);
    testController_->setLockedWhileRunning(outputSettings_->boxes() + inputSettings_->lockedWhileTesting());
    connect(testController_, &TestController::runningChanged, inputSettings_, &InputSettings::setTestRunning);

    // Beside the tabs' captions, where the eye goes first; shown only once the line is lost.
    lineLostNotice_ = ui::label(this, QStringLiteral("lineLostNotice"), kLineLost, {4440, 3390, 5160, 300});
    lineLostNotice_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    lineLostNotice_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineLostNotice_->hide();

    // Below the window's own controls: the window grows by it only while it shows.
    loadFailedStrip_ = new QWidget(this);
    loadFailedStrip_->setObjectName(QStringLiteral("loadFailedStrip"));
    loadFailedNotice_ = new QLabel(kLoadFailed, loadFailedStrip_);
    loadFailedNotice_->setObjectName(QStringLiteral("loadFailedNotice"));
    loadFailedNotice_->setAccessibleName(kLoadFailed);
    loadFailedNotice_->setWordWrap(true);
    loadFailedNotice_->setTextFormat(Qt::PlainText);
    loadFailedNotice_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    readAgainButton_ = new QPushButton(QStringLiteral("Read Again"), loadFailedStrip_);
    readAgainButton_->setObjectName(QStringLiteral("readAgainButton"));
    readAgainButton_->setAccessibleName(readAgainButton_->text());
    readAgainButton_->setAutoDefault(false);
    // A click leaves the focus where it is: a box losing it would commit, and
    // the drive would be written (and the click lost in that wait) before the read.
    readAgainButton_->setFocusPolicy(Qt::TabFocus);
    connect(readAgainButton_, &QPushButton::clicked, this, &ConfigurationsWindow::readAgain);
    // The reply wait is the usual cure for a slow drive; its dialog is on the
    // main window's menu, which this window blocks.
    lineSettingsButton_ = new QPushButton(QStringLiteral("Line Settings…"), loadFailedStrip_);
    lineSettingsButton_->setObjectName(QStringLiteral("lineSettingsButton"));
    lineSettingsButton_->setAccessibleName(QStringLiteral("Line Settings"));
    lineSettingsButton_->setAutoDefault(false);
    lineSettingsButton_->setFocusPolicy(Qt::TabFocus);
    lineSettingsButton_->setVisible(bool(context_.tools().lineSettings));
    connect(lineSettingsButton_, &QPushButton::clicked, this, [this] {
        if (context_.tools().lineSettings)
            context_.tools().lineSettings(this);
    });
    auto* stripLayout = new QHBoxLayout(loadFailedStrip_);
    stripLayout->setContentsMargins(8, 2, 8, 2);
    stripLayout->addWidget(loadFailedNotice_, 1);
    stripLayout->addWidget(lineSettingsButton_);
    stripLayout->addWidget(readAgainButton_);
    loadFailedStrip_->setGeometry(0, ownSize_.height(), ownSize_.width(), ui::twipsToPixels(QSize(0, kStripHeightTwips), this).height());
    loadFailedStrip_->hide();
    context_.setUnconfirmedChanged([this] { showStrip(); });
}

void ConfigurationsWindow::setFocusOrder()
{
    QWidget* previous = nullptr;
    for (const char* name : kFocusOrder) {
        auto* next = findChild<QWidget*>(QString::fromLatin1(name));
        Q_ASSERT(next);
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }
}

void ConfigurationsWindow::moveToOpeningPosition()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    move(origin + ui::twipsToPixels(QPoint(3500, 1500), this));
}

// --- the load ------------------------------------------------------------------

void ConfigurationsWindow::load()
{
    moveToOpeningPosition();
    tabs_->setCurrentIndex(0);
    context_.beginTransfer();

    auto lease = context_.link().tryBeginCommand();
    if (!lease) {
        // No tool window opens while another command runs; should one ever,
        // the window shows its initial values and can be closed.
        context_.setTransferIdle(true);
        ui::fitOnScreen(this);
        emit loadEnded();
        return;
    }
    readAll();
    // After the reads: a failed one adds the strip below the controls.
    ui::fitOnScreen(this);
    emit loadEnded();
}

// Every register read and shown; the caller holds the lease. A read that gives
// up leaves what it did not read blank, the controls that write off and
// Read Again offered; panel 2 says "Ready..." however it went.
bool ConfigurationsWindow::readAll()
{
    registersRead_.clear();
    loadComplete_ = readEachRegister();
    // What the communication error box added (a late drive's reply wait, a
    // refusal), kept for the strip, which stays when the box is gone.
    loadFailedAdvice_ = loadComplete_ ? QString() : drivelink::windowExplanation(context_.link().lastFailureCause());
    if (loadComplete_)
        testController_->enableButtons();
    if (lineLost_)
        context_.setTransferIdle(true);   // panel 2 keeps "Line lost"
    else
        context_.endTransfer();
    if (loadComplete_)
        testController_->showSpeed();
    showLoadFailed(!loadComplete_);
    restoreNormalPointer();
    return loadComplete_;
}

void ConfigurationsWindow::readAgain()
{
    if (lineLost_)
        return;
    readAgainButton_->setEnabled(false);   // one read at a time
    context_.runCommand([this] {
        context_.beginTransfer();
        readAll();
        readAgainButton_->setEnabled(!lineLost_);
    });
}

void ConfigurationsWindow::showLoadFailed(bool failed)
{
    loadFailed_ = failed;
    if (failed)
        forgetUnreadValues();
    setDriveControlsEnabled(!failed && !lineLost_);
    showStrip();
    // With every control off, the window would hold no focus and its keys
    // (Escape among them) would go nowhere: Read Again takes it.
    if (failed)
        readAgainButton_->setFocus(Qt::OtherFocusReason);
}

// The strip below the window's own size says what the window does not know:
// that the load failed, and each value sent that the drive did not confirm.
// The window grows by it while it has something to say.
void ConfigurationsWindow::showStrip()
{
    QStringList lines = context_.unconfirmedLines();
    if (loadFailed_) {
        if (!loadFailedAdvice_.isEmpty())
            lines.prepend(loadFailedAdvice_);
        lines.prepend(kLoadFailed);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    loadFailedNotice_->setText(text);
    loadFailedNotice_->setAccessibleName(text);
    const bool shown = !lines.isEmpty();
    if (shown) {
        const int lowest = ui::twipsToPixels(QSize(0, kStripHeightTwips), this).height();
        const int needed = loadFailedStrip_->layout()->totalHeightForWidth(ownSize_.width());
        loadFailedStrip_->setGeometry(0, ownSize_.height(), ownSize_.width(), std::max(lowest, needed));
    }
    loadFailedStrip_->setVisible(shown);
    setFixedSize(shown ? QSize(ownSize_.width(), loadFailedStrip_->geometry().bottom() + 1) : ownSize_);
}

// The controls that write to the drive: the test controller, the two pages
// and the enable-and-filter frame.
void ConfigurationsWindow::setDriveControlsEnabled(bool enabled)
{
    for (const char* name : {"Frame1(4)", "Frame7"})
        if (auto* frame = findChild<QWidget*>(QString::fromLatin1(name)))
            frame->setEnabled(enabled);
    tabs_->setEnabled(enabled);
}

// The main window shows the hourglass as the application-wide pointer while
// the window loads; the load gives the normal pointer back however it ended.
void ConfigurationsWindow::restoreNormalPointer()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// The reads in the register map's load order, each shown as it arrives.
// Setting a control runs its change action where the drive tool's did (a
// moved slider writes back, a filter switch turned on writes register 80)
// inside this command. A failed read ends the load, but for the enable
// settings, which are read through configTransfer: their box is shown and the
// load goes on. The load's own first ENA click consumes the suppression;
// should that box's read have failed, a technician's click must still not be
// swallowed. True when every register was read.
bool ConfigurationsWindow::readEachRegister()
{
    bool everyOneRead = true;
    bool enableSettingsBegun = false;
    for (const reg::LoadRead& read : reg::kLoadOrder) {
        if (read.goesOnAfterFailure && !std::exchange(enableSettingsBegun, true))
            context_.setSuppressNextEnaClick(true);
        const auto result = read.goesOnAfterFailure
                                ? context_.configTransfer(reg::kReadHolding, read.reg, reg::kSingleCount)
                                : context_.loadRead(read.reg);
        if (!result) {
            everyOneRead = false;
            if (read.goesOnAfterFailure)
                continue;
            break;
        }
        registersRead_.insert(read.reg);
        showLoaded(read.reg, result.unsignedRegister());
    }
    context_.setSuppressNextEnaClick(false);
    return everyOneRead;
}

// A value the load read, in the control that shows it.
void ConfigurationsWindow::showLoaded(quint16 registerNumber, quint16 value)
{
    const bool shown = outputSettings_->showLoaded(registerNumber, value)
                       || antiResonance_->showLoaded(registerNumber, value)
                       || inputSettings_->showLoaded(registerNumber, value);
    Q_ASSERT_X(shown, "ConfigurationsWindow", "the map loads a register no control shows");
    Q_UNUSED(shown);
}

// --- showing and closing ----------------------------------------------------------

void ConfigurationsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    context_.setFocusActionsEnabled(true);
    if (auto* start = findChild<QWidget*>(QStringLiteral("Command4(0)")); start && start->isEnabled())
        start->setFocus(Qt::OtherFocusReason);
}

// --- a lost line ------------------------------------------------------------------

// Nothing here can reach the drive any more: the controls that would talk to
// it are disabled (a focus move no longer commits), the window and panel 2
// say why, and what the load never read is no longer shown as if read.
void ConfigurationsWindow::showLineLost()
{
    lineLost_ = true;
    context_.setFocusActionsEnabled(false);
    forgetUnreadValues();
    setDriveControlsEnabled(false);
    readAgainButton_->setEnabled(false);
    lineLostNotice_->show();
    lineLostNotice_->raise();
    context_.status().setStatusText(drivelink::kStatusLineLost);
}

void ConfigurationsWindow::forgetUnreadValues()
{
    for (const auto& [registerNumber, name] : kShownRegisters) {
        if (registersRead_.contains(registerNumber))
            continue;
        QWidget* shown = findChild<QWidget*>(QString::fromLatin1(name));
        if (auto* box = qobject_cast<QLineEdit*>(shown))
            box->clear();
        else if (auto* check = qobject_cast<QCheckBox*>(shown))
            check->setCheckState(Qt::PartiallyChecked);   // grey: not known
        else if (shown)
            clearSelection(shown);
    }
}

// Close rule: refused with a message while the test motion runs; refused
// silently while a transfer of the window runs or waits its turn. With the
// line lost, Stop can no longer reach the drive: the window closes all the same.
bool ConfigurationsWindow::mayClose()
{
    if (testController_->motion() == TestController::Motion::Running && !lineLost_) {
        context_.boxes().show({kStopFirst, ui::kApplicationTitle, drivelink::BoxIcon::Information,
                               drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
        return false;
    }
    if (!context_.transferIdle() || context_.commandsPending())
        return false;
    return true;
}

void ConfigurationsWindow::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // Leaving the window is not a focus move of the technician's: nothing commits.
    context_.setFocusActionsEnabled(false);
    event->accept();
    done(QDialog::Rejected);
}

// Escape does what the close box does, under the same close rule.
void ConfigurationsWindow::reject() { close(); }

void openConfigurationsWindow(ui::ToolContext& context, quint16& inputConfigWord, QWidget* owner,
                              const std::function<void()>& loadEnded)
{
    ConfigurationsWindow window(context, inputConfigWord, owner);
    if (loadEnded)
        QObject::connect(&window, &ConfigurationsWindow::loadEnded, &window, loadEnded);
    ui::runWindowModal(window);
}

} // namespace configurations
