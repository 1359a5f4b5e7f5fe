#include "CurrentLoopWindow.h"

#include "FiguresStrip.h"
#include "ResponsePlot.h"
#include "RunsFileExchange.h"
#include "TuningAssistantPanel.h"
#include "driveconfig/DriveSession.h"
#include "drivetasks/StepTest.h"
#include "link/Frames.h"
#include "drive/Registers.h"
#include "drive/RegisterMap.h"
#include "ui/WindowModal.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"
#include "ui/FormKit.h"
#include "ui/ScreenFit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace currentloop {

namespace reg = drivelink::reg;
namespace frames = drivelink::frames;

namespace {
// The busy lamp is named in two spellings; the lamp lookup ignores case.
const QString kBusyLamp = QStringLiteral("Lamp02.bmp");
const QString kAutoConfigurationBusyLamp = QStringLiteral("lamp02.bmp");
const QString kIdleLamp = QStringLiteral("lamp01.bmp");

constexpr int kRedrawIntervalMs = 100;
constexpr int kAutoConfigurationMs = 2000;   // the drive has its gains within two seconds
constexpr int kBetweenReadBacksMs = 50;

const QString kGainsNotReadNotice =
    QStringLiteral("Kp and Ki could not be read from the drive. Manual Tuning waits until they are read.");
const QString kLineLostNotice = QStringLiteral("The line to the drive was lost. Close this window, then click Reconnect.");
const QString kInputErrorTitle = QStringLiteral("Input Error");
const QString kTestCurrentTitle = QStringLiteral("Test Current");

// Worded as axivane-cli step-test words its own refusal of the same value.
QString refusalText(const QString& name, const QString& range, const QString& typed)
{
    return QStringLiteral("%1 needs %2, not \"%3\"").arg(name, range, typed);
}

const QString kEscapeQuestion =
    QStringLiteral("Close the Current Loop window?\nIts step tests stay until the program ends and show again "
                   "when the window opens.");

// Layout in twips. The window's outer size is 6855 x 4965; the client area
// is taken a little taller than the outer height less a tool-window title bar
// so that the buttons (bottom edge 4725) are not clipped.
constexpr int kWindowLeft = 3000;
constexpr int kWindowTop = 2000;
constexpr int kClientWidth = 6765;
constexpr int kClientHeight = 4845;
constexpr int kRowTop = 3600;
constexpr int kBoxWidth = 855;
constexpr int kButtonTop = 4200;
constexpr int kButtonWidth = 2055;
constexpr int kButtonHeight = 525;
constexpr double kBoxFontPoints = 9.75;

// Small enough for any screen: below the laid-out size the window scrolls.
constexpr QSize kSmallestSize(240, 200);

// The window's controls as laid out, on a sheet that can grow: the plot takes
// the extra room, what lies below it moves down (and right by half the extra
// width, staying under the plot's middle), and the full-width strips widen.
class GrowingSheet : public QWidget {
public:
    using QWidget::QWidget;

    // The controls are in place at the laid-out size, which becomes the least.
    void settle(QWidget* growing)
    {
        growing_ = growing;
        laidOutSize_ = size();
        laidOut_.clear();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            laidOut_.emplace_back(child, child->geometry());
        setMinimumSize(laidOutSize_);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (!growing_)
            return;
        const QSize extra = (size() - laidOutSize_).expandedTo(QSize(0, 0));
        const int plotBottom = growing_->geometry().top() + laidOutHeightOf(growing_);
        for (const auto& [child, at] : laidOut_) {
            QRect now = at;
            const bool fullWidth = at.width() == laidOutSize_.width();
            if (child == growing_)
                now.setSize(at.size() + extra);
            else if (at.top() >= plotBottom)
                now.translate(fullWidth ? 0 : extra.width() / 2, extra.height());
            if (fullWidth)
                now.setWidth(at.width() + extra.width());
            child->setGeometry(now);
        }
    }

private:
    int laidOutHeightOf(const QWidget* widget) const
    {
        for (const auto& [child, at] : laidOut_)
            if (child == widget)
                return at.height();
        return 0;
    }

