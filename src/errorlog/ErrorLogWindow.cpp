#include "ErrorLogWindow.h"

#include "LedWidget.h"
#include "files/AtomicFile.h"
#include "drive/Registers.h"
#include "ui/WindowModal.h"
#include "ui/FormKit.h"
#include "ui/ScreenFit.h"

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
const QColor kFaultText(192, 0, 0);

const QString kSaveCaption = QStringLiteral("Save Error Log");
const QString kClearQuestion =
    QStringLiteral("Clear all ten error records in the drive? They cannot be read again afterwards.");

// Layout in twips, within the client area: the drive tool's 6660 x 2925 and,
// below the buttons, the strip with the two lines.
constexpr QSize kWindowSize(6660, 3750);
constexpr int kStripTop = 2775;
constexpr QPoint kOpeningPosition(3000, 2000);
constexpr int kRowLabelLeft = 240;
constexpr QSize kRowLabelSize(1395, 225);
constexpr int kColumnLeft = 1800;
constexpr int kColumnPitch = 480;
constexpr int kLedSide = 255;
constexpr int kCounterTop = 1680;
// The lamp-less mark sits between the counter row and the buttons.
constexpr int kMarkTop = 1950;
constexpr int kMarkHeight = 180;
// Each line of the strip is at least this high, with this gap below it.
constexpr int kStripLineHeight = 450;
constexpr int kStripLineGap = 30;
const QColor kLamplessMark(255, 176, 0);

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

void makeRedBoxed(QLabel* label)
{
    ui::setTextColor(label, kRed);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
}

void showBit(LedWidget* led, bool set)
{
    led->setFillColor(set ? kRed : kGreen);
    led->setAccessibleDescription(set ? QStringLiteral("red") : QStringLiteral("green"));
}

QString timeOfDay(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

} // namespace

const QColor ErrorLogWindow::kUnlit(192, 192, 192);

ErrorLogWindow::ErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(context),
      files_(files),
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
    // Queued: the loss is noticed inside an exchange, whose failure is
    // handled first.
    connect(&context_.link, &drivelink::Link::lineLost, this, &ErrorLogWindow::lineLost, Qt::QueuedConnection);
}

ErrorLogWindow::~ErrorLogWindow() = default;

void ErrorLogWindow::buildControls()
{
    for (const Row& row : kRows) {
        auto* label = ui::textLabel(this, indexedName("Label1", row.bit), QLatin1String(row.caption),
                                    {kRowLabelLeft, row.top, kRowLabelSize.width(), kRowLabelSize.height()},
                                    Qt::AlignCenter);
        makeRedBoxed(label);
    }
    auto* counter = ui::textLabel(this, indexedName("Label2", kRecordCount), QStringLiteral("Error Counter"),
                                  {kRowLabelLeft, kCounterTop, kRowLabelSize.width(), kLedSide}, Qt::AlignCenter);
    makeRedBoxed(counter);

    for (int k = 0; k < kRecordCount; ++k) {
        const int left = kColumnLeft + kColumnPitch * k;
        auto* digit = ui::textLabel(this, indexedName("Label2", k), QString::number(k),
                                    {left, kCounterTop, kLedSide, kLedSide}, Qt::AlignCenter);
        QPalette palette = digit->palette();
        palette.setColor(QPalette::Window, kCounterBackground);
        digit->setPalette(palette);
        digit->setAutoFillBackground(true);
        digits_[k] = digit;

        for (const Row& row : kRows) {
            auto* led = new LedWidget(this);
            ui::setUp(led, indexedName("Shape1", 16 * k + row.bit),
                      QStringLiteral("%1 %2").arg(QLatin1String(row.caption)).arg(k),
                      {left, row.top, kLedSide, kLedSide});
            leds_[k][row.bit] = led;
        }
    }
    showUnread();

    clearButton_ = new QPushButton(QStringLiteral("Clear All Errors"), this);
    ui::setUp(clearButton_, indexedName("Command1", 1), clearButton_->text(), {2520, 2160, 1815, 495});
    clearButton_->setDefault(true); // Enter anywhere in the window clears
    connect(clearButton_, &QPushButton::clicked, this, &ErrorLogWindow::clearAllErrors);

    saveButton_ = new QPushButton(QStringLiteral("Save Error Log…"), this);
    ui::setUp(saveButton_, QStringLiteral("SaveErrorLog"), kSaveCaption, {4455, 2160, 1815, 495});
    saveButton_->setAutoDefault(false); // Enter stays with Clear All Errors
    saveButton_->setEnabled(false);     // nothing read yet
    connect(saveButton_, &QPushButton::clicked, this, &ErrorLogWindow::saveErrorLog);

    // Left of the drive tool's own button, under the row captions.
    readAgainButton_ = new QPushButton(QStringLiteral("Read Again"), this);
    ui::setUp(readAgainButton_, QStringLiteral("ReadAgain"), readAgainButton_->text(), {585, 2160, 1815, 495});
    readAgainButton_->setAutoDefault(false); // Enter stays with Clear All Errors
    connect(readAgainButton_, &QPushButton::clicked, this, &ErrorLogWindow::readAgain);
    updateButtons();

    withoutLampLine_ = new QLabel(this);
    ui::setUp(withoutLampLine_, QStringLiteral("ErrorsWithoutLamp"), QStringLiteral("Errors without a lamp"),
              {kRowLabelLeft, kStripTop, 6180, 450});
    withoutLampLine_->setWordWrap(true);
    withoutLampLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    readStateLine_ = new QLabel(this);
    ui::setUp(readStateLine_, QStringLiteral("ReadState"), QStringLiteral("Records read"),
              {kRowLabelLeft, kStripTop + 480, 6180, 450});
    readStateLine_->setWordWrap(true);
    readStateLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    buildLamplessMarks();
}

