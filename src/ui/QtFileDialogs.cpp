/*
 * Wraps QFileDialog's static pickers and remembers the folder of the last chosen file, so the next
 * dialog of either kind starts there.
 */
#include "QtFileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

QString QtFileDialogs::saveFileName(const QString& caption, const QString& suggestedName, const QString& filter)
{
    const QString folder = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
    // The suggested name is joined onto the folder, so the dialog opens in that folder with the
    // name filled in.
    return remember(QFileDialog::getSaveFileName(QApplication::activeWindow(), caption,
                                                 QDir(folder).filePath(suggestedName), filter));
}

QString QtFileDialogs::openFileName(const QString& caption, const QString& filter)
{
    const QString folder = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
    return remember(QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter));
}

QString QtFileDialogs::remember(const QString& path)
{
    // A cancelled dialog returns an empty path, which leaves the remembered folder unchanged.
    if (!path.isEmpty())
        lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

} // namespace ui
