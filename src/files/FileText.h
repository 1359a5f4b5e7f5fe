#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// Text that comes from a file the user hands the program (a configuration,
// a runs file): how long it may be, how a message shows it, and the one
// fault JSON readers let through (a key given twice).
namespace files {

// The most characters a text field of the program's files holds: a port's
// device path, a date, a register's name are all far shorter. Longer text is
// refused before it is used or shown, so that a hand-made file cannot turn a
// message, a report page or a log line into megabytes.
constexpr qsizetype kMostFileTextLength = 256;

// The first text (a key or a string value) in value longer than
// kMostFileTextLength, named by its place: "\"runs\", item 2, \"tested\" holds
// 10485760 characters; a text field holds at most 256". Empty when none.
QString overlongText(const QJsonValue& value);

// Text as a message or a log line shows it: control characters escaped
// ("\n", "\t", "\u001b"), so a name with a newline or an escape sequence
// stays on its one line and cannot drive a terminal.
QString printable(const QString& text);

// QJsonDocument keeps the last of two equal keys without a word, so a file
// with {"value": 9000, "value": 3072} would read as 3072. This walks the text
// (already known to be valid JSON) and names the first key an object repeats
// and its line; empty when there is none.
QString duplicateKey(const QByteArray& bytes);

} // namespace files
