#pragma once

#include "link/Clock.h"
#include "link/Link.h"
#include "ui/MessageBoxes.h"
#include "ui/StatusPanel.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

// Stand-ins for the link's seams, on Qt Core alone: the tests, the
// benchmarks and the fuzz targets take them from here.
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
    void showFileWritten(const QString& path) override { filesWritten_.append(path); }
    const QStringList& filesWritten() const { return filesWritten_; }

private:
    QStringList texts_;
    QStringList filesWritten_;
};

// Everything a link reports, in order, as text: "sent 010300000001840a",
// "Good 7" (an attempt's verdict and the bytes checked), "lost COM1", and what
// a presenter shows: "fault Crc", "failed", "status Wait...".
class LinkEvents {
public:
    explicit LinkEvents(drivelink::Link& link);
    ~LinkEvents();
    LinkEvents(const LinkEvents&) = delete;
    LinkEvents& operator=(const LinkEvents&) = delete;

    const QStringList& all() const { return events_; }
    // The bytes of the last reply checked (empty when nothing was read).
    const QByteArray& lastReply() const { return lastReply_; }
    // Only the faults, failures and status texts.
    QStringList reports() const;
    void clear() { events_.clear(); }

private:
    QStringList events_;
    QByteArray lastReply_;
    QList<QMetaObject::Connection> connections_;
};

// Passes every wait on to another clock (the real one, in a benchmark) and
// adds up what was asked for.
class CountingClock final : public drivelink::Clock {
public:
    explicit CountingClock(drivelink::Clock& inner) : inner_(inner) {}
    void waitMs(int ms) override
    {
        requestedMs_ += ms;
        ++waits_;
        inner_.waitMs(ms);
    }
    qint64 nowMs() const override { return inner_.nowMs(); }
    QDate today() const override { return inner_.today(); }

    qint64 requestedMs() const { return requestedMs_; }
    int waits() const { return waits_; }

private:
    drivelink::Clock& inner_;
    qint64 requestedMs_ = 0;
    int waits_ = 0;
};

} // namespace testing_support