// Under the counter row, beside each column: a mark for a record whose errors
// all lack a lamp, so its four green lamps do not read as "no error".
void ErrorLogWindow::buildLamplessMarks()
{
    for (int k = 0; k < kRecordCount; ++k) {
        auto* mark = ui::textLabel(this, indexedName("LamplessMark", k), QStringLiteral("!"),
                                   {kColumnLeft + kColumnPitch * k, kMarkTop, kLedSide, kMarkHeight},
                                   Qt::AlignCenter);
        QPalette palette = mark->palette();
        palette.setColor(QPalette::Window, kLamplessMark);
        mark->setPalette(palette);
        mark->setAutoFillBackground(true);
        mark->setAccessibleName(QStringLiteral("Record %1: errors without a lamp").arg(k));
        mark->hide();
        lamplessMarks_[k] = mark;
    }
}

// The two lines take the height their text needs (ten records' errors
// without a lamp can fill several), and the window grows with them.
void ErrorLogWindow::layOutStrip()
{
    if (!withoutLampLine_ || !readStateLine_)
        return;   // still being built
    const int least = ui::twipsToPixels(QSize(0, kStripLineHeight), this).height();
    const int gap = ui::twipsToPixels(QSize(0, kStripLineGap), this).height();
    int top = ui::twipsToPixels(QSize(0, kStripTop), this).height();
    for (QLabel* line : {withoutLampLine_, readStateLine_}) {
        const int needed = line->text().isEmpty() ? 0 : line->heightForWidth(line->width());
        line->setGeometry(line->x(), top, line->width(), std::max(least, needed));
        top = line->geometry().bottom() + 1 + gap;
    }
    const QSize laidOut = ui::twipsToPixels(kWindowSize, this);
    const int laidOutStripBottom =
        ui::twipsToPixels(QSize(0, kStripTop + kStripLineHeight + kStripLineGap + kStripLineHeight), this).height();
    const int bottomMargin = laidOut.height() - laidOutStripBottom;
    setFixedSize(laidOut.width(), std::max(laidOut.height(), readStateLine_->geometry().bottom() + 1 + bottomMargin));
    if (isVisible())
        ui::fitOnScreen(this);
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
    readRecords();
}

// The records read and shown, the blinking started; with the link held by the
// caller. Until the first pass after it has ended, a close is refused.
void ErrorLogWindow::readRecords()
{
    blinkActive_ = true;
    const bool afterClear = state_ == State::Clearing;
    const auto records = drivetasks::readErrorRecords(context_.link);
    if (!records) {
        context_.link.reportCommunicationFailure();
        readFailed(afterClear);
        stall();
        return;
    }
    showRecords(*records);
    if (lineLost_) { // lost while the box of a link fault was up
        lineLost();
        stall();
        return;
    }
    timer_->start(kBlinkIntervalMs);
    state_ = State::Waiting;
}

void ErrorLogWindow::moveToOpeningPosition()
{
    const QScreen* shownOn = screen();
    const QPoint screenOrigin = shownOn ? shownOn->geometry().topLeft() : QPoint();
    move(screenOrigin + ui::twipsToPixels(kOpeningPosition, this));
    ui::fitOnScreen(this);
}

