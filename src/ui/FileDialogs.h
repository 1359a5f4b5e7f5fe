#pragma once

#include <QString>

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

} // namespace ui
