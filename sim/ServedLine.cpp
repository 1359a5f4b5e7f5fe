/*
 * Hands each request to the drive stamped with milliseconds since the line was constructed and,
 * once a log file is open, records it with its reply.
 */
#include "ServedLine.h"

namespace sim {

namespace {
QString hex(const QByteArray& bytes)
{
    // An unanswered request has empty reply bytes and is logged as "-".
    return bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(bytes.toHex(' ').toUpper());
}
} // namespace

bool ServedLine::setLogFile(const QString& path, QString* reason)
{
    log_.setFileName(path);
    // Truncate starts every log afresh; on failure reason must be non-null.
    if (log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    *reason = log_.errorString();
    return false;
}

Answer ServedLine::answerAndLog(const QByteArray& request)
{
    const qint64 now = sinceStart_.elapsed();
    Answer answer = drive_.answer(request, now);
    if (log_.isOpen()) {
        log_.write(QStringLiteral("%1\t%2\t%3\n").arg(now).arg(hex(request), hex(answer.bytes)).toUtf8());
        // Flushing per line puts each entry in the file at once.
        log_.flush();
    }
    return answer;
}

} // namespace sim
