#include "CurrentLoopWindow.h"

#include "FiguresStrip.h"
#include "ResponsePlot.h"
#include "link/Frames.h"
#include "link/Registers.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"
#include "ui/Twips.h"
#include "ui/WindowFonts.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace currentloop {

namespace reg = drivelink::reg;
namespace frames = drivelink::frames;

namespace {
// The busy lamp is named in two spellings; the lamp lookup ignores case.
const QString kBusyLamp = QStringLiteral("Lamp02.bmp");
const QString kAutoConfigurationBusyLamp = QStringLiteral("lamp02.bmp");
const QString kIdleLamp = QStringLiteral("lamp01.bmp");

constexpr int kCurrentLoopFlag = 1;          // WindowOpenFlags entry of this window
constexpr int kRedrawIntervalMs = 100;
constexpr float kGainCeiling = 65535;        // a 16-bit register
constexpr float kTestCurrentCeiling = 5;     // amperes
constexpr int kStepSettleMs = 500;           // the drive runs its step before it echoes
constexpr int kBitsPerCharacter = 10;
constexpr int kAutoConfigurationMs = 2000;   // the drive has its gains within two seconds
constexpr int kBetweenReadBacksMs = 50;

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

QFont arial() { return ui::windowFont(QStringLiteral("Arial"), kBoxFontPoints); }

QFont buttonFont() { return ui::windowFont(QStringLiteral("MS Sans Serif"), kBoxFontPoints); }

// Kp and Ki: not above 0 becomes the lowest value, at or above 65535 becomes
// 65535. The lowest value holds for what goes on the wire: a Kp of 0.4 (or
// 0.5, halves going to even) would go out as 0, which register 0 refuses, so
// it becomes 1 as well.
float limitGain(float value, float lowest)
{
    if (value <= 0)
        return lowest;
    if (value >= kGainCeiling)
        return kGainCeiling;
    if (drivelink::frames::toRegisterValue(value) < lowest)
        return lowest;
    return value;
}

// The test current: the ceiling first, then not above 0 becomes 0.
float limitTestCurrent(float amps)
{
    amps = std::min(amps, kTestCurrentCeiling);
    return amps <= 0 ? 0.0f : amps;
}
} // namespace

CurrentLoopWindow::CurrentLoopWindow(ui::ToolContext& context, QWidget* owner)
    : QDialog(owner), context_(context), link_(context.link)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Current Loop"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    buildControls();
}

CurrentLoopWindow::~CurrentLoopWindow() = default;

void CurrentLoopWindow::buildControls()
{
    setFixedSize(ui::twipsToPixels(QSize(kClientWidth, kClientHeight), this));

    Picture1 = new ResponsePlot([this] { return link_.linkIdle(); }, this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAccessibleName(QStringLiteral("Step response"));
    Picture1->setGeometry(ui::twipsRect(120, 240, 6555, 3090, this));

    addBox(KpBox, 840, 345, QStringLiteral("Kp"), 480);
    addBox(KiBox, 2640, 360, QStringLiteral("Ki"), 2280);
    addBox(TestCurrentBox, 5520, 360, QStringLiteral("Test Current (A)"), 3960);
    Text1[TestCurrentBox]->setText(QStringLiteral("0.5"));

    Command1 = addButton(QStringLiteral("Command1"), QStringLiteral("Manual Tuning"), 960,
                         QColor(224, 224, 224));
    Command2 = addButton(QStringLiteral("Command2"), QStringLiteral("Auto-Configuration"), 3480,
                         QColor(255, 128, 0));
    connect(Command1, &QPushButton::clicked, this, &CurrentLoopWindow::manualTuningClicked);
    connect(Command2, &QPushButton::clicked, this, &CurrentLoopWindow::autoConfigurationClicked);

    DataSource = new QTimer(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    DataSource->setInterval(kRedrawIntervalMs);
    connect(DataSource, &QTimer::timeout, Picture1, &ResponsePlot::redraw);

    // The strip goes below everything else; the window grows by its height.
    const QSize specified = size();
    figuresStrip_ = new FiguresStrip(*Picture1, context_.boxes, this);
    const int stripHeight = figuresStrip_->sizeHint().height();
    figuresStrip_->setGeometry(0, specified.height(), specified.width(), stripHeight);
    setFixedSize(specified.width(), specified.height() + stripHeight);
}

QLineEdit* CurrentLoopWindow::addBox(Box index, int leftTwips, int heightTwips, const QString& label,
                                     int labelLeftTwips)
{
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("Label1(%1)").arg(int(index)));
    caption->setFont(arial());
    caption->setAlignment(Qt::AlignCenter);
    caption->adjustSize();
    caption->move(ui::twipsToPixels(QPoint(labelLeftTwips, kRowTop), this));
    Label1[index] = caption;

    auto* box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(int(index)));
    box->setAccessibleName(label);
    box->setFont(arial());
    box->setAlignment(Qt::AlignCenter);
    box->setGeometry(ui::twipsRect(leftTwips, kRowTop, kBoxWidth, heightTwips, this));
    caption->setBuddy(box);
    ui::NumericKeyFilter::install(
        box, [this, index] { enterPressed(index); }, [this] { keyTyped(); });
    Text1[index] = box;
    return box;
}

