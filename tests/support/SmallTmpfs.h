#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A tmpfs of a few kilobytes mounted on a folder of this test, so a write can
// meet a full disk (ENOSPC) or a read-only one (EROFS) for real. Mounting
// needs root, as CI has; elsewhere mounted() is false and whyNot() says why,
// for GTEST_SKIP. Unmounted when it goes.
class SmallTmpfs {
public:
    // options as mount -o takes them: "size=16k", "size=16k,ro".
    explicit SmallTmpfs(const QString& options = QStringLiteral("size=16k"))
    {
        if (!dir_.isValid()) {
            whyNot_ = QStringLiteral("no temporary folder to mount on");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options, QStringLiteral("tmpfs"),
                     dir_.path()});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            whyNot_ = QStringLiteral("cannot mount a small tmpfs here (%1): %2")
                          .arg(mount.errorString(), QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {dir_.path()});
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    QString whyNot() const { return whyNot_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes every byte left with one file, so the next write meets ENOSPC.
    // True when the disk is full.
    bool fill() const
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        for (qint64 written = 1; written > 0;)  // the last few bytes of a page
            written = filler.write("x", 1);
        return true;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString whyNot_;
};

} // namespace testing_support
