/*
 * Checks text taken from a user's JSON file before it is used or shown. overlongText walks a
 * parsed value depth first and names the first string or key longer than kMostFileTextLength by
 * its path. printable escapes control and format characters for messages. duplicateKey scans the
 * raw bytes, not the parsed document, for a key repeated within one object. overlongIn shares one
 * path list across its recursion: it pushes a step before descending and pops it once that branch
 * holds nothing overlong.
 */
#include "FileText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

namespace files {

namespace {

// An empty place means the top-level value itself is the overlong text, as when the file is one
// bare string.
QString tooLong(const QStringList& place, qsizetype length)
{
    const QString where = place.isEmpty() ? QStringLiteral("the file") : place.join(QStringLiteral(", "));
    return QStringLiteral("%1 holds %2 characters; a text field holds at most %3")
        .arg(where)
        .arg(length)
        .arg(kMostFileTextLength);
}

QString overlongIn(const QJsonValue& value, QStringList& place)
{
    if (value.isString()) {
        const qsizetype length = value.toString().size();
        return length > kMostFileTextLength ? tooLong(place, length) : QString();
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // Items are counted from 1 for the reader, so the third element of an array shows as
            // "item 3".
            place.append(QStringLiteral("item %1").arg(i + 1));
            if (QString found = overlongIn(array.at(i), place); !found.isEmpty())
                return found;
            place.removeLast();
        }
        return {};
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A key is checked before its value, so an overlong key is reported as "…, a key". The
            // added step goes to a copy, and place itself is left unchanged.
            if (it.key().size() > kMostFileTextLength)
                return tooLong(place + QStringList{QStringLiteral("a key")}, it.key().size());
            // The key passes through printable, so a newline inside a key cannot break the message
            // across lines.
            place.append(QStringLiteral("\"%1\"").arg(printable(it.key())));
            if (QString found = overlongIn(it.value(), place); !found.isEmpty())
                return found;
            place.removeLast();
        }
    }
    // Numbers, booleans and null hold no text, so they never report anything.
    return {};
}

} // namespace

QString overlongText(const QJsonValue& value)
{
    QStringList place;
    return overlongIn(value, place);
}

QString printable(const QString& text)
{
    QString shown;
    // Only a lower bound on the size: each escaped character grows the result further.
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// Keeps a stack with one level for each open object or array. Each object level holds the decoded
// keys seen so far, and a level is dropped with its closing bracket, so equal keys in sibling or
// nested objects are not reported.
QString duplicateKey(const QByteArray& bytes)
{
    struct Level {
        bool isObject;
        QSet<QString> keys;
    };
    QList<Level> levels;
    char previous = 0;  // the last character outside strings that was not space
    // Counted from newlines outside strings; valid JSON has no raw newline inside a string.
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\n')
            ++line;
        if (c == '"') {
            const qsizetype start = i;
            // A backslash skips the byte after it, so an escaped quote does not end the string; i
            // stops on the closing quote.
            for (++i; i < bytes.size() && bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
            // In an object, a string right after '{' or ',' is a key; after ':' it is a value. In
            // {"a":"b"}, "a" follows '{' and "b" follows ':'.
            const bool isKey = !levels.isEmpty() && levels.last().isObject && (previous == '{' || previous == ',');
            if (isKey) {
                // The key decoded as JSON decodes it, escapes and all.
                const QByteArray quoted = bytes.mid(start, i - start + 1);
                const QString key = QJsonDocument::fromJson("[" + quoted + "]").array().at(0).toString();
                if (levels.last().keys.contains(key))
                    return QStringLiteral("the key \"%1\" appears twice in one object (line %2)").arg(printable(key)).arg(line);
                levels.last().keys.insert(key);
            }
            // Marks the string as the last token, so a string that follows it is never taken for a
            // key.
            previous = '"';
            continue;
        }
        // The emptiness check keeps an unmatched closing bracket from popping an empty stack.
        if (c == '{' || c == '[')
            levels.append(Level{c == '{', {}});
        else if ((c == '}' || c == ']') && !levels.isEmpty())
            levels.removeLast();
        // Whitespace between tokens leaves previous as it was, so `{ "a"` still counts "a" as a
        // key.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            previous = c;
    }
    return {};
}

} // namespace files
