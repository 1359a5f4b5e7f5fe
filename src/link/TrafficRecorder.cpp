/*
 * Turns what the link reports into TrafficRow records and writes them out as text. TrafficRecorder
 * answers each link signal with one row stamped with the link's time since the port opened and the
 * wall clock, and emits it through recorded(). Replies are decoded against the last request
 * parsed, so their description depends on that request having been recorded first. TrafficRow
 * renders itself as a tab-separated line or a quoted CSV line, and TrafficLogFile appends each
 * recorded row to a file until a write fails.
 */
#include "TrafficRecorder.h"

#include "Link.h"
#include "TrafficDecoder.h"
#include "files/FileText.h"

#include <QDir>
#include <QStringList>

namespace drivelink {

// --- rows ----------------------------------------------------------------------

QString TrafficRow::timeText() const
{
    return QString::number(msSincePortOpened);
}

QString TrafficRow::directionText() const
{
    switch (kind) {
    case Kind::Request: return QStringLiteral("request");
    case Kind::Reply: return QStringLiteral("reply");
    case Kind::Event: return QStringLiteral("event");
    }
    return {};
}

QString TrafficRow::verdictText() const
{
    return verdict ? traffic::verdictText(*verdict) : QString();
}

QString TrafficRow::toTextLine() const
{
    // Only the decoded text goes through files::printable; the other fields are numbers, fixed
    // words, an ISO time or hex, and hold no tab or newline.
    return QStringList{timeText(), wallClock.toString(Qt::ISODateWithMs), directionText(),
                       // a device path with a newline stays inside its field and its row
                       traffic::hexBytes(bytes), files::printable(decoded), verdictText()}
        .join(QLatin1Char('\t'));
}

namespace {
QString csvField(QString text)
{
    // Every field is quoted and inner quotes doubled: He said "hi" becomes "He said ""hi""", so
    // commas and newlines stay inside the field.
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}
} // namespace

QString TrafficRow::toCsvLine() const
{
    QStringList fields;
    // Unlike the text line, decoded goes in as it is: the quoting keeps its newlines inside one
    // field.
    for (const QString& field : {timeText(), wallClock.toString(Qt::ISODateWithMs), directionText(),
                                 traffic::hexBytes(bytes), decoded, verdictText()})
        fields << csvField(field);
    return fields.join(QLatin1Char(','));
}

QString TrafficRow::csvHeader()
{
    return QStringLiteral("ms,wall clock,direction,bytes,decoded,verdict");
}

// --- recorder --------------------------------------------------------------------

TrafficRecorder::TrafficRecorder(Link& link, QObject* parent) : QObject(parent), link_(link)
{
    // Registering the row type lets recorded() carry rows across queued connections.
    qRegisterMetaType<TrafficRow>();
    connect(&link, &Link::requestSent, this, &TrafficRecorder::onRequestSent);
    connect(&link, &Link::replyChecked, this, &TrafficRecorder::onReplyChecked);
    connect(&link, &Link::portOpened, this, &TrafficRecorder::onPortOpened);
    connect(&link, &Link::portClosed, this, &TrafficRecorder::onPortClosed);
    connect(&link, &Link::lineLost, this, &TrafficRecorder::onLineLost);
    connect(&link, &Link::bytesDiscarded, this, &TrafficRecorder::onBytesDiscarded);
}

TrafficRow TrafficRecorder::newRow(TrafficRow::Kind kind)
{
    TrafficRow row;
    row.msSincePortOpened = link_.msSincePortOpened();
    row.wallClock = QDateTime::currentDateTime();
    row.kind = kind;
    return row;
}

void TrafficRecorder::onRequestSent(const QByteArray& frame)
{
    TrafficRow row = newRow(TrafficRow::Kind::Request);
    row.bytes = frame;
    row.decoded = traffic::describeRequest(frame);
    // A frame that is not an 8-byte request still gets its row, but leaves lastRequest_ as it was
    // and reg at -1.
    if (const auto request = traffic::parseRequest(frame)) {
        lastRequest_ = *request;
        row.reg = request->reg;
    }
    emit recorded(row);
}

void TrafficRecorder::onReplyChecked(const QByteArray& reply, ReplyVerdict verdict)
{
    TrafficRow row = newRow(TrafficRow::Kind::Reply);
    row.bytes = reply;
    row.verdict = verdict;
    // The reply is described against the last request parsed, whatever frame came between.
    row.reg = lastRequest_.reg;
    row.failure = traffic::isFailure(verdict);
    row.decoded = traffic::describeReply(lastRequest_, reply, verdict);
    emit recorded(row);
}

void TrafficRecorder::onPortOpened(const QString& device, qint32 baudRate)
{
    recordEvent(QStringLiteral("connect: %1 opened at %2 baud").arg(device).arg(baudRate), false);
}

void TrafficRecorder::onPortClosed(const QString& device)
{
    recordEvent(QStringLiteral("close: %1 closed").arg(device), false);
}

void TrafficRecorder::onLineLost(const QString& device)
{
    // Opening and closing are not failures; a lost line is, so it is tinted and kept by the
    // failures-only filter.
    recordEvent(QStringLiteral("line lost: %1 vanished").arg(device), true);
}

// Bytes that came when no reply was waited for, shown as they came.
void TrafficRecorder::onBytesDiscarded(const QByteArray& bytes)
{
    TrafficRow row = newRow(TrafficRow::Kind::Event);
    row.bytes = bytes;
    row.decoded = traffic::discardedBytesText(bytes);
    // Stray bytes count as a failure though they carry no verdict; the monitor shows them as
    // "failed".
    row.failure = true;
    emit recorded(row);
}

void TrafficRecorder::recordEvent(const QString& text, bool failure)
{
    TrafficRow row = newRow(TrafficRow::Kind::Event);
    row.decoded = text;
    row.failure = failure;
    emit recorded(row);
}

// --- log file --------------------------------------------------------------------

TrafficLogFile::TrafficLogFile(TrafficRecorder& recorder, const QString& path, QObject* parent)
    : QObject(parent), file_(path)
{
    // If the file cannot be opened, no connection is made: isOpen() is false and errorText() gives
    // the file's own reason.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    rows_ = connect(&recorder, &TrafficRecorder::recorded, this, &TrafficLogFile::write);
}

void TrafficLogFile::write(const TrafficRow& row)
{
    if (!file_.isOpen())
        return;
    const QByteArray line = row.toTextLine().toUtf8().append('\n');
    // A short write, a failed flush or a pending error each ends the log.
    if (file_.write(line) == line.size() && file_.flush() && file_.error() == QFileDevice::NoError)
        return;
    // An empty system reason is replaced, so hasFailed(), which tests failure_ for text, turns
    // true.
    failure_ = file_.errorString().isEmpty() ? QStringLiteral("unknown error") : file_.errorString();
    // Disconnected before the signal, so no later row reaches the closed file and failed() is
    // emitted once.
    disconnect(rows_);
    file_.close();
    emit failed(QStringLiteral("the traffic log %1 could not be written: %2")
                    .arg(QDir::toNativeSeparators(file_.fileName()), failure_));
}

} // namespace drivelink
