#pragma once

#include "ConfigFile.h"
#include "StoreWatch.h"

#include "link/ReplyCheck.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace drivelink {
class Link;
}

namespace driveconfig {

// One connection to one drive: from a successful Connect until Disconnect or a
// Connect to another entry (a lost line and a Reconnect to the same drive go
// on with it). What the program keeps "for this session" belongs to it: the
// configuration the drive held at its start, what the session read and wrote
// since, whether the settings changed since they were last stored.
//
// Nothing is read for it at Connect. It watches the link instead: the first
// value the session reads of a configuration register is that register's
// value at the start, since a register about to be written before it was ever
// read is read first, once (the session puts itself before the link's writes).
// The reads of a window's load, of a backup before Reset, Load or Apply, and of
// a comparison all serve.
class DriveSession final : public QObject {
    Q_OBJECT
public:
    // port: the Connect dialog's entry, "COM2 (/dev/ttyUSB1)" or
    // "COM3 (tcp://10.0.0.7:4001)". A session watches link from here on, and
    // puts its first read before the link's writes until it goes.
    DriveSession(drivelink::Link& link, QString port, QDateTime startedAt = QDateTime::currentDateTimeUtc());
    ~DriveSession() override;

    const QString& port() const { return port_; }
    const QDateTime& startedAt() const { return startedAt_; }
    // What a run made in this session keeps to name it: its start, UTC, to
    // the millisecond, and its number in this run of the program:
    // "2026-12-18T00:15:08.123Z #2".
    QString id() const;

    // The first value this session read of a configuration register.
    std::optional<quint16> startValue(quint16 reg) const;
    // Those values as a configuration (port and time of the session's start);
    // the registers not read yet are missing. Empty when none was read.
    std::optional<Configuration> startConfiguration() const;
    // The value each configuration register held when last read or confirmed
    // written in this session.
    const QMap<quint16, quint16>& lastKnown() const { return lastKnown_; }

    // Whether the settings changed since they were last stored, in one sentence.
    QString storedSentence() const { return storeWatch_->sentence(); }

private:
    void requestSent(const QByteArray& frame);
    void replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict);
    void readFirst(quint16 reg);

    drivelink::Link& link_;
    // The same link while it lives: a session is the link's child, so when the
    // link goes first its hook has gone with it and there is nothing to undo.
    QPointer<drivelink::Link> linkWhileAlive_;
    QString port_;
    QDateTime startedAt_;
    int number_ = 0;
    StoreWatch* storeWatch_;
    std::optional<drivelink::Request> pending_;
    QMap<quint16, quint16> startValues_;
    QMap<quint16, quint16> lastKnown_;
    QSet<quint16> readBeforeWrite_;  // asked once, whatever the answer
};

// The session of the drive connected on link, or null (none connected).
DriveSession* currentSession(const drivelink::Link& link);

// The registers whose value now differs from what the session last knew of
// them, in configuration order.
QList<quint16> changedSince(const QMap<quint16, quint16>& known, const QMap<quint16, quint16>& now);

} // namespace driveconfig
