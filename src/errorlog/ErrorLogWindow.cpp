#include "ErrorLogWindow.h"

#include "LedWidget.h"
#include "drivetasks/ErrorRecords.h"
#include "link/Registers.h"
#include "ui/FormKit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace errorlog {

namespace reg = drivelink::reg;

namespace {

constexpr int kBlinkIntervalMs = 200;
constexpr int kBlinkOffMs = 200;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kCounterBackground(128, 255, 255);

// Layout in twips, within the client area.
constexpr QSize kWindowSize(6660, 2925);
constexpr QPoint kOpeningPosition(3000, 2000);
constexpr int kRowLabelLeft = 240;
constexpr QSize kRowLabelSize(1395, 225);
constexpr int kColumnLeft = 1800;
constexpr int kColumnPitch = 480;
constexpr int kLedSide = 255;
constexpr int kCounterTop = 1680;

struct Row {
    int bit;
    int top;
    const char* caption;
};
constexpr std::array<Row, 4> kRows{{
    {0, 240, "Over Current"},
    {1, 600, "Over Voltage"},
    {3, 960, "Phase Error"},
    {4, 1320, "Stall"},
}};

QString indexedName(const char* base, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index); }

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, ui::TwipsRect at)
{
    auto* label = new QLabel(text, parent);
    ui::setUp(label, name, text, at);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void makeRedBoxed(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kRed);
    label->setPalette(palette);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
}

void showBit(LedWidget* led, bool set)
{
    led->setFillColor(set ? kRed : kGreen);
    led->setAccessibleDescription(set ? QStringLiteral("red") : QStringLiteral("green"));
}

} // namespace

ErrorLogWindow::ErrorLogWindow(ui::ToolContext& context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(context),
      closeDeferral_(*this, context.session)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Error Log"));
    // The layout's outer size becomes the client area: the button's bottom edge
    // (2160 + 495 twips) would not fit under a title bar otherwise.
    setFixedSize(ui::twipsToPixels(kWindowSize, this));
    buildControls();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kBlinkIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ErrorLogWindow::blinkPass);
}

ErrorLogWindow::~ErrorLogWindow() = default;

void ErrorLogWindow::buildControls()
{
    for (const Row& row : kRows) {
        auto* label = makeLabel(this, indexedName("Label1", row.bit), QLatin1String(row.caption),
                                {kRowLabelLeft, row.top, kRowLabelSize.width(), kRowLabelSize.height()});
        makeRedBoxed(label);
    }
    auto* counter = makeLabel(this, indexedName("Label2", kRecordCount), QStringLiteral("Error Counter"),
                              {kRowLabelLeft, kCounterTop, kRowLabelSize.width(), kLedSide});
    makeRedBoxed(counter);

    for (int k = 0; k < kRecordCount; ++k) {
        const int left = kColumnLeft + kColumnPitch * k;
        auto* digit = makeLabel(this, indexedName("Label2", k), QString::number(k),
                                {left, kCounterTop, kLedSide, kLedSide});
        QPalette palette = digit->palette();
        palette.setColor(QPalette::Window, kCounterBackground);
        digit->setPalette(palette);
        digit->setAutoFillBackground(true);

        for (const Row& row : kRows) {
            auto* led = new LedWidget(this);
            ui::setUp(led, indexedName("Shape1", 16 * k + row.bit),
                      QStringLiteral("%1 %2").arg(QLatin1String(row.caption)).arg(k),
                      {left, row.top, kLedSide, kLedSide});
            showBit(led, false);
            leds_[k][row.bit] = led;
        }
    }

    auto* clearButton = new QPushButton(QStringLiteral("Clear All Errors"), this);
    ui::setUp(clearButton, indexedName("Command1", 1), clearButton->text(), {2520, 2160, 1815, 495});
    clearButton->setDefault(true); // Enter anywhere in the window clears
    connect(clearButton, &QPushButton::clicked, this, &ErrorLogWindow::clearAllErrors);
}

LedWidget* ErrorLogWindow::led(int record, int bit) const { return leds_.at(record).at(bit); }

// --- opening ------------------------------------------------------------------

void ErrorLogWindow::load()
{
    state_ = State::Opening;
    blinkActive_ = true;
    auto command = context_.link.tryBeginCommand();
    if (!command) {
        // Another command still holds the link: read once it lets go.
        context_.link.whenIdle([self = QPointer(this)] {
            if (self && self->state_ == State::Opening)
                self->load();
        });
        return;
    }
    openingSequence();
}

