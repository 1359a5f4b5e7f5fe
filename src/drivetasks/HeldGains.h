#pragma once

#include "RunJudgement.h"
#include "link/Link.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <optional>

// What the drive holds in its two gain registers, Kp (0) and Ki (1), as far
// as the drive has said: per register the last value it confirmed, by
// echoing a write or answering a read, and a value sent after it whose answer
// never came. Kept by listening to the link, so every write counts: the step
// tests', the write-back's and Apply's, and one cut short by a lost line.
namespace drivetasks {

struct HeldRegister {
    std::optional<quint16> confirmed;  // the last value the drive confirmed
    bool confirmedByEcho = false;      // by echoing its write, not by a read
    // Sent after that, in order, without an answer that confirmed them: the
    // drive holds one of these or the confirmed value.
    QList<quint16> sent;
    bool isConfirmed() const { return confirmed && sent.isEmpty(); }
};

struct HeldGains {
    HeldRegister kp;
    HeldRegister ki;
    bool confirmed() const { return kp.isConfirmed() && ki.isConfirmed(); }
    // Both confirmed, with nothing sent after: the pair the drive holds.
    std::optional<Gains> confirmedPair() const;
};

class GainLedger {
public:
    explicit GainLedger(drivelink::Link& link, HeldGains known = {});
    ~GainLedger();
    GainLedger(const GainLedger&) = delete;
    GainLedger& operator=(const GainLedger&) = delete;

    const HeldGains& held() const { return held_; }

private:
    void requestSent(const QByteArray& frame);
    void replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict);
    HeldRegister* registerOf(quint16 number);

    struct Pending {
        quint8 function = 0;
        quint16 reg = 0;
        quint16 countOrValue = 0;
    };
    HeldGains held_;
    std::optional<Pending> pending_;
    QMetaObject::Connection sentConnection_;
    QMetaObject::Connection checkedConnection_;
};

// "Kp (register 0)": the gain a technician knows, with the register the tools name.
QString gainRegisterName(quint16 number);

// "Kp (register 0) 18281, echoed; Ki (register 1) 1639 then 200 sent, not
// confirmed (1572 echoed before them)". Names only values that went out or
// came back.
QString heldGainsText(const HeldGains& held);

} // namespace drivetasks
