#include "ConfigContext.h"

#include "link/Frames.h"
#include "link/Registers.h"

namespace configurations {

namespace reg = drivelink::reg;

ConfigContext::ConfigContext(ui::ToolContext& tools, double& inputConfigWord)
    : tools_(tools), inputConfigWord_(inputConfigWord)
{
}

void ConfigContext::runCommand(std::function<void()> command)
{
    ++pendingCommands_;
    std::weak_ptr<ConfigContext*> owner = self_;
    tools_.link.whenIdle([owner, command = std::move(command)] {
        const auto alive = owner.lock();
        if (!alive)
            return;
        ConfigContext& self = **alive;
        auto lease = self.link().tryBeginCommand();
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

drivelink::ExchangeResult ConfigContext::configTransfer(quint8 function, quint16 regNumber, quint16 value)
{
    drivelink::Exchange exchange;
    exchange.function = function;
    exchange.reg = regNumber;
    exchange.value = value;
    exchange.waitAfterSuccess = false;
    auto result = link().run(exchange);
    if (!result)
        reportTransferFailure();
    return result;
}

drivelink::ExchangeResult ConfigContext::loadRead(quint16 regNumber)
{
    auto result = link().read(regNumber, reg::kSingleCount);
    if (!result)
        reportTransferFailure();
    return result;
}

bool ConfigContext::writeAttempts(const AttemptedWrite& write)
{
    drivelink::Exchange exchange;
    exchange.function = reg::kWriteSingle;
    exchange.reg = write.reg;
    exchange.attempts = write.attempts;
    exchange.waitAfterSuccess = write.waitAfterSuccess;
    exchange.beforeAttempt = write.beforeAttempt;
    exchange.valueNow = [&write] { return drivelink::frames::toRegisterValue(write.value()); };
    return bool(link().run(exchange));
}

void ConfigContext::reportTransferFailure()
{
    link().showCommunicationError();
    transferIdle_ = true;
}

void ConfigContext::showInputError(const QString& text)
{
    boxes().show({text, QStringLiteral("Input Error"), drivelink::BoxIcon::Critical,
                  drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

} // namespace configurations
