#pragma once

#include "link/Link.h"
#include "ui/StatusPanel.h"
#include "ui/ToolContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace configurations {

// A single-register write whose value is worked out afresh before every
// attempt (a slider may move, a box may change while the drive is waited for).
struct AttemptedWrite {
    quint16 reg = 0;
    std::function<std::optional<quint16>()> value;  // nothing: the control's value has no 16-bit form
    int attempts = 12;
    bool waitAfterSuccess = true;          // one more interFrameDelayMs after a good echo
    std::function<void()> beforeAttempt;   // optional
};

// What the areas of the Configurations window share: the main window's
// services, the window's flags and the drive exchanges as this window makes
// them. Every drive command of the window goes through runCommand, so no two
// of them ever interleave on the line.
class ConfigContext {
public:
    ConfigContext(ui::ToolContext& tools, quint16& inputConfigWord);
    ConfigContext(const ConfigContext&) = delete;
    ConfigContext& operator=(const ConfigContext&) = delete;

    drivelink::Link& link() { return tools_.link; }
    ui::ToolContext& tools() { return tools_; }
    drivelink::MessageBoxes& boxes() { return tools_.boxes; }
    drivelink::StatusPanel& status() { return tools_.status; }

    // --- the window's flags ---------------------------------------------------
    // TransferIdle: false while a multi-step transfer runs; the window closes only when true.
    bool transferIdle() const { return transferIdle_; }
    void setTransferIdle(bool idle) { transferIdle_ = idle; }
    // A transfer begins: the status panel says statusText, transferIdle false.
    void beginTransfer(const QString& statusText = drivelink::kStatusWait);
    // It ended well: transferIdle true, the status panel "Ready...".
    void endTransfer();
    // Set by the load before it sets the ENA boxes; the first ENA click after it is swallowed.
    bool suppressNextEnaClick() const { return suppressNextEnaClick_; }
    void setSuppressNextEnaClick(bool suppress) { suppressNextEnaClick_ = suppress; }
    // The window's copy of register 255; it lives in the main window and survives the window.
    quint16 inputConfigWord() const { return inputConfigWord_; }
    void setInputConfigWord(quint16 word) { inputConfigWord_ = word; }

    // Focus actions (commits on focus loss, option buttons on focus) run only
    // while the window is shown and not closing.
    bool focusActionsEnabled() const { return focusActionsEnabled_; }
    void setFocusActionsEnabled(bool enabled) { focusActionsEnabled_ = enabled; }

    // --- drive commands -------------------------------------------------------
    // Runs command holding the link's command lease: at once when the link is
    // free, otherwise after the running command ends, in the order asked. A
    // command still queued when the window has gone is dropped.
    void runCommand(std::function<void()> command);
    // A command of this window is running or waits its turn.
    bool commandsPending() const { return pendingCommands_ > 0; }

    // How a value of a register reads in the window's line ("3.00 A", "Active High").
    using ValueText = std::function<QString(quint16)>;

    // One twelve-attempt exchange without the extra wait after success; on
    // failure the communication error box and transferIdle true. A write is
    // accounted for as accountedWrite does.
    drivelink::ExchangeResult configTransfer(quint8 function, quint16 reg, quint16 value,
                                             const ValueText& text = {});
    // A twelve-attempt read of one register followed by one more wait; on
    // failure the communication error box and transferIdle true.
    drivelink::ExchangeResult loadRead(quint16 reg);
    // A twelve-attempt read of one register; shows no box.
    drivelink::ExchangeResult read(quint16 reg);
    // Write attempts until the echo is good or the attempts are spent, the
    // value worked out afresh and rounded to a register value before each.
    // Accounted for as accountedWrite does. Shows no box.
    bool writeAttempts(const AttemptedWrite& write, const ValueText& text = {});
    // A write of exchange.reg, run as given. A good echo takes away the
    // window's line about the register; without one, the line names every
    // value that went out as sent, not confirmed (none went out: no line).
    drivelink::ExchangeResult accountedWrite(const drivelink::Exchange& exchange, const ValueText& text = {});
    // After the last failed attempt of a twelve-attempt exchange.
    void reportTransferFailure();

    // Range messages: critical icon, OK, title "Input Error".
    void showInputError(const QString& text);

    // --- what the drive was sent but did not confirm ----------------------------
    // One line per register, in the order they arose: a value that went out
    // without an echo, or an echo whose read-back never came. A good read of
    // the register takes its line away.
    QStringList unconfirmedLines() const;
    bool unconfirmed(quint16 reg) const;
    // The drive echoed value but the read-back after it did not come.
    void noteEchoedNotReadBack(quint16 reg, quint16 value, const ValueText& text = {});
    // Called whenever the lines change.
    void setUnconfirmedChanged(std::function<void()> changed) { unconfirmedChanged_ = std::move(changed); }

private:
    struct UnconfirmedLine {
        quint16 reg;
        QStringList sent;   // values that went out without an echo, as shown
        QString echoed;     // or: the value echoed, whose read-back did not come
    };
    UnconfirmedLine& unconfirmedLine(quint16 reg);
    void confirmed(quint16 reg);

    ui::ToolContext& tools_;
    quint16& inputConfigWord_;
    bool transferIdle_ = true;
    bool suppressNextEnaClick_ = false;
    bool focusActionsEnabled_ = false;
    int pendingCommands_ = 0;
    QList<UnconfirmedLine> unconfirmed_;
    std::function<void()> unconfirmedChanged_;
    // Queued commands hold a weak reference: they do nothing once the window is gone.
    std::shared_ptr<ConfigContext*> self_ = std::make_shared<ConfigContext*>(this);
};

} // namespace configurations
