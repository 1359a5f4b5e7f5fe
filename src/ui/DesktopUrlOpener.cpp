/*
 * Passes the URL text to QDesktopServices and returns its result.
 */
#include "DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace ui {

bool DesktopUrlOpener::open(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace ui