    QWidget* growing_ = nullptr;
    QSize laidOutSize_;
    std::vector<std::pair<QWidget*, QRect>> laidOut_;
};

QFont arial() { return ui::windowFont(QStringLiteral("Arial"), kBoxFontPoints); }

QFont buttonFont() { return ui::sansSerifFont(kBoxFontPoints); }

} // namespace

CurrentLoopWindow::CurrentLoopWindow(ui::ToolContext& context, QWidget* owner, RunHistory* sessionRuns)
    : QDialog(owner), context_(context), link_(context.link), runs_(sessionRuns ? *sessionRuns : ownRuns_),
      closeDeferral_(*this, context.session)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Current Loop"));
    // Beside the close box, a maximise box: the plot grows with the window.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMaximizeButtonHint);
    buildControls();
    showSessionRuns();
    connect(&link_, &drivelink::Link::lineLost, this, &CurrentLoopWindow::lineLost);
    if (link_.lineIsLost())
        lineLost();
    else
        showGainsState();
}

CurrentLoopWindow::~CurrentLoopWindow() = default;

void CurrentLoopWindow::buildControls()
{
    auto* sheet = new GrowingSheet(this);   // the scroll area takes it once it is built
    controlsSheet_ = sheet;
    controlsSheet_->setObjectName(QStringLiteral("controlsSheet"));
    controlsSheet_->setFixedSize(ui::twipsToPixels(QSize(kClientWidth, kClientHeight), this));

    responsePlot_ = new ResponsePlot([this] { return context_.session.linkIdle(); }, controlsSheet_);
    ui::setUp(responsePlot_, QStringLiteral("Picture1"), QStringLiteral("Step response"), {120, 240, 6555, 3090});

    addBox(kpBox, 840, 345, reg::caption(reg::CurrentLoopProportionalGain), 480);
    addBox(kiBox, 2640, 360, reg::caption(reg::CurrentLoopIntegralGain), 2280);
    addBox(testCurrentBox, 5520, 360, reg::caption(reg::StepTestCurrent), 3960);
    boxes_[testCurrentBox]->setText(QStringLiteral("0.5"));

    manualTuningButton_ = addButton(QStringLiteral("Command1"), QStringLiteral("Manual Tuning"), 960,
                                    QColor(224, 224, 224));
    autoConfigurationButton_ = addButton(QStringLiteral("Command2"), QStringLiteral("Auto-Configuration"), 3480,
                                         QColor(255, 128, 0));
    connect(manualTuningButton_, &QPushButton::clicked, this, &CurrentLoopWindow::manualTuningClicked);
    connect(autoConfigurationButton_, &QPushButton::clicked, this, &CurrentLoopWindow::autoConfigurationClicked);

    redrawTimer_ = new QTimer(this);
    redrawTimer_->setObjectName(QStringLiteral("DataSource"));
    redrawTimer_->setInterval(kRedrawIntervalMs);
    connect(redrawTimer_, &QTimer::timeout, responsePlot_, &ResponsePlot::redraw);

    // The notice row and the strip go below everything else; the window
    // grows by their height.
    const QSize ownSize = controlsSheet_->size();
    buildNoticeRow(ownSize.height());
    const int stripTop = notice_->parentWidget()->geometry().bottom() + 1;
    figuresStrip_ = new FiguresStrip(*responsePlot_, context_.boxes, runs_, controlsSheet_);
    if (const auto* session = driveconfig::currentSession(link_))
        figuresStrip_->setSession(session->port(), session->id());
    else
        figuresStrip_->setSession(link_.port().deviceName(), {});
    figuresStrip_->setFileWritten([this](const QString& path) { context_.status.showFileWritten(path); });
    const int stripHeight = figuresStrip_->sizeHint().height();
    figuresStrip_->setGeometry(0, stripTop, ownSize.width(), stripHeight);
    controlsSheet_->setFixedSize(ownSize.width(), stripTop + stripHeight);
    addTuningAssistant();
    sheet->settle(responsePlot_);
    putSheetInScrollArea();
}

