#include "ConfigContext.h"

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

void ConfigContext::ConfigTransfer(quint8 function, float regNumber, float value)
{
    drivelink::Link::Exchange exchange;
    exchange.function = function;
    exchange.reg = regNumber;
    exchange.value = value;
    exchange.waitAfterSuccess = false;
    if (!link().exchange(exchange))
        reportTransferFailure();
}

bool ConfigContext::loadRead(quint16 regNumber)
{
    if (link().read(regNumber, reg::kSingleCount))
        return true;
    reportTransferFailure();
    return false;
}

bool ConfigContext::writeAttempts(const AttemptedWrite& write)
{
    drivelink::Link& line = link();
    for (int attempt = 0; attempt < write.attempts; ++attempt) {
        if (write.beforeAttempt)
            write.beforeAttempt();
        line.SendRequest(reg::kDriveAddress, reg::kWriteSingle, write.reg, write.value());
        line.WaitMs(line.InterFrameDelayMs());
        line.ReceiveReply(reg::kDriveAddress, reg::kWriteSingle);
        if (line.ReplyErrorCount() == 0) {
            if (write.waitAfterSuccess)
                line.WaitMs(line.InterFrameDelayMs());
            return true;
        }
    }
    return false;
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