void ErrorLogWindow::showRecords(const drivetasks::ErrorRecords& records)
{
    shownRecords_ = records;
    readAt_ = QDateTime::currentDateTime();
    QStringList withoutLamp;
    for (int k = 0; k < kRecordCount; ++k) {
        // Bits 2 and 6 of a record's low byte have no lamp; the lines name them.
        for (int bit : kShownBits)
            showBit(leds_[k][bit], records.isSet(k, bit));
        const QString decoded = QStringLiteral("Record %1: 0x%2, %3")
                                    .arg(k)
                                    .arg(records.values.at(size_t(k)), 4, 16, QLatin1Char('0'))
                                    .arg(records.decoded(k));
        digits_[k]->setToolTip(decoded);
        for (int bit : kShownBits)
            leds_[k][bit]->setToolTip(decoded);
        const QStringList names = records.flagsWithoutLamp(k);
        if (!names.isEmpty())
            withoutLamp << QStringLiteral("record %1 %2").arg(k).arg(names.join(QStringLiteral(", ")));
        const bool anyLampLit = std::ranges::any_of(kShownBits, [&](int bit) { return records.isSet(k, bit); });
        lamplessMarks_[k]->setVisible(!names.isEmpty() && !anyLampLit);
        lamplessMarks_[k]->setToolTip(decoded);
    }
    const QString named = withoutLamp.isEmpty() ? QStringLiteral("none") : withoutLamp.join(QStringLiteral("; "));
    withoutLampLine_->setText(QStringLiteral("Errors without a lamp: %1.").arg(named));
    showReadState(QStringLiteral("Read from the drive at %1.").arg(timeOfDay(readAt_)), false);
    updateButtons();
}

// Save and Clear need records read from the drive: nothing is saved that was
// not read, and no record is erased that nobody has seen. Nothing talks to a
// lost line.
void ErrorLogWindow::updateButtons()
{
    if (!clearButton_ || !saveButton_ || !readAgainButton_)
        return;   // still being built
    saveButton_->setEnabled(shownRecords_.has_value());
    clearButton_->setEnabled(shownRecords_.has_value() && !lineLost_);
    readAgainButton_->setEnabled(!lineLost_);
}

// No lamp says "no error" for a record that was not read.
void ErrorLogWindow::showUnread()
{
    shownRecords_.reset();
    for (int k = 0; k < kRecordCount; ++k) {
        for (int bit : kShownBits) {
            leds_[k][bit]->setFillColor(kUnlit);
            leds_[k][bit]->setAccessibleDescription(QStringLiteral("not read"));
            leds_[k][bit]->setToolTip(QStringLiteral("Record %1: not read").arg(k));
        }
        if (digits_[k])
            digits_[k]->setToolTip(QStringLiteral("Record %1: not read").arg(k));
    }
    for (QLabel* mark : lamplessMarks_)
        if (mark)
            mark->hide();
    if (withoutLampLine_) {
        withoutLampLine_->clear();
        layOutStrip();
    }
    updateButtons();
}

void ErrorLogWindow::showReadState(const QString& text, bool fault)
{
    readStateLine_->setText(text);
    ui::setTextColor(readStateLine_, fault ? kFaultText : palette().color(QPalette::WindowText));
    layOutStrip();
}

// The lamps keep the last read's colours, marked with its time.
void ErrorLogWindow::showLampsAsOld(const QString& why)
{
    if (!shownRecords_) {
        showReadState(QStringLiteral("%1 The error records could not be read.").arg(why), true);
        return;
    }
    showReadState(QStringLiteral("%1 The lamps show the records as read at %2; the drive may hold others now.")
                      .arg(why, timeOfDay(readAt_)),
                  true);
}

void ErrorLogWindow::readFailed(bool afterClear)
{
    showUnread();
    if (lineLost_ || context_.link.lineIsLost()) {
        lineLost();
        return;
    }
    showReadState(afterClear ? QStringLiteral("The records were cleared, but could not be read again: "
                                              "the lamps show nothing.")
                             : QStringLiteral("The error records could not be read: the lamps show nothing."),
                  true);
}

void ErrorLogWindow::clearFailed()
{
    if (lineLost_ || context_.link.lineIsLost()) {
        lineLost();
        return;
    }
    showLampsAsOld(QStringLiteral("Clear All Errors failed."));
}

// From the loss on, nothing here can reach the drive: Clear is off, blinking
// ends (at the end of a running pass) and the line says so. Closing works as
// before; Save keeps what was read, with its time.
void ErrorLogWindow::lineLost()
{
    lineLost_ = true;
    updateButtons();
    timer_->stop();
    if (state_ == State::Waiting)
        state_ = State::Stalled;
    showLampsAsOld(QStringLiteral("The line to the drive was lost."));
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
    state_ = lineLost_ ? State::Stalled : State::Waiting;
    if (saveAfterPass_) {
        saveAfterPass_ = false;
        saveErrorLog();
    }
    if (clearAfterPass_) {
        clearAfterPass_ = false;
        clearAllErrors();
    }
    if (readAfterPass_) {
        readAfterPass_ = false;
        readAgain();
    }
}