// The window opens at its laid-out size and can be made larger, the plot
// taking the room; on a screen too low for it, it scrolls.
void CurrentLoopWindow::putSheetInScrollArea()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("controlsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(controlsSheet_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setMinimumSize(kSmallestSize);
    resize(controlsSheet_->minimumSize());
}

// A row that says when the window's values are not the drive's (gains not
// read, line lost), with the way to read the gains again.
void CurrentLoopWindow::buildNoticeRow(int top)
{
    auto* row = new QWidget(controlsSheet_);
    row->setObjectName(QStringLiteral("noticeRow"));
    notice_ = new QLabel(row);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    readGainsButton_ = new QPushButton(QStringLiteral("Read Gains Again"), row);
    readGainsButton_->setObjectName(QStringLiteral("readGainsButton"));
    readGainsButton_->setAccessibleName(readGainsButton_->text());
    readGainsButton_->setAutoDefault(false);
    readGainsButton_->hide();
    connect(readGainsButton_, &QPushButton::clicked, this, &CurrentLoopWindow::readGainsClicked);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(notice_, 1);
    layout->addWidget(readGainsButton_);
    const int height = std::max(readGainsButton_->sizeHint().height(), 2 * notice_->fontMetrics().height()) + 4;
    row->setGeometry(0, top, controlsSheet_->width(), height);
}

// The runs of earlier openings: the table and faded curves come from the
// strip; the latest curve is drawn once the plot has its size.
void CurrentLoopWindow::showSessionRuns()
{
    if (const auto& latest = runs_.latest())
        responsePlot_->showStepResponse(latest->samplesA, float(latest->testCurrentA));
}

void CurrentLoopWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (runs_.latest() && !event->spontaneous())
        responsePlot_->redraw();
}

// The tuning assistant goes below the figures; the window grows by its height.
void CurrentLoopWindow::addTuningAssistant()
{
    TuningAssistantPanel::WindowHooks hooks;
    // A refused test current starts no search: the panel takes a negative
    // current as "refused, already said".
    hooks.testCurrentA = [this] {
        // Kp or Ki typed above the register's range is refused as Enter
        // refuses it: the search would start from the drive's own gains while
        // the box showed another.
        constexpr float kLowestOnEnter = 1;
        if (refuseAboveRange(kpBox, kLowestOnEnter) || refuseAboveRange(kiBox, kLowestOnEnter)
            || refuseAboveRange(testCurrentBox, 0))
            return -1.0f;
        const float current = limitedTestCurrent();
        const auto command = link_.tryBeginCommand();
        return command && agreedToTestCurrent(current, QStringLiteral("the search's step tests")) ? current : -1.0f;
    };
    hooks.samplePeriodUs = [this] { return figuresStrip_->samplePeriodUs(); };
    // The search's own start and end: the strip keeps its runs and the
    // sampling period as they are in between.
    hooks.setWindowControlsEnabled = [this](bool enabled) {
        if (!enabled)
            gainsHeld_ = {};   // the search's trials pass through the drive; it says what it leaves
        setControlsEnabled(enabled);
        figuresStrip_->setRunsLocked(!enabled);
    };
    hooks.runMeasured = [this](const drivetasks::TriedGains& run) {
        showSearchRun(run, testCurrent_);
    };
    hooks.recommended = [this](const drivetasks::TriedGains& run) {
        figuresStrip_->markRecommended(run.gains.kp, run.gains.ki, run.samplesA);
    };
    hooks.gainsHeld = [this](drivetasks::Gains gains) {
        boxes_[kpBox]->setText(ui::plainDecimal(gains.kp));
        boxes_[kiBox]->setText(ui::plainDecimal(gains.ki));
        gainsHeld_ = {gains.kp, gains.ki};
    };
    hooks.driveReachable = [this] { return gains_ == Gains::Read && !lineLost_; };
    tuningPanel_ = new TuningAssistantPanel(context_, std::move(hooks), controlsSheet_);
    const QSize above = controlsSheet_->size();
    const int panelHeight = tuningPanel_->sizeHint().height();
    tuningPanel_->setGeometry(0, above.height(), above.width(), panelHeight);
    controlsSheet_->setFixedSize(above.width(), above.height() + panelHeight);
}

