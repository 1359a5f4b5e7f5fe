#pragma once

#include "link/ReplyCheck.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace drivelink {
class Link;
}

// Whether the drive's working settings are stored: the drive cannot say, so
// the program watches its own line. A confirmed write to a setting the drive
// keeps (a configuration register, or one a Reset writes) marks the settings
// changed; a confirmed Store command marks them stored.
namespace driveconfig {

class StoreWatch final : public QObject {
    Q_OBJECT
public:
    // Watches link from now on; owned by parent (the session it speaks for).
    StoreWatch(drivelink::Link& link, QObject* parent);

    // "Yes: stored at 12:03:04 UTC; no setting changed since.", or why not.
    QString sentence() const;

private:
    void requestSent(const QByteArray& frame);
    void replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict);

    std::optional<drivelink::Request> pendingWrite_;
    QDateTime storedAt_;
    QDateTime changedAt_;
};

} // namespace driveconfig
