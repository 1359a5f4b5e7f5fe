#pragma once

#include "files/AtomicFile.h"

#include <QFileInfo>
#include <QString>

#include <functional>

namespace ui {

// Asking the user for a file to write or read, behind a seam: production shows
// a QFileDialog, tests answer with a path they made. An empty path means the
// user cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // suggestedName is the file name offered; filter as QFileDialog takes it.
    virtual QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) = 0;
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
};

// The name as typed, with ".suffix" added when it has none: "drive" becomes
// "drive.json", "drive.txt" and "notes/drive.v2" stay. An empty path (the
// user cancelled) stays empty.
inline QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

// Asks where to save, saves there, and after a failed save reports it and asks
// again, until a save succeeds or the user cancels (askPath returns an empty
// path). The caller holds the data, so a second place costs no second reading
// of the drive. The path saved to, or empty when cancelled.
inline QString saveUntilSavedOrCancelled(const std::function<QString()>& askPath,
                                      const std::function<files::SaveOutcome(const QString&)>& save,
                                      const std::function<void(const files::SaveOutcome&)>& reportFailure)
{
    for (;;) {
        const QString path = askPath();
        if (path.isEmpty())
            return {};
        const files::SaveOutcome outcome = save(path);
        if (outcome)
            return outcome.path;
        reportFailure(outcome);
    }
}

} // namespace ui
