/*
 * Watches the link's traffic for good replies to single writes and keeps two times: the last Store
 * command, and the last change to a setting the Store command keeps. sentence() compares the two.
 * A request of any other function clears the pending write, so a read's reply is never taken for a
 * write.
 */
#include "StoreWatch.h"

#include "ConfigFile.h"

#include "drive/Registers.h"
#include "link/Link.h"
#include "link/TrafficDecoder.h"

#include <algorithm>

namespace driveconfig {

namespace reg = drivelink::reg;

namespace {

// A register whose value the Store command keeps.
bool isKeptSetting(quint16 number)
{
    // Beside the configuration registers, the two a Reset writes that do not read back.
    const auto configuration = configurationRegisters();
    // Resistance and SensorlessStallDetection do not read back, yet a write to either still leaves
    // the settings unstored.
    return std::find(configuration.begin(), configuration.end(), number) != configuration.end()
           || number == reg::Resistance || number == reg::SensorlessStallDetection;
}

QString timeText(const QDateTime& at)
{
    return at.toUTC().toString(QStringLiteral("HH:mm:ss 'UTC'"));
}

} // namespace

StoreWatch::StoreWatch(drivelink::Link& link, QObject* parent) : QObject(parent)
{
    connect(&link, &drivelink::Link::requestSent, this, &StoreWatch::requestSent);
    connect(&link, &drivelink::Link::replyChecked, this, &StoreWatch::replyChecked);
}

void StoreWatch::requestSent(const QByteArray& frame)
{
    pendingWrite_ = drivelink::traffic::parseRequest(frame);
    if (pendingWrite_ && pendingWrite_->function != reg::kWriteSingle)
        pendingWrite_.reset();
}

void StoreWatch::replyChecked(const QByteArray&, drivelink::ReplyVerdict verdict)
{
    if (!pendingWrite_ || verdict != drivelink::ReplyVerdict::Good)
        return;
    const quint16 number = pendingWrite_->reg;
    // The time is the reply's, not the request's: a write counts only once the drive has answered
    // it well.
    pendingWrite_.reset();
    if (number == reg::StoreCommand)
        storedAt_ = QDateTime::currentDateTimeUtc();
    else if (isKeptSetting(number))
        changedAt_ = QDateTime::currentDateTimeUtc();
}

QString StoreWatch::sentence() const
{
    if (!changedAt_.isValid() && !storedAt_.isValid())
        return QStringLiteral("No setting was changed or stored in this session.");
    // Equal times count as stored; a change with no store at all falls through to the last
    // sentence.
    if (!changedAt_.isValid() || (storedAt_.isValid() && storedAt_ >= changedAt_))
        return QStringLiteral("Yes: stored at %1; no setting changed since.").arg(timeText(storedAt_));
    return QStringLiteral("No: settings changed at %1 are not stored; the drive forgets them when it is switched off.")
        .arg(timeText(changedAt_));
}

} // namespace driveconfig