// A step of the tuning search, shown as Manual Tuning shows its own: the
// latest curve, the one before it among the earlier runs. Every run of the
// search is kept in the session's runs.
void CurrentLoopWindow::showSearchRun(const drivetasks::TriedGains& run, float testCurrentA)
{
    std::array<float, kSampleCount> samples{};
    std::copy_n(run.samplesA.cbegin(), std::min<size_t>(kSampleCount, run.samplesA.size()), samples.begin());
    responsePlot_->showStepResponse(samples, testCurrentA);
    StepRun kept{{samples.begin(), samples.end()}, double(run.gains.kp), double(run.gains.ki), testCurrentA};
    kept.searchRun = true;
    kept.presentGains = run.reason == drivetasks::TryReason::PresentGains;
    figuresStrip_->addRun(std::move(kept));
    redrawTimer_->start();
}

QLineEdit* CurrentLoopWindow::addBox(Box index, int leftTwips, int heightTwips, const QString& label,
                                     int labelLeftTwips)
{
    // The caption takes the size its text needs.
    auto* caption = new QLabel(label, controlsSheet_);
    ui::setUp(caption, QStringLiteral("Label1(%1)").arg(int(index)), {}, {labelLeftTwips, kRowTop, 0, 0}, arial());
    caption->setAlignment(Qt::AlignCenter);
    caption->adjustSize();

    auto* box = new QLineEdit(controlsSheet_);
    ui::setUp(box, QStringLiteral("Text1(%1)").arg(int(index)), label, {leftTwips, kRowTop, kBoxWidth, heightTwips},
              arial());
    box->setAlignment(Qt::AlignCenter);
    caption->setBuddy(box);
    ui::NumericKeyFilter::install(
        box, [this, index] { enterPressed(index); }, [this] { keyTyped(); });
    boxes_[index] = box;
    return box;
}

QPushButton* CurrentLoopWindow::addButton(const QString& objectName, const QString& caption,
                                          int leftTwips, const QColor& back)
{
    auto* button = ui::pushButton(controlsSheet_, objectName, caption, {leftTwips, kButtonTop, kButtonWidth, kButtonHeight},
                                  buttonFont());
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                         "#404040; } QPushButton:pressed { border: 2px inset "
                                         "#404040; } QPushButton:disabled { color: #808080; }")
                              .arg(back.name()));
    return button;
}

// --- status --------------------------------------------------------------------

// Once the line is lost, the panel says so whatever a command still ending says.
void CurrentLoopWindow::setBusy()
{
    context_.status.setStatusText(lineLost_ ? drivelink::kStatusLineLost : drivelink::kStatusWait);
    link_.setLinkIdle(false);
}

void CurrentLoopWindow::setReady()
{
    context_.status.setStatusText(lineLost_ ? drivelink::kStatusLineLost : drivelink::kStatusReady);
    link_.setLinkIdle(true);
}

// After the last failed attempt of an exchange: the box, then the plot is
// frozen on its last drawing until the next good step test.
void CurrentLoopWindow::commandFailed()
{
    link_.reportCommunicationFailure();
    link_.setLinkIdle(true);
    redrawTimer_->stop();
}

