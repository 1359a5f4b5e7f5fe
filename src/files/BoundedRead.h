#pragma once

#include <QByteArray>
#include <QString>

// Reading a file the program did not write: a configuration file, a runs
// file, a backup. The name may lead anywhere (a FIFO, /dev/zero, a file of a
// quarter gigabyte), so only a regular file is read, opening never blocks,
// and no more than a bound is taken.
namespace files {

// More than any file the program writes (a configuration file is a few
// kilobytes, a runs file of a thousand runs some two megabytes).
constexpr qint64 kMostReadBytes = 4 * 1024 * 1024;

struct ReadOutcome {
    QByteArray bytes;
    QString error;  // empty when read; else why not: "is not a regular file", "is 264241152 bytes, ..."
    explicit operator bool() const { return error.isEmpty(); }
};

// The whole of a regular file of at most maxBytes. Opened without blocking,
// so a FIFO is refused at once instead of waiting for a writer.
ReadOutcome readBounded(const QString& path, qint64 maxBytes = kMostReadBytes);

} // namespace files
