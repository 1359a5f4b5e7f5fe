#pragma once

#include "LinkFakes.h"

#include "ui/FileDialogs.h"
#include "ui/ToolContext.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace testing_support {

class FakeLamp final : public ui::StatusLamp {
public:
    void showLamp(const QString& fileName) override { shown.append(fileName); }
    QStringList shown;
};

class FakeUrlOpener final : public ui::UrlOpener {
public:
    bool open(const QString& url) override
    {
        opened.append(url);
        return browserStarts;
    }
    QStringList opened;
    bool browserStarts = true;
};

// Answers the file dialogs with the paths queued in `answers`, one per ask,
// and once they are used up with `path` (empty: the user cancelled). Notes
// each ask's caption and a save's suggested name; whenAsked runs at each ask,
// to note what the program showed at that moment.
class ScriptedFileDialogs final : public ui::FileDialogs {
public:
    explicit ScriptedFileDialogs(QString answer = {}) : path(std::move(answer)) {}
    QString saveFileName(const QString& caption, const QString& suggestedName, const QString&) override
    {
        suggestedNames.append(suggestedName);
        return ask(caption);
    }
    QString openFileName(const QString& caption, const QString&) override { return ask(caption); }

    QString path;
    QStringList answers;
    QStringList asked;
    QStringList suggestedNames;
    std::function<void()> whenAsked;

private:
    QString ask(const QString& caption)
    {
        asked.append(caption);
        if (whenAsked)
            whenAsked();
        return answers.isEmpty() ? path : answers.takeFirst();
    }
};

} // namespace testing_support
