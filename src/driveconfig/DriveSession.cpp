/*
 * Builds a session's record of a drive from the link's own traffic. Each request the link sends is
 * parsed and held until its reply is checked. A good single read of a configuration register fills
 * the start value (first read only) and the last known value, and a good single write updates the
 * last known value. Before each write the link calls readFirst, so a register not yet seen is read
 * before its value changes.
 */
#include "DriveSession.h"

#include "drive/Registers.h"
#include "link/Link.h"
#include "link/TrafficDecoder.h"

#include <algorithm>

namespace driveconfig {

namespace reg = drivelink::reg;

namespace {

// currentSession finds the session by this name among the link's direct children.
constexpr auto kObjectName = "driveSession";

bool isConfigurationRegister(quint16 number)
{
    const auto registers = configurationRegisters();
    return std::find(registers.begin(), registers.end(), number) != registers.end();
}

// The registers of a good read's reply: address, function, byte count, data, CRC.
QList<quint16> replyRegisters(const QByteArray& reply)
{
    QList<quint16> values;
    if (reply.size() < 5)
        return values;
    // The third byte counts data bytes, and the loop also stops before the two CRC bytes, so a
    // short reply gives fewer values. A 7-byte reply with count 2 yields one value, from bytes 3
    // and 4.
    const int count = quint8(reply.at(2)) / 2;
    for (int i = 0; i < count && 4 + 2 * i < reply.size() - 2; ++i)
        values.append(quint16((quint8(reply.at(3 + 2 * i)) << 8) | quint8(reply.at(4 + 2 * i))));
    return values;
}

} // namespace

DriveSession::DriveSession(drivelink::Link& link, QString port, QDateTime startedAt)
    : QObject(&link),
      link_(link),
      linkWhileAlive_(&link),
      port_(std::move(port)),
      startedAt_(std::move(startedAt)),
      storeWatch_(new StoreWatch(link, this))
{
    // Two sessions may start within a millisecond (a quick Disconnect and Connect).
    static int sessionsSoFar = 0;
    number_ = ++sessionsSoFar;
    setObjectName(QLatin1String(kObjectName));
    // Direct connections run these slots as soon as the link emits, so the request is stored
    // before its reply is checked.
    connect(&link, &drivelink::Link::requestSent, this, &DriveSession::requestSent, Qt::DirectConnection);
    connect(&link, &drivelink::Link::replyChecked, this, &DriveSession::replyChecked, Qt::DirectConnection);
    link.setBeforeWrite([this](quint16 number) { readFirst(number); });
}

DriveSession::~DriveSession()
{
    if (linkWhileAlive_)
        linkWhileAlive_->setBeforeWrite({});
}

QString DriveSession::id() const
{
    return QStringLiteral("%1 #%2").arg(startedAt_.toUTC().toString(Qt::ISODateWithMs)).arg(number_);
}

std::optional<quint16> DriveSession::startValue(quint16 number) const
{
    if (const auto found = startValues_.constFind(number); found != startValues_.cend())
        return *found;
    return std::nullopt;
}

std::optional<Configuration> DriveSession::startConfiguration() const
{
    if (startValues_.isEmpty())
        return std::nullopt;
    Configuration start;
    start.savedAt = startedAt_;
    start.port = port_;
    // Each configuration register lands in either values or missing, in configuration order.
    for (quint16 number : configurationRegisters()) {
        if (const auto value = startValue(number))
            start.values.append({number, *value});
        else
            start.missing.append(number);
    }
    return start;
}

void DriveSession::requestSent(const QByteArray& frame)
{
    pending_ = drivelink::traffic::parseRequest(frame);
}

void DriveSession::replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict)
{
    // Cleared at once, so a reply is matched with at most one request.
    const auto request = std::exchange(pending_, std::nullopt);
    if (!request || verdict != drivelink::ReplyVerdict::Good)
        return;
    if (request->function == reg::kWriteSingle) {
        // A good reply to a single write confirms the value the request carried, so it becomes the
        // last known value without a read.
        if (isConfigurationRegister(request->reg))
            lastKnown_[request->reg] = request->value;
        return;
    }
    // Single reads only: a block read from 5 is the step response's samples,
    // whatever registers its numbers reach.
    if (request->function != reg::kReadHolding || request->value != 1 || !isConfigurationRegister(request->reg))
        return;
    const QList<quint16> values = replyRegisters(reply);
    if (values.size() != 1)
        return;
    // Only the first read counts as the start value; later reads change lastKnown_ alone.
    if (!startValues_.contains(request->reg))
        startValues_.insert(request->reg, values.first());
    lastKnown_[request->reg] = values.first();
}

// Runs before every write the link makes while this session lasts.
void DriveSession::readFirst(quint16 number)
{
    // Its reply passes through replyChecked like any other read, and that is where the start value
    // gets recorded before the write goes out.
    if (!isConfigurationRegister(number) || startValues_.contains(number) || readBeforeWrite_.contains(number))
        return;
    readBeforeWrite_.insert(number);
    link_.read(number, 1, 4);
}

DriveSession* currentSession(const drivelink::Link& link)
{
    return link.findChild<DriveSession*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
}

QList<quint16> changedSince(const QMap<quint16, quint16>& known, const QMap<quint16, quint16>& now)
{
    QList<quint16> changed;
    // A register missing from either map is left out: known {31: 3072} and now {31: 2150, 32: 5}
    // give [31].
    for (quint16 number : configurationRegisters())
        if (known.contains(number) && now.contains(number) && known.value(number) != now.value(number))
            changed.append(number);
    return changed;
}

} // namespace driveconfig
