#pragma once

#include "FileDialogs.h"

namespace ui {

// The production file dialogs: modal over the active window, starting in the
// folder the user last chose a file in (the home folder at first).
class QtFileDialogs final : public FileDialogs {
public:
    QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& filter) override;

private:
    QString remember(const QString& path);
    QString lastFolder_;
};

} // namespace ui