// Controls that talk to the drive: none once the line is lost, and Manual
// Tuning only once both gains have been read.
void CurrentLoopWindow::setControlsEnabled(bool enabled)
{
    const bool talking = enabled && !lineLost_;
    manualTuningButton_->setEnabled(talking && gains_ == Gains::Read);
    autoConfigurationButton_->setEnabled(talking);
    readGainsButton_->setEnabled(talking);
    for (QLineEdit* box : boxes_)
        box->setEnabled(talking);
    if (tuningPanel_)
        tuningPanel_->refreshControls();
}

void CurrentLoopWindow::showGainsState()
{
    setControlsEnabled(true);
    readGainsButton_->setVisible(!lineLost_ && gains_ == Gains::ReadFailed);
    if (lineLost_)
        notice_->setText(kLineLostNotice);
    else if (gains_ == Gains::ReadFailed)
        notice_->setText(kGainsNotReadNotice);
    else
        notice_->clear();
    notice_->setAccessibleName(notice_->text());
}

// From the moment the line is lost: nothing here can reach the drive any
// more. The window stays open and closes as usual.
void CurrentLoopWindow::lineLost()
{
    lineLost_ = true;
    showGainsState();
    context_.status.setStatusText(drivelink::kStatusLineLost);
}

// --- load ------------------------------------------------------------------------

void CurrentLoopWindow::load()
{
    move(ui::twipsToPixels(QPoint(kWindowLeft, kWindowTop), this));
    ui::fitOnScreen(this);

    auto command = link_.tryBeginCommand();
    if (!command)
        return; // the window is modal: nothing else can be talking to the drive
    // The Out Current is read once the gains are: the step tests compare
    // their current with it. Should the read fail it is tried again before
    // the first step test that needs it.
    if (readGains())
        readOutCurrent();
}

void CurrentLoopWindow::readGainsClicked()
{
    if (auto command = link_.tryBeginCommand(); command && readGains() && !outCurrent_)
        readOutCurrent();
}

bool CurrentLoopWindow::readOutCurrent()
{
    const auto held = link_.read(reg::PeakCurrent);
    if (held)
        outCurrent_ = held.unsignedRegister();
    return bool(held);
}

bool CurrentLoopWindow::agreedToTestCurrent(float testCurrentA, const QString& what)
{
    if (!outCurrent_ && !readOutCurrent()) {
        commandFailed();
        return false;
    }
    if (!drivetasks::aboveOutCurrent(testCurrentA, *outCurrent_) || agreedAboveOutCurrentA_ == testCurrentA)
        return true;
    QString above = drivetasks::aboveOutCurrentText(testCurrentA, *outCurrent_);
    above[0] = above[0].toUpper();
    const auto answer = context_.boxes.show({QStringLiteral("%1. Run %2 at %3 A?")
                                                 .arg(above, what, ui::plainDecimal(testCurrentA)),
                                             kTestCurrentTitle, drivelink::BoxIcon::Warning,
                                             drivelink::BoxButtons::YesNo, drivelink::BoxAnswer::No, {}});
    if (answer != drivelink::BoxAnswer::Yes)
        return false;
    agreedAboveOutCurrentA_ = testCurrentA;
    return true;
}

// Reads Kp then Ki and shows each as it arrives; the caller holds the lease.
// After a failure the panel keeps "Wait..." and Manual Tuning stays disabled.
bool CurrentLoopWindow::readGains()
{
    setBusy();
    const std::array gains{std::pair(kpBox, reg::CurrentLoopProportionalGain),
                           std::pair(kiBox, reg::CurrentLoopIntegralGain)};
    for (const auto& [box, gainRegister] : gains) {
        const auto gain = link_.read(gainRegister);
        if (!gain) {
            commandFailed();
            gains_ = Gains::ReadFailed;
            showGainsState();
            return false;
        }
        boxes_[box]->setText(ui::plainDecimal(gain.unsignedRegister()));
        gainsHeld_[box] = gain.unsignedRegister();
    }
    gains_ = Gains::Read;
    setReady();
    showGainsState();
    return true;
}

