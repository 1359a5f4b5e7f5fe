// Files from outside are read with a bound: a FIFO, a device, a folder or a
// file of a quarter gigabyte is refused at once, with the reason.
#include "files/BoundedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct BoundedReadCase {
    const char* name;
    // Makes the thing to read in dir and gives its path.
    QString (*make)(const QDir& dir);
    const char* error;  // empty: read whole
};

QString smallFile(const QDir& dir)
{
    QFile file(dir.filePath("small.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"format\": 1}");
    return file.fileName();
}

QString fifoWithNoWriter(const QDir& dir)
{
    const QString path = dir.filePath("fifo.json");
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

QString linkToDevZero(const QDir& dir)
{
    const QString path = dir.filePath("zero.json");
    EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    return path;
}

QString folder(const QDir& dir)
{
    EXPECT_TRUE(dir.mkdir("folder.json"));
    return dir.filePath("folder.json");
}

// 252 MB that take no room: only the size is looked at.
QString quarterGigabyte(const QDir& dir)
{
    QFile file(dir.filePath("huge.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(252LL * 1024 * 1024));
    return file.fileName();
}

QString missing(const QDir& dir) { return dir.filePath("absent.json"); }

class BoundedRead : public ::testing::TestWithParam<BoundedReadCase> {};

} // namespace

TEST_P(BoundedRead, readsOnlyARegularFileWithinTheBound)
{
    const BoundedReadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = c.make(QDir(dir.path()));
    // A FIFO that blocked, or /dev/zero read to the end, would never return.
    const files::ReadOutcome read = files::readBounded(path);
    EXPECT_EQ(read.error.toStdString(), c.error);
    if (!*c.error)
        EXPECT_EQ(read.bytes, QByteArray("{\"format\": 1}"));
    else
        EXPECT_TRUE(read.bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundedRead,
    ::testing::Values(BoundedReadCase{"smallFile", smallFile, ""},
                      BoundedReadCase{"fifoWithNoWriter", fifoWithNoWriter, "is not a regular file"},
                      BoundedReadCase{"linkToDevZero", linkToDevZero, "is not a regular file"},
                      BoundedReadCase{"folder", folder, "is not a regular file"},
                      BoundedReadCase{"quarterGigabyte", quarterGigabyte,
                                      "is 264241152 bytes, more than the 4194304 bytes such a file can have"},
                      BoundedReadCase{"missing", missing, "cannot be read: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });
