/*
 * Tests saveAtomically and cannotWriteReason. The table-driven test runs each case in a fresh
 * temporary folder: it may seed an old file, lists the folder, saves through a writer callback,
 * then checks that either all the new bytes are at the target, or the old file and the folder
 * listing are unchanged and the reason names the cause. Other tests check that the byte overload
 * writes bytes exactly, that cannotWriteReason names the cause, and real failures on a read-only
 * folder, a full disk and a read-only disk, which are skipped where they cannot be set up.
 */
#include "files/AtomicFile.h"

#include "support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

const QByteArray kOldBytes = "the good old file\n";
// Its length and content differ from kOldBytes, so contents() tells at once which version sits at
// the path.
const QByteArray kNewBytes(3000, 'n');

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing file reads as "(absent)", which equals neither payload, so a vanished target fails
    // the comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

void writePlainly(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT here returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The files in a folder, so a save that failed can be seen to leave no
// half-written file beside the target.
QStringList filesIn(const QString& folder)
{
    // Hidden is included so a dot-named leftover would still show, and sorting by name lets two
    // listings compare equal.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct SaveCase {
    const char* name;
    const char* target;     // inside the test's folder
    bool oldFileThere;      // kOldBytes at the target beforehand
    bool writerSucceeds;    // the content writer reports success
    bool saved;
    const char* reasonHas;  // a part of the reason when not saved
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class AtomicFileSaveTest : public testing::TestWithParam<SaveCase> {};

TEST_P(AtomicFileSaveTest, savesWholeOrLeavesTheOldFile)
{
    const SaveCase& c = GetParam();
    QTemporaryDir dir;
    // This creates both "folder" and a directory named taken.json inside it, so folder/ targets
    // have a parent and the targetIsAFolder case hits a directory; "absent" is never made.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder/taken.json")));
    const QString path = dir.filePath(QString::fromLatin1(c.target));
    if (c.oldFileThere)
        writePlainly(path, kOldBytes);
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList before = filesIn(folder);

    const files::SaveOutcome outcome = files::saveAtomically(path, [&c](QIODevice& device) {
        // The writer returns false when writerSucceeds is off, even after all bytes reached the
        // device, so the failure comes late in the save.
        return device.write(kNewBytes) == kNewBytes.size() && c.writerSucceeds;
    });

    EXPECT_EQ(outcome.saved, c.saved);
    // The boolean conversion must agree with the saved field.
    EXPECT_EQ(bool(outcome), c.saved);
    EXPECT_EQ(outcome.path, path);
    if (c.saved) {
        EXPECT_EQ(contents(path), kNewBytes);
        EXPECT_TRUE(outcome.reason.isEmpty());
        EXPECT_TRUE(outcome.message().isEmpty());
        return;
    }
    EXPECT_TRUE(outcome.reason.contains(QString::fromLatin1(c.reasonHas))) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.message(), QStringLiteral("%1 was not written: %2").arg(QDir::toNativeSeparators(path), outcome.reason));
    // The reason must not repeat the file name that the message already gives.
    EXPECT_EQ(outcome.message().count(QFileInfo(path).fileName()), 1) << "the file is named once";
    // In the missing-folder case there is no folder to list.
    if (QFileInfo(folder).isDir()) {
        EXPECT_EQ(filesIn(folder), before) << "no temporary file left behind";
    }
    if (c.oldFileThere) {
        EXPECT_EQ(contents(path), kOldBytes);
    }
}

const SaveCase kSaveCases[]{
    {"newFile", "folder/new.json", false, true, true, ""},
    {"replacesTheOldFile", "folder/drive.json", true, true, true, ""},
    {"writerFailsOldFileStays", "folder/drive.json", true, false, false, "the content could not be produced"},
    {"writerFailsNoFileAppears", "folder/new.json", false, false, false, "the content could not be produced"},
    {"missingFolderIsNamed", "absent/drive.json", false, true, false, "the folder"},
    {"targetIsAFolder", "folder/taken.json", false, true, false, "a folder has that name"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileSaveTest, testing::ValuesIn(kSaveCases),
                         [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST(AtomicFileTest, bytesOverloadWritesThemExactly)
{
    QTemporaryDir dir;
    // The explicit length of 20 keeps the embedded NUL and "tail" (8 + 7 + 1 + 4 bytes), and the
    // CR LF pair catches any text-mode translation.
    const QByteArray bytes("line 1\r\nline 2\n\0tail", 20);
    const QString path = dir.filePath(QStringLiteral("exact.bin"));
    ASSERT_TRUE(files::saveAtomically(path, bytes));
    EXPECT_EQ(contents(path), bytes);
}

struct WhyCase {
    const char* name;
    std::function<QString(const QTemporaryDir&)> prepare;  // returns the target path
    const char* reasonHas;                                  // "" when it can be written
};

TEST(AtomicFileTest, cannotWriteReasonNamesTheCause)
{
    const WhyCase cases[]{
        {"new file in a folder", [](const QTemporaryDir& d) { return d.filePath("new.json"); }, ""},
        {"existing file",
         [](const QTemporaryDir& d) {
             writePlainly(d.filePath("old.json"), kOldBytes);
             return d.filePath("old.json");
         },
         ""},
        {"missing folder", [](const QTemporaryDir& d) { return d.filePath("absent/new.json"); }, "does not exist"},
        {"folder is a file",
         [](const QTemporaryDir& d) {
             writePlainly(d.filePath("plain"), kOldBytes);
             return d.filePath("plain/new.json");
         },
         "is not a folder"},
        {"target is a folder",
         [](const QTemporaryDir& d) {
             QDir(d.path()).mkdir("sub");
             return d.filePath("sub");
         },
         "a folder has that name"},
    };
    for (const WhyCase& c : cases) {
        // Each case gets its own folder, so files made by one prepare do not affect another.
        QTemporaryDir dir;
        const QString path = c.prepare(dir);
        const QString reason = files::cannotWriteReason(path);
        // An empty reasonHas means the path is expected to be writable.
        if (*c.reasonHas == '\0') {
            EXPECT_TRUE(reason.isEmpty()) << c.name << ": " << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reasonHas))) << c.name << ": " << reason.toStdString();
        }
    }
}

// Permissions do not hold back root, so these two run for other users only.
TEST(AtomicFileTest, aReadOnlyFolderIsNamedNotTheFile)
{
    // Root ignores the folder's missing write bit, so the save would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the read-only tmpfs test covers CI";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/drive.json");
    writePlainly(path, kOldBytes);
    // Only the folder loses write permission and the file stays writable, so the reason must name
    // the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const files::SaveOutcome outcome = files::saveAtomically(path, kNewBytes);
    // Write permission is restored right after the save, so the temporary folder and its file can
    // be deleted.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.reason, QStringLiteral("the folder %1 is not writable").arg(QDir::toNativeSeparators(folder)));
    EXPECT_EQ(contents(path), kOldBytes);
}

// A full disk for real: the write or the flush meets ENOSPC, the save is
// cancelled, and the old file keeps every byte.
TEST(AtomicFileTest, aFullDiskKeepsTheOldFile)
{
    testing_support::SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = disk.filePath(QStringLiteral("drive.json"));
    writePlainly(path, kOldBytes);
    // The disk is filled after the old file is in place, and the listing is taken afterwards, so
    // any leftover unfinished file would show as a difference.
    ASSERT_TRUE(disk.fill());
    const QStringList before = filesIn(disk.path());

    const files::SaveOutcome outcome = files::saveAtomically(path, kNewBytes);

    EXPECT_FALSE(outcome.saved);
    // The reason carries the system's error text for ENOSPC.
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("No space left on device"))) << outcome.reason.toStdString();
    EXPECT_EQ(contents(path), kOldBytes);
    EXPECT_EQ(filesIn(disk.path()), before) << "the unfinished file was removed";
}

TEST(AtomicFileTest, aReadOnlyDiskIsNamedAsTheCause)
{
    // The disk is mounted read-only, so even creating the temporary file fails.
    testing_support::SmallTmpfs disk(QStringLiteral("size=16k,ro"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = disk.filePath(QStringLiteral("drive.json"));
    const files::SaveOutcome outcome = files::saveAtomically(path, kNewBytes);
    EXPECT_FALSE(outcome.saved);
    // The cause is given as the disk's folder, and no file may appear at the target.
    EXPECT_TRUE(outcome.reason.contains(QDir::toNativeSeparators(disk.path()))) << outcome.reason.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
