#pragma once

#include "drivetasks/ErrorRecords.h"
#include "ui/FileDialogs.h"
#include "ui/Session.h"
#include "ui/ToolContext.h"

#include <QDateTime>
#include <QDialog>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace errorlog {

class LedWidget;

// The Error Log window ("Form4"): the drive's ten error records as a grid of
// LEDs, one column per record and one row per error kind. Red LEDs of record 0
// blink; "Clear All Errors" clears the records in the drive and reads them again.
//
// Beside those: a line naming the errors that have no lamp (under voltage,
// tracking error), a line saying when the lamps were read or that they could
// not be, and Save Error Log… to keep the records in a file before a clear.
// The lamps never claim "no error" for records that were not read: after a
// failed read they are unlit (grey), Clear All Errors is off (no record is
// erased unseen) and Read Again reads them; after a failed clear or a lost
// line they keep the last read's colours, and the line says how old that read is.
class ErrorLogWindow final : public QDialog {
    Q_OBJECT
public:
    // Where the window is in its life. Exactly one holds at a time: a blink pass
    // never runs while the window talks to the drive, and a clear asked for
    // during a pass waits for the pass to end.
    enum class State {
        Opening,  // reading the records at load; blinkActive true, close refused
        Waiting,  // records shown, Timer1 running, between blink passes
        Blinking, // a blink pass runs (it waits 200 ms per red LED of record 0)
        Clearing, // the clear command and the read after it; a close waits for its end
        Stalled,  // a read or clear gave up: Timer1 off, LEDs keep their colours
        Closed,
    };

    static constexpr int kRecordCount = 10;
    // The displayed bits of a record's low byte, top row first.
    static constexpr std::array<int, 4> kShownBits{0, 1, 3, 4};

    ErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner = nullptr);
    ~ErrorLogWindow() override;

    // The window's load: the opening sequence, run before the window is shown.
    void load();

    State state() const { return state_; }
    bool blinkActive() const { return blinkActive_; }
    // The LED of bit b of record k, as named "Shape1(16k+b)".
    LedWidget* led(int record, int bit) const;
    // The records the lamps show, and when they were read; empty before a good read.
    const std::optional<drivetasks::ErrorRecords>& shownRecords() const { return shownRecords_; }
    QDateTime readAt() const { return readAt_; }

    static const QColor kUnlit; // a lamp whose record was not read

public slots:
    void blinkPass();            // a tick of Timer1
    void clearAllErrors();       // "Clear All Errors", also Enter: asks first
    void saveErrorLog();         // "Save Error Log…"
    void readAgain();            // "Read Again": the opening read, where the window stands

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;      // Escape ends up here

private:
    void buildControls();
    void buildLamplessMarks();
    void layOutStrip();
    void openingSequence();
    void readRecords();
    void updateButtons();
    void moveToOpeningPosition();
    void showRecords(const drivetasks::ErrorRecords& records);
    void showUnread();
    void showReadState(const QString& text, bool fault);
    void showLampsAsOld(const QString& why);
    void readFailed(bool afterClear);
    void clearFailed();
    void lineLost();
    bool confirmClear();
    void runClear();
    void stall();
    bool mayClose();
    void closeNow();

    ui::ToolContext& context_;
    ui::FileDialogs& files_;
    QTimer* timer_ = nullptr;
    std::array<std::array<LedWidget*, 8>, kRecordCount> leds_{};
    std::array<QLabel*, kRecordCount> digits_{};
    std::array<QLabel*, kRecordCount> lamplessMarks_{};   // "LamplessMark(k)": only errors without a lamp
    QPushButton* clearButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* readAgainButton_ = nullptr;
    QLabel* withoutLampLine_ = nullptr;
    QLabel* readStateLine_ = nullptr;

    std::optional<drivetasks::ErrorRecords> shownRecords_;
    QDateTime readAt_;
    bool lineLost_ = false;
    bool saveAfterPass_ = false;    // "Save Error Log…" pressed during a blink pass

    State state_ = State::Opening;
    bool blinkActive_ = false;
    bool clearAfterPass_ = false;   // "Clear All Errors" pressed during a blink pass
    bool readAfterPass_ = false;    // "Read Again" pressed during a blink pass
    ui::CloseDeferral closeDeferral_; // a close requested while the clear talks to the drive
};

// Loads the window, shows it modally over owner and returns once it has
// closed (ui::runWindowModal). The main window's command makes its own checks
// (port open, no other tool window) first. Save Error Log… asks files for its
// file.
void openErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner);

} // namespace errorlog
