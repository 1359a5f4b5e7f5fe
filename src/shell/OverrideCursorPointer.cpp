/*
 * Keeps at most one wait cursor on Qt's override stack while busy, and pops every override when
 * not.
 */
#include "OverrideCursorPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace shell {

void OverrideCursorPointer::setBusy(bool busy)
{
    if (busy) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    // Pops nested overrides too, including ones pushed elsewhere.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace shell
