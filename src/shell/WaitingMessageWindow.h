#pragma once

#include "ShellServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace shell {

// frmWaitingMessage: the progress window shown while a long command works.
// A top-level window with a growing row of red dots; closing it by hand only
// makes it go away, the command that showed it carries on.
class WaitingMessageWindow final : public QWidget {
    Q_OBJECT
public:
    explicit WaitingMessageWindow(QWidget* owner);

    // One step of Timer1: a dot more, or empty again after ten dots, so the row
    // runs through eleven states, one every half second.
    void addDot();

    static constexpr int kTimerIntervalMs = 500;
    static constexpr int kMostDots = 10;

private:
    QLabel* dots_ = nullptr;
};

// The main window's showWaitingMessage / hideWaitingMessage: loads the window
// afresh for each showing and unloads it when hidden.
class ProgressWindow final : public WaitingMessage {
public:
    explicit ProgressWindow(QWidget* owner) : owner_(owner) {}
    ~ProgressWindow() override;

    void showWaitingMessage(const QString& caption) override;
    void hideWaitingMessage() override;

    // The loaded window, or null (never shown, hidden, or closed by hand).
    WaitingMessageWindow* window() const { return window_; }

private:
    QWidget* owner_;
    QPointer<WaitingMessageWindow> window_;
};

} // namespace shell
