/*
 * Runs the Configurations window's drive commands one at a time under the link's command lease,
 * wraps its reads and writes, and keeps a list of registers whose sent value the drive did not
 * confirm. runCommand queues each command on the link's idle moment through a weak reference, so
 * commands queued for a destroyed context do nothing. Reads and writes pass through read or
 * accountedWrite, where a good result calls confirmed to drop the register's line and a failed
 * write that put frames out adds one. Every change to that list calls unconfirmedChanged_, and
 * unconfirmedLines turns the list into text. transferIdle_ is cleared by beginTransfer and set
 * again by endTransfer or reportTransferFailure.
 */
#include "ConfigContext.h"

#include "drive/RegisterMap.h"
#include "drive/Registers.h"
#include "link/TrafficDecoder.h"

#include <algorithm>

namespace configurations {

namespace reg = drivelink::reg;

namespace {

// The register as the window names it: its caption, else the drive's name for it.
QString registerCaption(quint16 regNumber)
{
    // A blank or all-space caption falls back to the register map's name, and a register with no
    // map entry is named by its number.
    const QString caption = reg::caption(regNumber).trimmed();
    if (!caption.isEmpty())
        return caption;
    const reg::RegisterInfo* info = reg::entry(regNumber);
    return info ? QString::fromLatin1(info->name) : QString::number(regNumber);
}

QString shownValue(quint16 regNumber, quint16 value, const ConfigContext::ValueText& text)
{
    // A caller's formatter wins; otherwise the map's value text, and a plain number when that text
    // is empty.
    if (text)
        return text(value);
    const QString withUnit = reg::valueText(regNumber, value);
    return withUnit.isEmpty() ? QString::number(value) : withUnit;
}

} // namespace

ConfigContext::ConfigContext(ui::ToolContext& tools, quint16& inputConfigWord)
    : tools_(tools), inputConfigWord_(inputConfigWord)
{
}

void ConfigContext::runCommand(std::function<void()> command)
{
    // Counted before queueing, so commandsPending is true while the command only waits.
    ++pendingCommands_;
    // When the context is destroyed self_ goes with it, lock() then fails and the queued command
    // is dropped.
    std::weak_ptr<ConfigContext*> owner = self_;
    tools_.link.whenIdle([owner, command = std::move(command)] {
        const auto alive = owner.lock();
        if (!alive)
            return;
        ConfigContext& self = **alive;
        auto lease = self.link().tryBeginCommand();
        // The decrement here and the increment in runCommand cancel out, so the count still shows
        // one pending command.
        if (!lease) {
            // Another window's command slipped in first: wait for it too.
            --self.pendingCommands_;
            self.runCommand(command);
            return;
        }
        command();
        --self.pendingCommands_;
    });
}

drivelink::ExchangeResult ConfigContext::configTransfer(quint8 function, quint16 regNumber, quint16 value,
                                                       const ValueText& text)
{
    const drivelink::Exchange exchange{.function = function, .reg = regNumber, .value = value,
                                       .waitAfterSuccess = false};
    // Writes go through accountedWrite so that unechoed values are recorded; a successful write is
    // confirmed there, and only a read is confirmed here.
    auto result = function == reg::kWriteSingle ? accountedWrite(exchange, text) : link().run(exchange);
    if (result && function == reg::kReadHolding)
        confirmed(regNumber);
    if (!result)
        reportTransferFailure();
    return result;
}

drivelink::ExchangeResult ConfigContext::loadRead(quint16 regNumber)
{
    auto result = read(regNumber);
    if (!result)
        reportTransferFailure();
    return result;
}

drivelink::ExchangeResult ConfigContext::read(quint16 regNumber)
{
    auto result = link().read(regNumber, reg::kSingleCount);
    if (result)
        confirmed(regNumber);
    return result;
}

bool ConfigContext::writeAttempts(const AttemptedWrite& write, const ValueText& text)
{
    // The value function is passed as valueNow, so it runs again before each attempt.
    return bool(accountedWrite({.function = reg::kWriteSingle,
                                .reg = write.reg,
                                .attempts = write.attempts,
                                .waitAfterSuccess = write.waitAfterSuccess,
                                .beforeAttempt = write.beforeAttempt,
                                .valueNow = write.value},
                               text));
}

// The values are taken from the frames as they went out: a slider's value is
// worked out afresh for every attempt, and an attempt refused before sending
// or cut off by a lost line puts nothing on the wire.
drivelink::ExchangeResult ConfigContext::accountedWrite(const drivelink::Exchange& exchange, const ValueText& text)
{
    QList<quint16> sent;
    // The handler captures sent by reference, which is safe because it is disconnected straight
    // after run returns. Duplicates are dropped, so attempts sending 120, 120 and then 121 leave
    // sent as [120, 121].
    const auto watch = QObject::connect(&link(), &drivelink::Link::requestSent, [&](const QByteArray& frame) {
        const auto request = drivelink::traffic::parseRequest(frame);
        if (request && request->function == reg::kWriteSingle && request->reg == exchange.reg
            && !sent.contains(request->value))
            sent.append(request->value);
    });
    auto result = link().run(exchange);
    QObject::disconnect(watch);

    // A failed write that sent nothing leaves any existing line unchanged.
    if (result) {
        confirmed(exchange.reg);
    } else if (!sent.isEmpty()) {
        // Values sent earlier without an echo stay named: any of them may have landed.
        UnconfirmedLine& line = unconfirmedLine(exchange.reg);
        // The line switches to the sent form. New values are added to those already listed, so a
        // value that went out on an earlier failed write is still named.
        line.echoed.clear();
        for (quint16 value : sent)
            if (const QString shown = shownValue(exchange.reg, value, text); !line.sent.contains(shown))
                line.sent.append(shown);
        if (unconfirmedChanged_)
            unconfirmedChanged_();
    }
    return result;
}

void ConfigContext::noteEchoedNotReadBack(quint16 regNumber, quint16 value, const ValueText& text)
{
    UnconfirmedLine& line = unconfirmedLine(regNumber);
    // The reverse of accountedWrite: an echo replaces the list of sent values.
    line.sent.clear();
    line.echoed = shownValue(regNumber, value, text);
    if (unconfirmedChanged_)
        unconfirmedChanged_();
}

QStringList ConfigContext::unconfirmedLines() const
{
    QStringList lines;
    for (const UnconfirmedLine& line : unconfirmed_) {
        const QString caption = registerCaption(line.reg);
        // With one sent value the text says the drive "may hold it"; with two, "may hold one of
        // them".
        if (!line.echoed.isEmpty())
            lines.append(QStringLiteral("%1: the drive echoed %2, but its read-back did not come. Read Again reads it.")
                             .arg(caption, line.echoed));
        else
            lines.append(QStringLiteral("%1: %2 sent, not confirmed; the drive may hold %3 or its earlier value. "
                                        "Read Again reads it.")
                             .arg(caption, line.sent.join(QStringLiteral(" or ")),
                                  line.sent.size() == 1 ? QStringLiteral("it") : QStringLiteral("one of them")));
    }
    return lines;
}

bool ConfigContext::unconfirmed(quint16 regNumber) const
{
    return std::ranges::find(unconfirmed_, regNumber, &UnconfirmedLine::reg) != unconfirmed_.end();
}

ConfigContext::UnconfirmedLine& ConfigContext::unconfirmedLine(quint16 regNumber)
{
    const auto known = std::ranges::find(unconfirmed_, regNumber, &UnconfirmedLine::reg);
    if (known != unconfirmed_.end())
        return *known;
    // New registers go to the end, so the lines keep the order in which they arose.
    unconfirmed_.append({regNumber, {}, {}});
    return unconfirmed_.last();
}

void ConfigContext::confirmed(quint16 regNumber)
{
    // The callback runs only when a line was actually removed.
    if (unconfirmed_.removeIf([regNumber](const UnconfirmedLine& line) { return line.reg == regNumber; }) > 0
        && unconfirmedChanged_)
        unconfirmedChanged_();
}

void ConfigContext::beginTransfer(const QString& statusText)
{
    status().setStatusText(statusText);
    transferIdle_ = false;
}

void ConfigContext::endTransfer()
{
    transferIdle_ = true;
    status().setStatusText(drivelink::kStatusReady);
}

void ConfigContext::reportTransferFailure()
{
    link().reportCommunicationFailure();
    // Unlike endTransfer, this leaves the status panel text as the failure report set it.
    transferIdle_ = true;
}

void ConfigContext::showInputError(const QString& text)
{
    boxes().show({text, QStringLiteral("Input Error"), drivelink::BoxIcon::Critical,
                  drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

} // namespace configurations