// --- keys --------------------------------------------------------------------------

// Every key typed into a box flashes the status, as a command would; while
// another command runs the status and linkIdle are that command's.
void CurrentLoopWindow::keyTyped()
{
    if (auto command = link_.tryBeginCommand()) {
        setBusy();
        setReady();
    }
}

void CurrentLoopWindow::enterPressed(Box index)
{
    // Enter while a command runs is ignored: the box keeps what was typed and
    // a second Enter once the window is ready commits it.
    if (auto command = link_.tryBeginCommand())
        enterCommand(index);
}

float CurrentLoopWindow::limitedBoxValue(Box index, float lowest)
{
    const float value = drivetasks::limitGain(float(ui::leadingNumber(boxes_[index]->text())), lowest);
    boxes_[index]->setText(ui::plainDecimal(value));
    return value;
}

float CurrentLoopWindow::boxTestCurrent() const
{
    return drivetasks::limitTestCurrent(float(ui::leadingNumber(boxes_[testCurrentBox]->text())));
}

float CurrentLoopWindow::limitedTestCurrent()
{
    testCurrent_ = boxTestCurrent();
    boxes_[testCurrentBox]->setText(ui::plainDecimal(testCurrent_));
    responsePlot_->setTestCurrent(testCurrent_);
    return testCurrent_;
}

