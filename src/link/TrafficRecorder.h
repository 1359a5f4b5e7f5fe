#pragma once

#include "ReplyCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <optional>

namespace drivelink {

class Link;

// One row of the traffic: a frame either way or an event on the line.
struct TrafficRow {
    enum class Kind { Request, Reply, Event };

    qint64 msSincePortOpened = 0;
    QDateTime wallClock;
    Kind kind = Kind::Event;
    QByteArray bytes;
    std::optional<ReplyVerdict> verdict;  // replies only
    QString decoded;
    int reg = -1;                         // the request's register; -1 for events
    bool failure = false;                 // a failed reply, or the line lost

    QString timeText() const;             // "1234"
    QString directionText() const;        // "request", "reply", "event"
    QString verdictText() const;          // "" for requests and events
    // Tab-separated, for the log and the clipboard.
    QString toTextLine() const;
    QString toCsvLine() const;
    static QString csvHeader();
};

// Listens to the link and turns what it reports into rows: each request sent,
// each reply checked with its verdict (a silent attempt too), the port opened
// or closed and the line lost, decoded. Times count from the last opening
// of the port, whenever the recorder was made.
class TrafficRecorder : public QObject {
    Q_OBJECT
public:
    explicit TrafficRecorder(Link& link, QObject* parent = nullptr);

signals:
    void recorded(const drivelink::TrafficRow& row);

private:
    void onRequestSent(const QByteArray& frame);
    void onReplyChecked(const QByteArray& reply, ReplyVerdict verdict);
    void onPortOpened(const QString& device, qint32 baudRate);
    void onPortClosed(const QString& device);
    void onLineLost(const QString& device);
    void onBytesDiscarded(const QByteArray& bytes);
    void recordEvent(const QString& text, bool failure);
    TrafficRow newRow(TrafficRow::Kind kind);

    Link& link_;
    Request lastRequest_;
};

// --log-traffic FILE: every row as a line of text, flushed as it comes so a
// log survives the program being killed. A stream, not an atomic file: each
// write and its flush are checked, and at the first that fails (a full disk)
// the log stops, closes, and says so through failed() once, so nobody claims
// a log that is not there.
class TrafficLogFile : public QObject {
    Q_OBJECT
public:
    TrafficLogFile(TrafficRecorder& recorder, const QString& path, QObject* parent = nullptr);
    bool isOpen() const { return file_.isOpen(); }
    QString errorText() const { return failure_.isEmpty() ? file_.errorString() : failure_; }
    bool hasFailed() const { return !failure_.isEmpty(); }
    QString path() const { return file_.fileName(); }

signals:
    // "the traffic log /tmp/t.log could not be written: No space left on device"
    void failed(const QString& message);

private:
    void write(const TrafficRow& row);
    QFile file_;
    QMetaObject::Connection rows_;
    QString failure_;  // the system's reason once a write failed
};

} // namespace drivelink

Q_DECLARE_METATYPE(drivelink::TrafficRow)
