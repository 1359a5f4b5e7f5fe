/*
 * Records a link's reports as ordered text lines, and fakes message boxes that log each request
 * and answer it from a script. LinkEvents hooks six link signals for its whole lifetime and
 * unhooks them when it goes; reports() then filters that log. RecordingMessageBoxes answers from a
 * queue of scripted answers before falling back to a default for each button set.
 */
#include "LinkFakes.h"

namespace testing_support {

namespace {
const char* faultName(drivelink::LinkFault fault)
{
    switch (fault) {
    case drivelink::LinkFault::AddressOrFunction:
        return "AddressOrFunction";
    case drivelink::LinkFault::Crc:
        return "Crc";
    case drivelink::LinkFault::HostFunction:
        break;
    }
    // HostFunction breaks out to here, as would any value outside the enum.
    return "HostFunction";
}
} // namespace

LinkEvents::LinkEvents(drivelink::Link& link)
{
    using drivelink::Link;
    // Each lambda captures this, so the destructor must disconnect them all; the link as context
    // object ends a connection only if the link goes first.
    connections_ << QObject::connect(&link, &Link::requestSent, &link,
                     [this](const QByteArray& frame) { events_ << "sent " + frame.toHex(); });
    connections_ << QObject::connect(&link, &Link::replyChecked, &link, [this](const QByteArray& reply, drivelink::ReplyVerdict verdict) {
        events_ << QStringLiteral("%1 %2").arg(drivelink::verdictName(verdict)).arg(reply.size());
        // Overwritten at every checked reply, so it holds only the latest.
        lastReply_ = reply;
    });
    connections_ << QObject::connect(&link, &Link::lineLost, &link, [this](const QString& device) { events_ << "lost " + device; });
    connections_ << QObject::connect(&link, &Link::linkFault, &link,
                     [this](drivelink::LinkFault fault) { events_ << QStringLiteral("fault ") + faultName(fault); });
    connections_ << QObject::connect(&link, &Link::communicationFailed, &link, [this] { events_ << QStringLiteral("failed"); });
    connections_ << QObject::connect(&link, &Link::statusChanged, &link, [this](const QString& text) { events_ << "status " + text; });
}

LinkEvents::~LinkEvents()
{
    for (const auto& connection : connections_)
        QObject::disconnect(connection);
}

QStringList LinkEvents::reports() const
{
    QStringList shown;
    for (const QString& event : events_) {
        if (event.startsWith(u"fault ") || event == u"failed" || event.startsWith(u"status "))
            shown << event;
    }
    return shown;
}

drivelink::BoxAnswer RecordingMessageBoxes::show(const drivelink::MessageBoxRequest& box)
{
    shown_.append(box);
    if (whileShown)
        whileShown(box);
    if (!answers_.empty()) {
        const auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // With the queue empty, a Yes/No box gets defaultYesNo and any other button set gets Ok.
    return box.buttons == drivelink::BoxButtons::YesNo ? defaultYesNo : drivelink::BoxAnswer::Ok;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList result;
    for (const auto& box : shown_)
        result.append(box.text);
    return result;
}

int RecordingMessageBoxes::count(const QString& text) const { return int(texts().count(text)); }

} // namespace testing_support
