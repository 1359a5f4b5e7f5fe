/*
 * Decodes the drive's 16-bit error records into flag names, renders all of them as a plain-text or
 * CSV file, and reads or clears them over the link. setBitNames is the one decoder behind
 * flagNames, flagsWithoutLamp, decoded and line, so an unnamed bit reads the same in the window,
 * the text file and the CSV. The file writers walk every record from 0 to kErrorRecordCount and
 * take the read time and port from the ErrorLogFile.
 */
#include "ErrorRecords.h"

#include "link/Pacing.h"

#include <algorithm>

namespace drivetasks {

namespace reg = drivelink::reg;

namespace {

// Both the record read and the clear give up after five attempts.
constexpr int kAttempts = 5;

} // namespace

namespace {

// All 16 bits are scanned, not just the low byte that flags() returns, so a set high bit is still
// reported.
constexpr int kRecordBits = 16;

const ErrorFlag* namedFlag(int bit)
{
    // Linear search over kErrorFlags; bits with no entry (5, 7 and 8 to 15) give nullptr.
    const auto found = std::find_if(kErrorFlags.begin(), kErrorFlags.end(), [bit](const ErrorFlag& flag) { return flag.bit == bit; });
    return found == kErrorFlags.end() ? nullptr : &*found;
}

// Every set bit of the whole record, named or "unknown bit 0x0020"; lampless
// keeps only those without a lamp in the window.
QStringList setBitNames(quint16 value, bool lamplessOnly)
{
    QStringList names;
    for (int bit = 0; bit < kRecordBits; ++bit) {
        if (!((value >> bit) & 1))
            continue;
        const ErrorFlag* flag = namedFlag(bit);
        // Only named flags that have a lamp are dropped; an unnamed bit has a null flag and so is
        // always kept.
        if (lamplessOnly && flag && flag->shownInWindow)
            continue;
        // For value 0x0021 this gives "Over Current" for bit 0 and "unknown bit 0x0020" for bit 5,
        // since 1 << 5 is 0x20, zero-padded to four hex digits.
        names.append(flag ? QLatin1String(flag->name)
                          : QStringLiteral("unknown bit 0x%1").arg(1u << bit, 4, 16, QLatin1Char('0')));
    }
    return names;
}

} // namespace

QStringList ErrorRecords::flagNames(int record) const { return setBitNames(values.at(size_t(record)), false); }

QStringList ErrorRecords::flagsWithoutLamp(int record) const { return setBitNames(values.at(size_t(record)), true); }

QString ErrorRecords::decoded(int record) const
{
    const QStringList names = flagNames(record);
    // The list is empty only when the whole value is zero, because every set bit yields a name.
    return names.isEmpty() ? QStringLiteral("no error") : names.join(QStringLiteral(", "));
}

QString ErrorRecords::line(int record) const
{
    // The record number is right-aligned in two characters and the value is four zero-padded hex
    // digits: record 3 holding 0x0011 gives " 3  0x0011  Over Current, Stall".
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
    // Embedded quotes are doubled inside the surrounding quotes, so a"b becomes "a""b".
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
    // The suffix test ignores case, so "log.CSV" also gives CSV; any other name, including one
    // with no suffix, gives text.
    return fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? errorLogCsv(log) : errorLogText(log);
}

std::optional<ErrorRecords> readErrorRecords(drivelink::Link& link)
{
    // One request reads kErrorRecordCount consecutive registers from ErrorRecords; the count goes
    // in the value field.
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
    // The command, its attempts and its pacing come from clearClearErrorsCommand; only success or
    // failure is passed back.
    return bool(link.run(drivelink::pacing::clearErrorsCommand(link, kAttempts)));
}

} // namespace drivetasks
