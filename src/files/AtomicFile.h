#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace files {

// What became of a save. On failure the file at the path is as it was before
// (or still absent) and reason says why, in the system's words ("No space left
// on device"); message() names the file as well.
struct SaveOutcome {
    bool saved = false;
    QString path;
    QString reason;

    explicit operator bool() const { return saved; }
    QString message() const;
};

// Fills the device; returns false when anything it wrote failed.
using ContentWriter = std::function<bool(QIODevice&)>;

// Writes beside the target and renames over it only when every write and the
// final flush succeeded. QSaveFile::commit() alone is no proof: a write that
// fails inside Qt's buffer (ENOSPC on a full disk) is only seen by the flush,
// and commit() would still rename the short file into place.
SaveOutcome saveAtomically(const QString& path, const ContentWriter& writeContent);
SaveOutcome saveAtomically(const QString& path, const QByteArray& bytes);

// Whether a file can be created or replaced at path, without touching it:
// the folder exists and is writable, and an existing file is a writable file.
// Empty when it can; otherwise the reason, naming the folder when the folder
// is the cause ("the folder /mnt/ro is not writable") and not repeating the
// file's own name ("the file is read-only"), which the message gives first.
QString cannotWriteReason(const QString& path);

} // namespace files
