#include "TestController.h"

#include "Controls.h"
#include "link/Frames.h"
#include "drive/RegisterMap.h"
#include "drive/Registers.h"
#include "ui/FormKit.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <array>
#include <optional>
#include <functional>
#include <utility>

namespace configurations {

namespace reg = drivelink::reg;
using ui::TwipsRect;

namespace {

const QString kExplanation = QStringLiteral(
    "Use the slider below to change your test speed. It will be automatically displayed in \"Speed\" text box.");

constexpr int kSpeedWriteAttempts = 5;
constexpr int kSlowestSpeed = 10;        // 0.1 rev/s
constexpr int kFastestSpeed = 6000;      // 60 rev/s
constexpr int kSpeedPageStep = 500;
constexpr double kSpeedUnitsPerRps = 100.0;
// The distance's range is the register's: 0 to 65500 hundredths, 0 to 655
// revolutions, the most a 16-bit register holds in whole hundreds.
const reg::RegisterInfo& kDistanceInfo = *reg::entry(reg::TestDistance);
const double kDistanceUnitsPerRev = 1 / kDistanceInfo.scale;
const double kLongestDistance = kDistanceInfo.typedRange().highest;

QString rangeMessage(quint16 number)
{
    return QString::fromUtf8(reg::entry(number)->rangeMessage);
}

QPushButton* commandButton(QWidget* parent, const QString& name, const QString& caption, const char* colour)
{
    auto* button = ui::pushButton(parent, name, caption, TwipsRect{6000, 2280, 2295, 495}, ui::controlFont());
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(QLatin1String(colour)));
    // A dialog makes its push buttons auto-default, so Enter anywhere would
    // click the one shown: Enter on the speed slider must not stop the motor.
    button->setAutoDefault(false);
    button->setEnabled(false);   // until the load has read the drive
    return button;
}

QCheckBox* directionBox(QWidget* parent, const QString& name, const QString& caption, TwipsRect at)
{
    auto* box = new QCheckBox(caption, parent);
    ui::setUp(box, name, caption, at, ui::controlFont());
    box->setChecked(true);
    return box;
}

// What goes on the wire for the number in a repeat or interval box: the
// number in single precision, then the nearest integer, halves to even. So
// 65535.4981 is 65535.5 in single precision and would go out as 65536, which
// no register holds: nullopt.
std::optional<quint16> sentValue(const QLineEdit* box)
{
    return drivelink::frames::toRegisterValue(float(ui::leadingNumber(box->text())));
}

} // namespace

TestController::TestController(ConfigContext& context, QWidget* window) : QObject(window), context_(context)
{
    build(window);
}

