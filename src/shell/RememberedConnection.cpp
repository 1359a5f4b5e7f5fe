/*
 * Reads and writes the line settings and the last connected device under the "Connection" group of
 * ui::userSettings. Every key starts with "Connection/", so removing the group clears them all at
 * once.
 */
#include "RememberedConnection.h"

#include "ui/UserSettings.h"

namespace shell {

namespace {

const QString kGroup = QStringLiteral("Connection");
const QString kLastDeviceKey = QStringLiteral("Connection/lastDevice");
const QString kReplyWaitKey = QStringLiteral("Connection/replyWaitMs");
const QString kAttemptsKey = QStringLiteral("Connection/attempts");

} // namespace

drivelink::LineSettings rememberedLineSettings()
{
    const QSettings settings = ui::userSettings();
    drivelink::LineSettings remembered;
    bool waitOk = false;
    bool attemptsOk = false;
    remembered.replyWaitMs = settings.value(kReplyWaitKey, remembered.replyWaitMs).toInt(&waitOk);
    remembered.attempts = settings.value(kAttemptsKey, remembered.attempts).toInt(&attemptsOk);
    // Either value failing to convert, or problem() reporting anything, drops both values and
    // gives a default LineSettings rather than keeping one of them.
    if (!waitOk || !attemptsOk || !remembered.problem().isEmpty())
        return {};
    return remembered;
}

void rememberLineSettings(const drivelink::LineSettings& lineSettings)
{
    QSettings settings = ui::userSettings();
    // The defaults are not written: a later version's defaults then apply.
    if (lineSettings.isDefault()) {
        settings.remove(kReplyWaitKey);
        settings.remove(kAttemptsKey);
        return;
    }
    settings.setValue(kReplyWaitKey, lineSettings.replyWaitMs);
    settings.setValue(kAttemptsKey, lineSettings.attempts);
}

QString lastConnectedDevice()
{
    return ui::userSettings().value(kLastDeviceKey).toString();
}

void rememberConnectedDevice(const QString& device)
{
    ui::userSettings().setValue(kLastDeviceKey, device);
}

void forgetConnection()
{
    ui::userSettings().remove(kGroup);
}

} // namespace shell