QPushButton* CurrentLoopWindow::addButton(const QString& objectName, const QString& caption,
                                          int leftTwips, const QColor& back)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    button->setAccessibleName(caption);
    button->setFont(buttonFont());
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                         "#404040; } QPushButton:pressed { border: 2px inset "
                                         "#404040; } QPushButton:disabled { color: #808080; }")
                              .arg(back.name()));
    button->setGeometry(ui::twipsRect(leftTwips, kButtonTop, kButtonWidth, kButtonHeight, this));
    return button;
}

// --- status --------------------------------------------------------------------

void CurrentLoopWindow::setBusy()
{
    context_.status.setStatusText(drivelink::kStatusWait);
    link_.setLinkIdle(false);
}

void CurrentLoopWindow::setReady()
{
    context_.status.setStatusText(drivelink::kStatusReady);
    link_.setLinkIdle(true);
}

// After the last failed attempt of an exchange: the box, then the plot is
// frozen on its last drawing until the next good step test.
void CurrentLoopWindow::commandFailed()
{
    link_.showCommunicationError();
    link_.setLinkIdle(true);
    DataSource->stop();
}

void CurrentLoopWindow::setControlsEnabled(bool enabled)
{
    Command1->setEnabled(enabled);
    Command2->setEnabled(enabled);
    for (QLineEdit* box : Text1)
        box->setEnabled(enabled);
}

// --- load ------------------------------------------------------------------------

void CurrentLoopWindow::load()
{
    move(ui::twipsToPixels(QPoint(kWindowLeft, kWindowTop), this));
    context_.state.WindowOpenFlags[kCurrentLoopFlag] = true;

    auto command = link_.tryBeginCommand();
    if (!command)
        return; // the window is modal: nothing else can be talking to the drive

    setBusy();
    const std::array gains{std::pair(KpBox, reg::CurrentLoopProportionalGain),
                           std::pair(KiBox, reg::CurrentLoopIntegralGain)};
    for (const auto& [box, gainRegister] : gains) {
        const auto gain = link_.read(gainRegister);
        if (!gain) {
            commandFailed();
            return;
        }
        Text1[box]->setText(ui::plainDecimal(gain.unsignedRegister()));
    }
    setReady();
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
    const float value = limitGain(float(ui::leadingNumber(Text1[index]->text())), lowest);
    Text1[index]->setText(ui::plainDecimal(value));
    return value;
}

float CurrentLoopWindow::limitedTestCurrent()
{
    TestCurrent = limitTestCurrent(float(ui::leadingNumber(Text1[TestCurrentBox]->text())));
    Text1[TestCurrentBox]->setText(ui::plainDecimal(TestCurrent));
    Picture1->setTestCurrent(TestCurrent);
    return TestCurrent;
}

