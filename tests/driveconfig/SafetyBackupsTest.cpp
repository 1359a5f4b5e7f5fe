// The backups folder keeps the newest backups by the time inside them: a
// clock that was set back neither prunes the backup just made nor overwrites
// an older one.
#include "driveconfig/SafetyBackups.h"

#include "drive/Registers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

driveconfig::Configuration someConfiguration()
{
    driveconfig::Configuration configuration;
    configuration.values = {{drivelink::reg::PeakCurrent, 3072}};
    return configuration;
}

const QDateTime kNow(QDate(2026, 12, 17), QTime(8, 0), QTimeZone::utc());

} // namespace

// Twenty backups made while the clock ran a year ahead: their names sort
// after any made now. The one made now is kept and named; the oldest of the
// twenty by its time goes.
TEST(SafetyBackups, theOneJustMadeIsKeptWhateverTheOthersNamesSay)
{
    QTemporaryDir dir;
    const QDateTime ahead = kNow.addYears(1);
    for (int k = 0; k < driveconfig::kKeptBackups; ++k)
        ASSERT_TRUE(driveconfig::saveBackup(someConfiguration(), QStringLiteral("reset"), ahead.addSecs(k), dir.path()));

    const auto made = driveconfig::saveBackup(someConfiguration(), QStringLiteral("reset"), kNow, dir.path());
    ASSERT_TRUE(made);
    EXPECT_TRUE(QFileInfo::exists(made.path));
    const QStringList kept = driveconfig::backupFiles(dir.path());
    ASSERT_EQ(kept.size(), driveconfig::kKeptBackups);
    EXPECT_EQ(kept.first(), made.path) << "oldest by the time inside";
    EXPECT_FALSE(kept.contains(QDir(dir.path()).filePath(driveconfig::backupFileName(ahead, QStringLiteral("reset")))))
        << "the oldest of the twenty went";
}

// The same millisecond twice (a clock set back): two files, both kept.
TEST(SafetyBackups, aNameTheClockGivesAgainIsMadeUnique)
{
    QTemporaryDir dir;
    const auto first = driveconfig::saveBackup(someConfiguration(), QStringLiteral("reset"), kNow, dir.path());
    const auto second = driveconfig::saveBackup(someConfiguration(), QStringLiteral("reset"), kNow, dir.path());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.path, second.path);
    EXPECT_TRUE(second.path.endsWith("2026-12-17_08-00-00-000Z_before-reset-2.json")) << second.path.toStdString();
    EXPECT_EQ(driveconfig::backupFiles(dir.path()).size(), 2);
}
