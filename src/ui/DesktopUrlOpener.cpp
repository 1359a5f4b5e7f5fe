#include "DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace ui {

void DesktopUrlOpener::open(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace ui
