#include "files/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace files {

QString SaveOutcome::message() const
{
    if (saved)
        return {};
    return QStringLiteral("%1 was not written: %2").arg(QDir::toNativeSeparators(path), reason);
}

namespace {

// The system's reason when the file reported one; otherwise the writer gave
// up on its own (an image that would not encode).
SaveOutcome failed(QSaveFile& file, const QString& path)
{
    const QString reason = file.error() != QFileDevice::NoError && !file.errorString().isEmpty()
                               ? file.errorString()
                               : QStringLiteral("the content could not be produced");
    file.cancelWriting();
    return {false, path, reason};
}

} // namespace

SaveOutcome saveAtomically(const QString& path, const ContentWriter& writeContent)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString reason = cannotWriteReason(path);
        return {false, path, reason.isEmpty() ? file.errorString() : reason};
    }
    if (!writeContent(file) || file.error() != QFileDevice::NoError)
        return failed(file, path);
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return failed(file, path);
    // commit() syncs and renames; a failure there leaves the old file too.
    if (!file.commit())
        return {false, path, file.errorString()};
    return {true, path, {}};
}

SaveOutcome saveAtomically(const QString& path, const QByteArray& bytes)
{
    return saveAtomically(path, [&bytes](QIODevice& device) {
        return device.write(bytes) == bytes.size();
    });
}

QString cannotWriteReason(const QString& path)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    const QString folderName = QDir::toNativeSeparators(folder.absoluteFilePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folderName);
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folderName);
    // Reasons about the target itself do not name it again: a message
    // names it once, before the reason.
    if (target.exists() && target.isDir())
        return QStringLiteral("a folder has that name");
    // QSaveFile writes a new file beside the target and renames it, so the
    // folder must take new files even when the target itself is writable.
    if (!folder.isWritable())
        return QStringLiteral("the folder %1 is not writable").arg(folderName);
    if (target.exists() && !target.isWritable())
        return QStringLiteral("the file is read-only");
    return {};
}

} // namespace files
