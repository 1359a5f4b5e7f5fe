#include "HelpCommands.h"

#include "AboutBox.h"
#include "WebSites.h"

namespace shell {

// Neither manual needs the drive: the URL goes to the desktop's default
// program and whatever happens there is not reported back.
void openUserManual(ShellServices& services) { services.urls.open(web::userManualUrl()); }

void openSoftwareManual(ShellServices& services) { services.urls.open(web::softwareManualUrl()); }

void showAboutBox(ShellServices& services, QWidget* owner)
{
    AboutBox box(services, owner);
    box.exec();
}

} // namespace shell