void CurrentLoopWindow::enterCommand(Box index)
{
    setBusy();
    switch (index) {
    case KpBox:
        if (!link_.write(reg::CurrentLoopProportionalGain, frames::toRegisterValue(limitedBoxValue(KpBox, 1)))) {
            commandFailed();
            return;
        }
        break;
    case KiBox:
        // Typed and confirmed, a Ki of 0 becomes 1; the step test sends 0 as it is.
        if (!link_.write(reg::CurrentLoopIntegralGain, frames::toRegisterValue(limitedBoxValue(KiBox, 1)))) {
            commandFailed();
            return;
        }
        break;
    case TestCurrentBox:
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
    const float kp = limitedBoxValue(KpBox, 1);
    if (!link_.write(reg::CurrentLoopProportionalGain, frames::toRegisterValue(kp)))
        return failed();
    const float ki = limitedBoxValue(KiBox, 0);
    if (!link_.write(reg::CurrentLoopIntegralGain, frames::toRegisterValue(ki)))
        return failed();
    if (!link_.write(reg::StepTestCurrent, frames::toRegisterValue(drivelink::ampsToDriveUnits(limitedTestCurrent()))))
        return failed();

    // The echo of the step command comes only after the step has run: its 8
    // bytes at 10 bits each (2 ms at 38 kBd) plus half a second.
    const int stepWaitMs = link_.expectedReplyLength() * kBitsPerCharacter
                               / std::max(1, link_.kiloBaud())
                           + kStepSettleMs;
    drivelink::Exchange step;
    step.function = reg::kWriteSingle;
    step.reg = reg::StepTestCommand;
    step.value = 1;
    step.waitMs = stepWaitMs;
    step.waitAfterSuccess = false;
    if (!link_.run(step))
        return failed();
    drivelink::Exchange response;
    response.reg = reg::StepResponseBuffer;
    response.value = reg::kStepSampleCount;
    response.waitAfterSuccess = false;
    const auto block = link_.run(response);
    if (!block)
        return failed();

    // Samples are signed: 0xFFFF is -1/1024 A.
    std::array<float, kSampleCount> samples{};
    const QList<qint16> values = block.signedRegisters();
    for (int k = 0; k < kSampleCount && k < values.size(); ++k)
        samples[size_t(k)] = drivelink::driveUnitsToAmps(values[k]);
    Picture1->showStepResponse(samples, TestCurrent);
    figuresStrip_->addRun({{samples.begin(), samples.end()}, kp, ki, TestCurrent});

    DataSource->start();
    context_.lamp.showLamp(kIdleLamp);
    context_.status.setStatusText(drivelink::kStatusReady);
    link_.setLinkIdle(true);
    Command1->setEnabled(true);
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
    if (readBackGains())
        runStepTest();
    context_.lamp.showLamp(kIdleLamp);
    setControlsEnabled(true);
}

// Shows the gains the drive holds now. Stops at the first read that gives up,
// so no gain that did not come from the drive is shown or tested.
bool CurrentLoopWindow::readBackGains()
{
    const auto proportional = link_.readRegistersWithRetry(reg::kDriveAddress, reg::CurrentLoopProportionalGain,
                                                           reg::kSingleCount);
    if (!proportional)
        return false;
    Text1[KpBox]->setText(ui::plainDecimal(proportional.unsignedRegister()));
    link_.waitMs(kBetweenReadBacksMs);
    const auto integral = link_.readRegistersWithRetry(reg::kDriveAddress, reg::CurrentLoopIntegralGain,
                                                       reg::kSingleCount);
    if (!integral)
        return false;
    Text1[KiBox]->setText(ui::plainDecimal(integral.unsignedRegister()));
    return true;
}

// --- closing -----------------------------------------------------------------------

void CurrentLoopWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape does what the close box does, under the same rule.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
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
    case Closing::Deferred:
    case Closing::Unloading:
        return false; // the pending close finishes the job
    case Closing::Open:
        break;
    }
    if (link_.commandRunning()) {
        closing_ = Closing::Deferred;
        link_.whenIdle([self = QPointer(this)] {
            if (!self)
                return;
            self->closing_ = Closing::Open;
            self->close();
        });
        return false;
    }
    closing_ = Closing::Unloading;
    unload();
    closing_ = Closing::Closed;
    return true;
}

void CurrentLoopWindow::unload()
{
    context_.state.WindowOpenFlags[kCurrentLoopFlag] = false;
    context_.state.ChildWindowOpen = false;
    if (auto command = link_.tryBeginCommand()) {
        drivelink::Exchange stop;
        stop.function = reg::kWriteSingle;
        stop.reg = reg::StepTestCommand;
        stop.value = 0;
        stop.waitAfterSuccess = false;
        if (!link_.run(stop))
            commandFailed();
    }
    DataSource->stop(); // the window is going: nothing is left to redraw
}

} // namespace currentloop
