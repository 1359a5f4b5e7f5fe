#include "HelpCommands.h"

#include "AboutBox.h"
#include "AppTitle.h"
#include "WebSites.h"

namespace shell {

namespace {

// Neither manual needs the drive: the URL goes to the desktop's default
// program. Where there is none, the address is shown to be copied.
void openManual(ShellServices& services, const QString& manual, const QString& url)
{
    if (services.urls.open(url))
        return;
    services.tools.boxes.show({QStringLiteral("No web browser could be started to open the %1. "
                                                "Its address is:\n\n%2")
                                     .arg(manual, url),
                                 kApplicationTitle, drivelink::BoxIcon::Information,
                                 drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

} // namespace

void openUserManual(ShellServices& services)
{
    openManual(services, QStringLiteral("user manual"), web::userManualUrl());
}

void openSoftwareManual(ShellServices& services)
{
    openManual(services, QStringLiteral("software manual"), web::softwareManualUrl());
}

void showAboutBox(ShellServices& services, QWidget* owner)
{
    AboutBox box(services, owner);
    box.exec();
}

} // namespace shell
