#pragma once

#include "ui/Session.h"
#include "ui/ToolContext.h"

#include <QDialog>

#include <array>

class QTimer;

namespace drivetasks {
struct ErrorRecords;
}

namespace errorlog {

class LedWidget;

// The Error Log window ("Form4"): the drive's ten error records as a grid of
// LEDs, one column per record and one row per error kind. Red LEDs of record 0
// blink; "Clear All Errors" clears the records in the drive and reads them again.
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

    explicit ErrorLogWindow(ui::ToolContext& context, QWidget* owner = nullptr);
    ~ErrorLogWindow() override;

    // The window's load: the opening sequence, run before the window is shown.
    void load();

    State state() const { return state_; }
    bool blinkActive() const { return blinkActive_; }
    // The LED of bit b of record k, as named "Shape1(16k+b)".
    LedWidget* led(int record, int bit) const;

public slots:
    void blinkPass();            // a tick of Timer1
    void clearAllErrors();       // "Clear All Errors", also Enter

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;      // Escape ends up here

private:
    void buildControls();
    void openingSequence();
    void moveToOpeningPosition();
    void showRecords(const drivetasks::ErrorRecords& records);
    void stall();
    bool mayClose();
    void closeNow();

    ui::ToolContext& context_;
    QTimer* timer_ = nullptr;
    std::array<std::array<LedWidget*, 8>, kRecordCount> leds_{};

    State state_ = State::Opening;
    bool blinkActive_ = false;
    bool clearAfterPass_ = false;   // "Clear All Errors" pressed during a blink pass
    ui::CloseDeferral closeDeferral_; // a close requested while the clear talks to the drive
};

} // namespace errorlog
