/*
 * Runs the Drive menu's Download to Drive and Reset over the shell's link. Download takes the
 * link's command hold, asks a Yes/No question, then runs the store under an hourglass. Reset first
 * refuses while a tool window is open, then takes the hold, asks its question and makes a safety
 * backup before it writes anything. It then runs the factory writes and the store under the
 * hourglass and a waiting message. Each command shows an information box only when everything it
 * ran succeeded.
 */
#include "DriveCommands.h"

#include "AppTitle.h"
#include "BusyWhile.h"
#include "ConfigurationCommands.h"

#include "driveconfig/DriveTransfers.h"
#include "ui/SafetyBackupPrompt.h"


namespace shell {

namespace reg = drivelink::reg;
using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using drivelink::BoxIcon;
using drivelink::MessageBoxRequest;

namespace {


// A warning question whose default answer is No, so the command goes on only on an explicit Yes.
MessageBoxRequest confirmation(const QString& text, const QString& title)
{
    return {text, title, BoxIcon::Warning, BoxButtons::YesNo, BoxAnswer::No, {}};
}

// A single-OK box under the application's title, used for the success and refusal messages.
MessageBoxRequest applicationBox(const QString& text, BoxIcon icon)
{
    return {text, kApplicationTitle, icon, BoxButtons::Ok, BoxAnswer::Ok, {}};
}

// Only Yes counts; every other answer is treated as a refusal.
bool confirmed(ShellServices& services, const MessageBoxRequest& box)
{
    return services.tools.boxes.show(box) == BoxAnswer::Yes;
}

} // namespace

bool writeDriveParameters(ShellServices& services)
{
    return driveconfig::writeFactoryValues(services.tools.link, services.driveParameters);
}

bool storeDriveSettings(ShellServices& services)
{
    return driveconfig::storeDriveSettings(services.tools.link);
}

void downloadToDrive(ShellServices& services)
{
    // Held from the question to the last box: a menu command given during the
    // store's waits finds the link busy and runs once it is free.
    auto command = services.tools.link.tryBeginCommand();
    // Another command holds the link: the command ends silently, with no box.
    if (!command)
        return;
    if (!confirmed(services, confirmation(QStringLiteral("All configurations in the connected KR7040 drive will be "
                                                         "overwritten by new configurations. Do you want to continue?"),
                                          QStringLiteral("KR7040 Download Confirmation"))))
        return;

    bool stored = false;
    {
        // The braces end the hourglass before the success box appears, so the box is never shown
        // under the busy pointer.
        BusyWhile hourglass(services.pointer);
        stored = storeDriveSettings(services);
    }
    if (stored)
        services.tools.boxes.show(applicationBox(
            QStringLiteral("New configurations have been downloaded to drive successfully"), BoxIcon::Information));
}

void resetDrive(ShellServices& services)
{
    auto& boxes = services.tools.boxes;
    if (services.tools.session.toolWindowOpen()) {
        boxes.show(applicationBox(QStringLiteral("Please close all other opened window(s)"), BoxIcon::Critical));
        return;
    }
    auto command = services.tools.link.tryBeginCommand();
    if (!command)
        return;
    if (!confirmed(services, confirmation(QStringLiteral("All configurations in the connected KR7040 steppper drive "
                                                         "will be reset to factory default. Do you want to continue?"),
                                          QStringLiteral("KR7040 Reset Confirmation"))))
        return;
    // With no backup result, Reset stops here, before anything is written to the drive.
    const auto backup = backUpBeforeChange(services, QStringLiteral("reset"), QStringLiteral("KR7040 Reset Confirmation"));
    if (!backup)
        return;

    bool written = false;
    bool stored = false;
    {
        BusyWhile hourglass(services.pointer);
        services.waiting.showWaitingMessage(QStringLiteral("Resetting KR7040"));
        written = writeDriveParameters(services);
        stored = storeDriveSettings(services); // stored whatever the writes gave
        services.waiting.hideWaitingMessage();
    }
    // Success needs both steps; when either fails, nothing more is shown here beyond what those
    // steps report themselves.
    if (written && stored) {
        auto done = applicationBox(QStringLiteral("All configurations in the connected KR7040 stepper drive have been "
                                                  "reset to factory default successfully!"),
                                   BoxIcon::Information);
        // The backup note goes under the main text of the success box.
        done.informativeText = ui::backupNote(*backup);
        boxes.show(done);
    }
}

} // namespace shell