// --- reading again ------------------------------------------------------------

// The opening read once more, without moving the window: a close meanwhile is
// refused as during the opening.
void ErrorLogWindow::readAgain()
{
    if (lineLost_)
        return;
    switch (state_) {
    case State::Blinking:
        readAfterPass_ = true; // at most 800 ms away
        return;
    case State::Opening:
    case State::Clearing:
    case State::Closed:
        return;
    case State::Waiting:
    case State::Stalled:
        break;
    }
    auto command = context_.link.tryBeginCommand();
    if (!command)
        return;
    timer_->stop();
    state_ = State::Opening;
    readRecords();
}

// --- clearing -----------------------------------------------------------------

void ErrorLogWindow::clearAllErrors()
{
    if (lineLost_ || !shownRecords_)
        return;   // nothing read: no record is erased unseen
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
    if (confirmClear())
        runClear();
}

// The records are the drive's only fault history: ask before they go. No
// blink pass runs while the question is up.
bool ErrorLogWindow::confirmClear()
{
    const bool wasBlinking = timer_->isActive();
    timer_->stop();
    const State before = state_;
    state_ = State::Stalled;
    const drivelink::BoxAnswer answer =
        context_.boxes.show({kClearQuestion, QStringLiteral("Clear All Errors"), drivelink::BoxIcon::Warning,
                             drivelink::BoxButtons::YesNo, drivelink::BoxAnswer::No, {}});
    if (state_ == State::Stalled && !lineLost_) // neither closed nor cut off meanwhile
        state_ = before;
    if (answer == drivelink::BoxAnswer::Yes && state_ != State::Closed && !lineLost_)
        return true;
    if (wasBlinking && state_ == State::Waiting)
        timer_->start(kBlinkIntervalMs);
    return false;
}

void ErrorLogWindow::runClear()
{
    auto command = context_.link.tryBeginCommand();
    if (!command) {
        if (state_ == State::Waiting)
            timer_->start(kBlinkIntervalMs);
        return;
    }

    state_ = State::Clearing;
    if (!drivetasks::clearErrorRecords(context_.link)) {
        context_.link.reportCommunicationFailure();
        clearFailed();
        stall();
    } else if (!closeDeferral_.pending()) {
        openingSequence(); // still Clearing until the records have been read again
    }
    // A close that waited for the clear is carried out here, before the line
    // is let go, so that no blink tick comes between.
    if (closeDeferral_.pending())
        closeNow();
}

// --- saving -------------------------------------------------------------------

// Writes the records the lamps show, with the time of their read and the
// port, as text or (for a name ending in .csv) comma-separated values.
void ErrorLogWindow::saveErrorLog()
{
    if (!shownRecords_ || state_ == State::Closed)
        return;
    if (state_ == State::Blinking) { // the question would hold an LED dark
        saveAfterPass_ = true;
        return;
    }
    const QString suggested =
        QStringLiteral("kr7040-errors-%1.txt").arg(readAt_.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A place that cannot take the file costs no second reading of the drive:
    // the records shown stay in hand and the dialog is asked again.
    const QString written = ui::saveUntilSavedOrCancelled(
        [this, &suggested] {
            const QString path =
                files_.saveFileName(kSaveCaption, suggested, QStringLiteral("Text files (*.txt);;CSV files (*.csv)"));
            return shownRecords_ ? ui::withDefaultSuffix(path, QStringLiteral("txt")) : QString();
        },
        [this](const QString& path) {
            const drivetasks::ErrorLogFile log{*shownRecords_, readAt_, context_.link.port().deviceName()};
            return files::saveAtomically(path, drivetasks::errorLogContent(log, path));
        },
        [this](const files::SaveOutcome& outcome) {
            context_.boxes.show({QStringLiteral("%1\n\nThe records read from the drive are kept: choose another "
                                                "place to save them, or Cancel to drop them.")
                                     .arg(outcome.message()),
                                 kSaveCaption, drivelink::BoxIcon::Critical, drivelink::BoxButtons::Ok,
                                 drivelink::BoxAnswer::Ok, {}});
        });
    if (!written.isEmpty())
        context_.status.showFileWritten(written);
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

void openErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner)
{
    ErrorLogWindow window(context, files, owner);
    ui::runWindowModal(window);
}

} // namespace errorlog
