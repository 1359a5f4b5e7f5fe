/*
 * GainLedger tracks what the drive holds in its gain registers by listening to every frame the
 * link sends and every reply it checks. requestSent parses each outgoing frame: writes to a gain
 * register are recorded as sent at once, and the write or a read of a gain register becomes the
 * single pending request. replyChecked then settles that request, confirming the written value or
 * storing the values read. The text helpers turn the resulting state into a readable line.
 */
#include "HeldGains.h"

#include "drive/Registers.h"
#include "link/TrafficDecoder.h"

#include <QStringList>

namespace drivetasks {

namespace reg = drivelink::reg;

namespace {

// Where a read reply's first register starts: address, function, byte count.
constexpr int kReadDataOffset = 3;

bool isGainRegister(quint16 number)
{
    return number == reg::CurrentLoopProportionalGain || number == reg::CurrentLoopIntegralGain;
}

// A late reply is still the drive's right answer: it took the write.
bool answeredRightly(drivelink::ReplyVerdict verdict)
{
    return verdict == drivelink::ReplyVerdict::Good || verdict == drivelink::ReplyVerdict::Late;
}

// Reads a big-endian 16-bit word from bytes at and at + 1, so 0x01, 0x02 gives 258; the caller
// checks the bounds.
quint16 wordAt(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

QString heldRegisterText(quint16 number, const HeldRegister& held)
{
    const QString how = held.confirmedByEcho ? QStringLiteral("echoed") : QStringLiteral("read back");
    const QString name = gainRegisterName(number);
    // With nothing outstanding the register is either confirmed or unknown; otherwise the sent
    // values are listed oldest first, followed by the confirmed value, if any, as what came before
    // them.
    if (held.sent.isEmpty())
        return held.confirmed ? QStringLiteral("%1 %2, %3").arg(name).arg(*held.confirmed).arg(how)
                              : QStringLiteral("%1 not known").arg(name);
    QStringList values;
    for (quint16 value : held.sent)
        values << QString::number(value);
    const QString sent = QStringLiteral("%1 %2 sent, not confirmed").arg(name, values.join(QStringLiteral(" then ")));
    if (!held.confirmed)
        return sent;
    return sent + QStringLiteral(" (%1 %2 before %3)")
                      .arg(*held.confirmed)
                      .arg(how, held.sent.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

} // namespace

std::optional<Gains> HeldGains::confirmedPair() const
{
    if (!confirmed())
        return std::nullopt;
    return Gains{*kp.confirmed, *ki.confirmed};
}

// Both lambdas capture this, so copying is deleted and the destructor disconnects them before the
// ledger goes away.
GainLedger::GainLedger(drivelink::Link& link, HeldGains known) : held_(known)
{
    sentConnection_ = QObject::connect(&link, &drivelink::Link::requestSent,
                                       [this](const QByteArray& frame) { requestSent(frame); });
    checkedConnection_ = QObject::connect(
        &link, &drivelink::Link::replyChecked,
        [this](const QByteArray& reply, drivelink::ReplyVerdict verdict) { replyChecked(reply, verdict); });
}

GainLedger::~GainLedger()
{
    QObject::disconnect(sentConnection_);
    QObject::disconnect(checkedConnection_);
}

HeldRegister* GainLedger::registerOf(quint16 number)
{
    if (number == reg::CurrentLoopProportionalGain)
        return &held_.kp;
    if (number == reg::CurrentLoopIntegralGain)
        return &held_.ki;
    return nullptr;
}

// A write to a gain register is sent, not confirmed, from the moment it goes
// out: the drive may take it whether or not its echo comes back.
void GainLedger::requestSent(const QByteArray& frame)
{
    // Only the latest request is matched against the next checked reply; a frame that does not
    // parse, or concerns no gain register, leaves nothing pending.
    pending_.reset();
    const auto request = drivelink::traffic::parseRequest(frame);
    if (!request)
        return;
    const Pending pending{request->function, request->reg, request->value};
    if (request->function == reg::kWriteSingle && request->reg == reg::AutoConfigurationCommand) {
        held_ = {};  // the drive sets both gains itself: only reading them tells
        return;
    }
    if (request->function == reg::kWriteSingle) {
        HeldRegister* target = registerOf(request->reg);
        if (!target)
            return;
        // A resent value is listed once, and a different value is appended after the earlier ones.
        if (!target->sent.contains(request->value))
            target->sent.append(request->value);
        pending_ = pending;
    } else if (request->function == reg::kReadHolding && isGainRegister(request->reg)) {
        pending_ = pending;
    }
}

void GainLedger::replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict)
{
    if (!pending_)
        return;
    const Pending pending = *pending_;
    if (pending.function == reg::kWriteSingle) {
        // Never null: a write is made pending only when registerOf found its register.
        HeldRegister& target = *registerOf(pending.reg);
        if (answeredRightly(verdict)) {
            // The echoed value becomes the confirmed one and clears every value sent before it.
            target = {pending.countOrValue, true, {}};
            pending_.reset();
        }
        // pending_ is kept, so a later good reply can still confirm this write.
        return;  // otherwise still sent, not confirmed; a retry may yet confirm it
    }
    // A read is cleared whatever the verdict; a bad reply leaves the registers as they were.
    pending_.reset();
    if (!answeredRightly(verdict))
        return;
    // With a count of 2 starting at reg, reg takes bytes 3 and 4 and reg + 1 takes bytes 5 and 6;
    // a register that is not a gain, or one past the end of a short reply, is skipped.
    for (int i = 0; i < pending.countOrValue; ++i) {
        const int at = kReadDataOffset + 2 * i;
        HeldRegister* target = registerOf(quint16(pending.reg + i));
        if (target && reply.size() >= at + 2)
            *target = {wordAt(reply, at), false, {}};
    }
}

QString gainRegisterName(quint16 number)
{
    switch (number) {
    case reg::CurrentLoopProportionalGain:
        return QStringLiteral("Kp (register %1)").arg(number);
    case reg::CurrentLoopIntegralGain:
        return QStringLiteral("Ki (register %1)").arg(number);
    default:
        return QStringLiteral("register %1").arg(number);
    }
}

QString heldGainsText(const HeldGains& held)
{
    return heldRegisterText(reg::CurrentLoopProportionalGain, held.kp) + QStringLiteral("; ")
           + heldRegisterText(reg::CurrentLoopIntegralGain, held.ki);
}

} // namespace drivetasks