// Runs with the link held by the caller (the load or a successful clear).
void ErrorLogWindow::openingSequence()
{
    moveToOpeningPosition();
    blinkActive_ = true;
    const auto records = drivetasks::readErrorRecords(context_.link);
    if (!records) {
        context_.link.showCommunicationError();
        stall();
        return;
    }
    showRecords(*records);
    timer_->start(kBlinkIntervalMs);
    state_ = State::Waiting;
}

void ErrorLogWindow::moveToOpeningPosition()
{
    const QScreen* shownOn = screen();
    const QPoint screenOrigin = shownOn ? shownOn->geometry().topLeft() : QPoint();
    move(screenOrigin + ui::twipsToPixels(kOpeningPosition, this));
}

void ErrorLogWindow::showRecords(const drivetasks::ErrorRecords& records)
{
    // Bits 2 and 6 of a record's low byte, and the rest, are not shown.
    for (int k = 0; k < kRecordCount; ++k)
        for (int bit : kShownBits)
            showBit(leds_[k][bit], records.isSet(k, bit));
}

void ErrorLogWindow::stall()
{
    timer_->stop();
    state_ = State::Stalled;
}

// --- blinking -----------------------------------------------------------------

void ErrorLogWindow::blinkPass()
{
    // A tick during a pass (its waits service the timer) starts no second pass:
    // a nested pass would clear blinkActive at its end and the outer pass would
    // take that for a close request. Nor does a tick blink while the drive is read
    // or cleared.
    if (state_ != State::Waiting)
        return;
    state_ = State::Blinking;
    blinkActive_ = true;
    for (int bit : kShownBits) {
        LedWidget* led = leds_[0][bit];
        if (led->fillColor() == kRed) {
            led->hide();
            context_.link.waitMs(kBlinkOffMs);
            led->show();
        }
        if (!blinkActive_) { // a close request came in during the wait
            timer_->stop();
            close();
            return;
        }
    }
    blinkActive_ = false;
    state_ = State::Waiting;
    if (clearAfterPass_) {
        clearAfterPass_ = false;
        clearAllErrors();
    }
}

// --- clearing -----------------------------------------------------------------

void ErrorLogWindow::clearAllErrors()
{
    switch (state_) {
    case State::Blinking:
        clearAfterPass_ = true; // at most 800 ms away
        return;
    case State::Opening:
    case State::Clearing:
    case State::Closed:
        return; // already talking to the drive, or gone
    case State::Waiting:
    case State::Stalled:
        break;
    }
    auto command = context_.link.tryBeginCommand();
    if (!command)
        return;

    state_ = State::Clearing;
    if (!drivetasks::clearErrorRecords(context_.link)) {
        context_.link.showCommunicationError();
        stall();
    } else if (!closeDeferral_.pending()) {
        openingSequence(); // still Clearing until the records have been read again
    }
    // A close that waited for the clear is carried out here, before the line
    // is let go, so that no blink tick comes between.
    if (closeDeferral_.pending())
        closeNow();
}

// --- closing ------------------------------------------------------------------

// The close rule. While blinkActive is set a request is refused and clears it;
// a running blink pass then closes the window between two LEDs. A request
// during a clear is kept and carried out when the clear has finished with the
// drive; one during the opening read is refused.
bool ErrorLogWindow::mayClose()
{
    switch (state_) {
    case State::Clearing:
        closeDeferral_.deferIfBusy();
        return false;
    case State::Opening:
        blinkActive_ = false;
        return false;
    case State::Closed:
        return true;
    case State::Waiting:
    case State::Blinking:
    case State::Stalled:
        break;
    }
    if (blinkActive_) {
        blinkActive_ = false;
        return false;
    }
    return true;
}

void ErrorLogWindow::closeNow()
{
    timer_->stop();
    state_ = State::Closed;
    QDialog::done(QDialog::Rejected);
}

void ErrorLogWindow::closeEvent(QCloseEvent* event)
{
    if (state_ == State::Closed) {
        event->accept();
        return;
    }
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    closeNow();
}

void ErrorLogWindow::reject()
{
    if (state_ != State::Closed && mayClose())
        closeNow();
}

} // namespace errorlog
