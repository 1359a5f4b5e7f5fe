#include "ConfigContext.h"

#include "drive/Registers.h"

namespace configurations {

namespace reg = drivelink::reg;

ConfigContext::ConfigContext(ui::ToolContext& tools, quint16& inputConfigWord)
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
    auto result = link().run({.function = function, .reg = regNumber, .value = value, .waitAfterSuccess = false});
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
    return bool(link().run({.function = reg::kWriteSingle,
                            .reg = write.reg,
                            .attempts = write.attempts,
                            .waitAfterSuccess = write.waitAfterSuccess,
                            .beforeAttempt = write.beforeAttempt,
                            .valueNow = write.value}));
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
    transferIdle_ = true;
}

void ConfigContext::showInputError(const QString& text)
{
    boxes().show({text, QStringLiteral("Input Error"), drivelink::BoxIcon::Critical,
                  drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

} // namespace configurations
