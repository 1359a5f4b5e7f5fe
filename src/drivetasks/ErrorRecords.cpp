#include "ErrorRecords.h"

#include "link/Pacing.h"

#include <algorithm>

namespace drivetasks {

namespace reg = drivelink::reg;

namespace {

// Both the record read and the clear give up after five attempts.
constexpr int kAttempts = 5;

} // namespace

QStringList ErrorRecords::flagNames(int record) const
{
    QStringList names;
    for (const ErrorFlag& flag : kErrorFlags)
        if (isSet(record, flag.bit))
            names.append(QLatin1String(flag.name));
    return names;
}

QStringList ErrorRecords::flagsWithoutLamp(int record) const
{
    QStringList names;
    for (const ErrorFlag& flag : kErrorFlags)
        if (!flag.shownInWindow && isSet(record, flag.bit))
            names.append(QLatin1String(flag.name));
    return names;
}

QString ErrorRecords::decoded(int record) const
{
    const QStringList names = flagNames(record);
    return names.isEmpty() ? QStringLiteral("no error") : names.join(QStringLiteral(", "));
}

QString ErrorRecords::line(int record) const
{
    return QStringLiteral("%1  0x%2  %3")
        .arg(record, 2)
        .arg(values.at(size_t(record)), 4, 16, QLatin1Char('0'))
        .arg(decoded(record));
}

namespace {

QString timeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")); }

// A CSV field in quotes when it holds a comma, quote or line break.
QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

QByteArray errorLogText(const ErrorLogFile& log)
{
    QString text = QStringLiteral("KR7040 error records\nRead: %1\nPort: %2\n\n").arg(timeText(log.readAt), log.port);
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        text += log.records.line(k) + QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray errorLogCsv(const ErrorLogFile& log)
{
    QString text = QStringLiteral("read,port,record,register,value,errors\n");
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        text += QStringList{csvField(timeText(log.readAt)), csvField(log.port), QString::number(k),
                            QString::number(reg::ErrorRecords + k),
                            QStringLiteral("0x%1").arg(log.records.values.at(size_t(k)), 4, 16, QLatin1Char('0')),
                            csvField(log.records.decoded(k))}
                    .join(QLatin1Char(','))
                + QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray errorLogContent(const ErrorLogFile& log, const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? errorLogCsv(log) : errorLogText(log);
}

std::optional<ErrorRecords> readErrorRecords(drivelink::Link& link)
{
    const auto result = link.run(
        {.reg = reg::ErrorRecords, .value = reg::kErrorRecordCount, .attempts = kAttempts, .waitAfterSuccess = false});
    if (!result)
        return std::nullopt;
    ErrorRecords records;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        records.values.at(size_t(k)) = result.unsignedRegister(k);
    return records;
}

bool clearErrorRecords(drivelink::Link& link)
{
    return bool(link.run(drivelink::pacing::clearErrorsCommand(link, kAttempts)));
}

} // namespace drivetasks
