#pragma once

#include "link/MessageBoxes.h"
#include "link/StatusPanel.h"
#include "ui/ToolContext.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace testing_support {

// Records every message box and answers it as the test scripts: queued answers
// first, then Ok for OK boxes and defaultYesNo for Yes/No boxes.
class RecordingMessageBoxes final : public drivelink::MessageBoxes {
public:
    drivelink::BoxAnswer show(const drivelink::MessageBoxRequest& box) override;

    void answerNext(drivelink::BoxAnswer answer) { answers_.push_back(answer); }
    drivelink::BoxAnswer defaultYesNo = drivelink::BoxAnswer::Yes;
    // Runs while a box is up (a modal box services events too).
    std::function<void(const drivelink::MessageBoxRequest&)> whileShown;

    const QList<drivelink::MessageBoxRequest>& shown() const { return shown_; }
    QStringList texts() const;
    int count(const QString& text) const;
    void clear() { shown_.clear(); }

private:
    QList<drivelink::MessageBoxRequest> shown_;
    std::deque<drivelink::BoxAnswer> answers_;
};

class FakeStatusPanel final : public drivelink::StatusPanel {
public:
    void setStatusText(const QString& text) override { texts_.append(text); }
    QString statusText() const override { return texts_.isEmpty() ? QString() : texts_.last(); }
    const QStringList& history() const { return texts_; }

private:
    QStringList texts_;
};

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

} // namespace testing_support