void TestController::build(QWidget* window)
{
    auto* frame = ui::frame(window, QStringLiteral("Frame1(4)"), QStringLiteral("Build-in Controller for Test"),
                                  TwipsRect{0, 120, 9615, 3015}, true);
    auto* explanation = ui::label(frame, QStringLiteral("lblExplaination"), kExplanation,
                                        TwipsRect{360, 360, 9135, 375});
    explanation->setStyleSheet(QStringLiteral("color: rgb(128, 128, 255);"));

    speed_ = ui::slider(frame, QStringLiteral("Slider4"), QStringLiteral("Speed (rps)"), kFastestSpeed,
                              kSpeedPageStep, TwipsRect{360, 720, 8895, 300});
    speed_->setMinimum(kSlowestSpeed);
    speed_->setTickPosition(QSlider::NoTicks);
    connect(speed_, &QSlider::valueChanged, this, [this] { speedMoved(); });

    const QString speedCaption = reg::caption(reg::TestSpeed);
    ui::label(frame, QStringLiteral("lblSpeed"), speedCaption, TwipsRect{480, 1440, 1095, 375});
    speedShown_ = ui::textBox(frame, QStringLiteral("Text5"), speedCaption, {},
                                    TwipsRect{1680, 1440, 735, 330});
    speedShown_->setReadOnly(true);
    speedShown_->setStyleSheet(QStringLiteral("color: red;"));

    const QString intervalCaption = reg::caption(reg::TestIntervalTime);
    auto* intervalLabel = ui::label(frame, QStringLiteral("Label1(10)"), intervalCaption, TwipsRect{2640, 1440, 0, 0});
    intervalLabel->setAlignment(Qt::AlignCenter);
    interval_ = ui::textBox(frame, QStringLiteral("Text4(6)"), intervalCaption, QStringLiteral("50"),
                            TwipsRect{4080, 1440, 735, 330});
    const QString repeatCaption = reg::caption(reg::TestRepeatTime);
    ui::label(frame, QStringLiteral("Label1(7)"), repeatCaption, TwipsRect{600, 2160, 0, 0});
    repeat_ = ui::textBox(frame, QStringLiteral("Text4(5)"), repeatCaption, QStringLiteral("5"),
                          TwipsRect{1680, 2160, 735, 330});
    const QString distanceCaption = reg::caption(reg::TestDistance);
    ui::label(frame, QStringLiteral("Label1(6)"), distanceCaption, TwipsRect{2880, 2160, 0, 0});
    distance_ = ui::textBox(frame, QStringLiteral("Text4(4)"), distanceCaption, QStringLiteral("10"),
                            TwipsRect{4080, 2160, 735, 330});
    // Enter does nothing more in these boxes: their values count at the next Start.
    for (QLineEdit* box : {interval_, repeat_, distance_})
        ui::NumericKeyFilter::install(box, {});
    connect(distance_, &QLineEdit::textChanged, this, [this] { checkDistance(); });
    connect(interval_, &QLineEdit::textChanged, this,
            [this] { limitToRegister(interval_, rangeMessage(reg::TestIntervalTime)); });
    connect(repeat_, &QLineEdit::textChanged, this,
            [this] { limitToRegister(repeat_, rangeMessage(reg::TestRepeatTime)); });

    directions_ = ui::frame(frame, QStringLiteral("Frame3"), QStringLiteral("Motor Moving Direction"),
                                  TwipsRect{5280, 1200, 3855, 975});
    bothDirections_ = directionBox(directions_, QStringLiteral("Check1(0)"), QStringLiteral("Positive and Negative"),
                                   TwipsRect{240, 360, 1890, 315});
    positive_ = directionBox(directions_, QStringLiteral("Check1(1)"), QStringLiteral("Positive"),
                             TwipsRect{2520, 360, 1050, 315});

    startButton_ = commandButton(frame, QStringLiteral("Command4(0)"), QStringLiteral("Start"), "rgb(0, 255, 0)");
    stopButton_ = commandButton(frame, QStringLiteral("Command4(1)"), QStringLiteral("Stop"), "rgb(255, 0, 0)");
    stopButton_->hide();
    connect(startButton_, &QPushButton::clicked, this, [this] { start(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
}

void TestController::setLockedWhileRunning(QList<QWidget*> controls) { lockedElsewhere_ = std::move(controls); }

void TestController::enableButtons()
{
    startButton_->setEnabled(true);
    stopButton_->setEnabled(true);
}

void TestController::showSpeed()
{
    speedShown_->setText(ui::plainDecimal(speed_->value() / kSpeedUnitsPerRps));
    ui::place(speedShown_, TwipsRect{1680, 1440, 735, 285});
}

void TestController::setMotion(Motion motion)
{
    motion_ = motion;
    QPushButton* shown = motion == Motion::Running ? stopButton_ : startButton_;
    QPushButton* hidden = shown == stopButton_ ? startButton_ : stopButton_;
    // The two lie on top of each other and read as one button: the keyboard
    // focus stays on it.
    const bool hadFocus = hidden->hasFocus();
    shown->show();
    if (hadFocus)
        shown->setFocus(Qt::OtherFocusReason);
    hidden->hide();
    emit runningChanged(motion == Motion::Running);
}

// Start makes the input, output and enable settings and its own parameters
// unavailable; the speed slider, the tabs and the anti-resonance areas stay.
// Only what was available is taken away, so Stop gives back exactly that.
void TestController::lockControls()
{
    QList<QWidget*> candidates = lockedElsewhere_;
    candidates << directions_ << interval_ << repeat_ << distance_ << speedShown_;
    locked_.clear();
    for (QWidget* control : candidates)
        if (control->isEnabled()) {
            control->setEnabled(false);
            locked_.append(control);
        }
}

void TestController::unlockControls()
{
    for (QWidget* control : std::as_const(locked_))
        control->setEnabled(true);
    locked_.clear();
}

// --- speed ---------------------------------------------------------------------

void TestController::speedMoved()
{
    if (speedWriteQueued_)
        return;   // the write waiting its turn reads the position afresh
    speedWriteQueued_ = true;
    context_.runCommand([this] {
        speedWriteQueued_ = false;
        writeSpeed();
    });
}

void TestController::writeSpeed()
{
    AttemptedWrite write;
    write.reg = reg::TestSpeed;
    write.value = [this] { return drivelink::frames::toRegisterValue(speed_->value()); };
    write.attempts = kSpeedWriteAttempts;
    write.waitAfterSuccess = false;
    if (!context_.writeAttempts(write)) {
        context_.link().reportCommunicationFailure();   // Text5 keeps the old speed
        return;
    }
    speedShown_->setText(ui::plainDecimal(speed_->value() / kSpeedUnitsPerRps));
}

// --- parameter boxes -------------------------------------------------------------

void TestController::checkDistance()
{
    // A negative distance becomes 10, the box's starting text, not the lower limit.
    if (controls::replaceOutOfRange(distance_, kDistanceInfo.typedRange().lowest, QStringLiteral("10"),
                                    kLongestDistance, reg::limitText(kLongestDistance)))
        context_.showInputError(rangeMessage(reg::TestDistance));
}

// A repeat or interval that would not fit a register is limited at once, as
// the distance is, so nothing out of range can reach the drive at Start.
void TestController::limitToRegister(QLineEdit* box, const QString& message)
{
    if (sentValue(box))
        return;
    box->setText(QStringLiteral("65535"));
    context_.showInputError(message);
}

// --- Start and Stop ---------------------------------------------------------------

void TestController::start()
{
    context_.beginTransfer();
    setMotion(Motion::Running);
    lockControls();
    context_.runCommand([this] { sendStart(); });
}

void TestController::sendStart()
{
    // A command that ran before this one, queued or not, may have said "Ready...".
    context_.beginTransfer();
    const std::array<std::pair<quint16, std::function<float()>>, 7> writes{{
        {reg::TestBothDirections, [this] { return bothDirections_->isChecked() ? 1.0f : 0.0f; }},
        {reg::TestPositiveDirection, [this] { return positive_->isChecked() ? 1.0f : 0.0f; }},
        {reg::TestRepeatTime, [this] { return float(sentValue(repeat_).value_or(0)); }},
        {reg::TestDistance, [this] { return float(ui::leadingNumber(distance_->text()) * kDistanceUnitsPerRev); }},
        {reg::TestIntervalTime, [this] { return float(sentValue(interval_).value_or(0)); }},
        {reg::TestSpeed, [this] { return float(speed_->value()); }},
        {reg::TestMotionCommand, [] { return 1.0f; }},
    }};
    for (const auto& [registerNumber, value] : writes) {
        // A Stop clicked meanwhile has the last word: the start command is not
        // sent, and the Stop queued behind this command sends the stop.
        if (motion_ == Motion::Idle)
            return;
        if (!context_.link().write(registerNumber, drivelink::frames::toRegisterValue(value()))) {
            context_.reportTransferFailure();   // still running; the panel keeps "Wait..."
            return;
        }
    }
    context_.endTransfer();
}

void TestController::stop()
{
    context_.beginTransfer();
    setMotion(Motion::Idle);
    unlockControls();
    context_.runCommand([this] { sendStop(); });
}

void TestController::sendStop()
{
    // A Start that ended while this waited its turn said "Ready...": say again what runs now.
    context_.beginTransfer();
    if (!context_.link().write(reg::TestMotionCommand, 0)) {
        context_.reportTransferFailure();
        return;
    }
    context_.endTransfer();
}

} // namespace configurations