bool CurrentLoopWindow::refuseAboveRange(Box index, float lowest)
{
    const QString typed = boxes_[index]->text();
    const double value = ui::leadingNumber(typed);
    const bool isGain = index != testCurrentBox;
    const double highest = isGain ? drivetasks::kGainCeiling : drivetasks::kTestCurrentCeilingA;
    if (!(value > highest))
        return false;
    const QString range = isGain ? QStringLiteral("a whole number from %1 to %2").arg(lowest).arg(highest)
                                 : QStringLiteral("amperes from %1 to %2").arg(lowest).arg(highest);
    const QString name = reg::caption(isGain ? (index == kpBox ? reg::CurrentLoopProportionalGain
                                                               : reg::CurrentLoopIntegralGain)
                                             : reg::StepTestCurrent);
    context_.boxes.show({refusalText(name, range, typed), kInputErrorTitle, drivelink::BoxIcon::Critical,
                         drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
    showHeld(index);
    return true;
}

// Each box in turn, Kp first; the first refusal is the only one said.
bool CurrentLoopWindow::refuseAnyAboveRange(float lowestKi)
{
    return refuseAboveRange(kpBox, drivetasks::kStepTestLowestKp) || refuseAboveRange(kiBox, lowestKi)
           || refuseAboveRange(testCurrentBox, 0);
}

// What the drive holds, as far as the window knows it: the test current last
// taken, a gain last read or echoed; a gain left unknown by a failed write is
// read once more (blank when that fails too).
void CurrentLoopWindow::showHeld(Box index)
{
    if (index == testCurrentBox) {
        boxes_[index]->setText(ui::plainDecimal(testCurrent_));
        return;
    }
    if (!gainsHeld_[index]) {
        const auto gain = link_.read(index == kpBox ? reg::CurrentLoopProportionalGain : reg::CurrentLoopIntegralGain);
        if (gain)
            gainsHeld_[index] = gain.unsignedRegister();
        else
            commandFailed();
    }
    boxes_[index]->setText(gainsHeld_[index] ? ui::plainDecimal(*gainsHeld_[index]) : QString());
}

void CurrentLoopWindow::noteGainWrite(Box index, std::optional<float> sent, bool confirmed)
{
    if (!sent)
        return;   // never asked for, so never sent
    if (confirmed)
        gainsHeld_[index] = frames::toRegisterValue(*sent);
    else
        gainsHeld_[index].reset();
}

void CurrentLoopWindow::enterCommand(Box index)
{
    setBusy();
    // Typed and confirmed, a Ki of 0 becomes 1; the step test sends 0 as it is.
    constexpr float kLowestOnEnter = 1;
    if (index != testCurrentBox ? refuseAboveRange(index, kLowestOnEnter) : refuseAboveRange(index, 0)) {
        setReady();
        return;
    }
    switch (index) {
    case kpBox:
    case kiBox: {
        const quint16 gainRegister = index == kpBox ? reg::CurrentLoopProportionalGain : reg::CurrentLoopIntegralGain;
        const float gain = limitedBoxValue(index, kLowestOnEnter);
        const bool echoed = bool(link_.write(gainRegister, frames::toRegisterValue(gain)));
        noteGainWrite(index, gain, echoed);
        if (!echoed) {
            commandFailed();
            return;
        }
        break;
    }
    case testCurrentBox:
        // Goes to the drive with the next step test; the reference line moves now.
        limitedTestCurrent();
        break;
    }
    setReady();
}

// --- step test ---------------------------------------------------------------------

void CurrentLoopWindow::manualTuningClicked()
{
    // The button stays enabled during its own test: a second click is ignored.
    if (gains_ != Gains::Read || lineLost_)
        return;
    if (auto command = link_.tryBeginCommand())
        runStepTest();
}

void CurrentLoopWindow::runStepTest()
{
    context_.lamp.showLamp(kBusyLamp);
    link_.setLinkIdle(false);

    const auto failed = [this] {
        commandFailed();
        context_.lamp.showLamp(kIdleLamp);
    };
    std::optional<float> sentKp;
    std::optional<float> sentKi;
    drivetasks::StepTestValues values{
        [this, &sentKp] { return *(sentKp = limitedBoxValue(kpBox, drivetasks::kStepTestLowestKp)); },
        [this, &sentKi] { return *(sentKi = limitedBoxValue(kiBox, drivetasks::kStepTestLowestKi)); },
        [this] { return limitedTestCurrent(); }};
    // Asked before every exchange, so a box edited while the drive is waited
    // for is refused too, and the test ends before its value would be sent.
    // The same holds for a current above the drive's Out Current that was not agreed to.
    values.stopRequested = [this] {
        return refuseAnyAboveRange(drivetasks::kStepTestLowestKi)
               || !agreedToTestCurrent(boxTestCurrent(), QStringLiteral("the step test"));
    };
    const auto run = drivetasks::runStepTest(link_, values);
    noteGainWrite(kpBox, sentKp, run.failedRegister != reg::CurrentLoopProportionalGain);
    noteGainWrite(kiBox, sentKi, run.failedRegister != reg::CurrentLoopIntegralGain);
    if (run.stopped) {
        context_.lamp.showLamp(kIdleLamp);
        setReady();
        return;
    }
    if (!run.ok())
        return failed();

    std::array<float, kSampleCount> samples{};
    std::copy_n(run.samplesA.cbegin(), std::min<qsizetype>(kSampleCount, run.samplesA.size()), samples.begin());
    responsePlot_->showStepResponse(samples, testCurrent_);
    figuresStrip_->addRun({{samples.begin(), samples.end()}, run.kp, run.ki, testCurrent_});

    redrawTimer_->start();
    context_.lamp.showLamp(kIdleLamp);
    setReady();
    showGainsState();
}

// --- auto-configuration -----------------------------------------------------------

void CurrentLoopWindow::autoConfigurationClicked()
{
    auto command = link_.tryBeginCommand();
    if (!command)
        return; // a step test is running

    setControlsEnabled(false);
    context_.lamp.showLamp(kAutoConfigurationBusyLamp);
    // Should the command not get through, the drive keeps its present gains;
    // they are read back and tried all the same.
    link_.writeRegisterWithRetry(reg::kDriveAddress, reg::AutoConfigurationCommand, 1);
    link_.waitMs(kAutoConfigurationMs);
    gains_ = readBackGains() ? Gains::Read : Gains::ReadFailed;
    if (gains_ == Gains::Read) {
        // The drive's own choice becomes the tuning search's other start.
        // The boxes hold the whole numbers just read back.
        tuningPanel_->setAutoConfigured({quint16(ui::leadingNumber(boxes_[kpBox]->text())),
                                         quint16(ui::leadingNumber(boxes_[kiBox]->text()))});
        runStepTest();
    }
    context_.lamp.showLamp(kIdleLamp);
    showGainsState();
}

// Shows the gains the drive holds now. Stops at the first read that gives up,
// so no gain that did not come from the drive is shown or tested.
bool CurrentLoopWindow::readBackGains()
{
    const auto proportional = link_.readRegistersWithRetry(reg::kDriveAddress, reg::CurrentLoopProportionalGain,
                                                           reg::kSingleCount);
    if (!proportional)
        return false;
    boxes_[kpBox]->setText(ui::plainDecimal(proportional.unsignedRegister()));
    gainsHeld_[kpBox] = proportional.unsignedRegister();
    link_.waitMs(kBetweenReadBacksMs);
    const auto integral = link_.readRegistersWithRetry(reg::kDriveAddress, reg::CurrentLoopIntegralGain,
                                                       reg::kSingleCount);
    if (!integral)
        return false;
    boxes_[kiBox]->setText(ui::plainDecimal(integral.unsignedRegister()));
    gainsHeld_[kiBox] = integral.unsignedRegister();
    return true;
}

// --- closing -----------------------------------------------------------------------

void CurrentLoopWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape does what the close box does, under the same rule, but asks
    // first while the window holds runs: a stray Escape should not hide them.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (mayEscape())
            close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CurrentLoopWindow::mayEscape()
{
    if (!runs_.latest())
        return true;
    return context_.boxes.show({kEscapeQuestion, QStringLiteral("Current Loop"), drivelink::BoxIcon::Information,
                                drivelink::BoxButtons::YesNo, drivelink::BoxAnswer::No, {}})
           == drivelink::BoxAnswer::Yes;
}

void CurrentLoopWindow::closeEvent(QCloseEvent* event)
{
    if (readyToClose())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void CurrentLoopWindow::reject()
{
    if (readyToClose())
        QDialog::reject();
}

// Closing is never refused, but the closing write must not land in the middle
// of a running command: then the close waits for the command to end.
bool CurrentLoopWindow::readyToClose()
{
    switch (closing_) {
    case Closing::Closed:
        return true;
    case Closing::Unloading:
        return false; // the running close finishes the job
    case Closing::Open:
        break;
    }
    tuningPanel_->requestStop();  // a running search ends first, the drive's gains written back
    if (closeDeferral_.deferIfBusy())
        return false;
    closing_ = Closing::Unloading;
    unload();
    closing_ = Closing::Closed;
    return true;
}

void CurrentLoopWindow::unload()
{
    if (auto command = link_.tryBeginCommand(); command && !drivetasks::endStepTest(link_))
        commandFailed();
    redrawTimer_->stop(); // the window is going: nothing is left to redraw
}

RunHistory& sessionRuns(const QString& session)
{
    // They outlive each opening of the window and go with the session: the
    // runs of another drive, or of this one before a Disconnect, are not shown
    // as this session's.
    static QString ownerSession;
    static RunHistory runs;
    if (session != ownerSession) {
        runs = {};
        ownerSession = session;
    }
    return runs;
}

QString sessionOf(const drivelink::Link& link)
{
    const auto* session = driveconfig::currentSession(link);
    return session ? session->id() : QString();
}

std::vector<report::TuningRun> sessionTuningRuns(const drivelink::Link& link)
{
    return tuningRuns(sessionRuns(sessionOf(link)).kept(), savedSamplePeriodUs());
}

void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner)
{
    CurrentLoopWindow window(context, owner, &sessionRuns(sessionOf(context.link)));
    ui::runWindowModal(window);
}

} // namespace currentloop
