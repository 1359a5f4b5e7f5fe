#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CliRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// kr7040-sim on a pseudo-terminal with its frame log, and axivane-cli run
// against it as a separate process, as a user would.
class CliLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.start({"--register", "31=3072", "--register", "81=500", "--register", "255=5",
                               "--log", logPath()}))
            << sim.errorText().toStdString();
    }

    QString logPath() const { return dir.filePath("sim.log"); }
    QString file(const QString& name) const { return dir.filePath(name); }

    CliRun cli(QStringList arguments)
    {
        QProcess process;
        process.start(QStringLiteral(AXIVANE_CLI_PATH), QStringList{"--port", sim.devicePath(), "--json"} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The write requests (function 6) the simulator has logged so far.
    int loggedWrites() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count("\t01 06 "));
    }

    QTemporaryDir dir;
    e2e::SimProcess sim;
};

QMap<int, int> valuesOf(const QJsonArray& rows)
{
    QMap<int, int> values;
    for (const QJsonValue& row : rows)
        values[row.toObject().value("register").toInt()] = row.toObject().value("value").toInt();
    return values;
}

TEST_F(CliLineTest, BackupChangeDiffRestoreRoundTrip)
{
    const CliRun backup = cli({"backup", file("drive.json")});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    const QMap<int, int> saved = valuesOf(backup.json().value("registers").toArray());
    ASSERT_EQ(saved.size(), 20);
    EXPECT_EQ(saved.value(31), 3072);

    ASSERT_EQ(cli({"write", "PeakCurrent=2150", "Idle time=100", "255=1"}).code, 0);
    const CliRun diff = cli({"diff", file("drive.json")});
    ASSERT_EQ(diff.code, 0) << diff.err.toStdString();
    QList<int> changed;
    for (const QJsonValue& row : diff.json().value("differences").toArray())
        changed.append(row.toObject().value("register").toInt());
    EXPECT_EQ(changed, (QList<int>{31, 79, 255}));

    const CliRun restore = cli({"restore", file("drive.json"), "--store"});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(restore.json().value("written").toArray().size(), 3);
    EXPECT_TRUE(restore.json().value("stored").toBool());

    QStringList all;
    for (int number : saved.keys())
        all.append(QString::number(number));
    const CliRun readBack = cli(QStringList{"read"} + all);
    ASSERT_EQ(readBack.code, 0) << readBack.err.toStdString();
    EXPECT_EQ(valuesOf(readBack.json().value("registers").toArray()), saved);
}

TEST_F(CliLineTest, BadFilesAreRefusedWithoutAWrite)
{
    ASSERT_EQ(cli({"backup", file("good.json")}).code, 0);
    QFile goodFile(file("good.json"));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray good = goodFile.readAll();
    auto replaced = [&good](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    auto withoutIdleTime = [&good] {
        QJsonObject top = QJsonDocument::fromJson(good).object();
        QJsonArray rows = top.value("registers").toArray();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows.at(i).toObject().value("register").toInt() == 79)
                rows.removeAt(i);
        top.insert("registers", rows);
        return QJsonDocument(top).toJson();
    };

    const QList<std::pair<QString, QByteArray>> badFiles{
        {"truncated", good.left(good.size() / 2)},
        {"wrong-version", replaced("\"version\": 1", "\"version\": 7")},
        {"missing-register", withoutIdleTime()},
        {"unknown-key", replaced("\"Idle time\"", "\"Idle time\", \"x\": 1")},
        {"out-of-range", replaced("\"value\": 3072", "\"value\": 9000")},
        {"string-for-number", replaced("\"value\": 3072", "\"value\": \"3072\"")},
        {"unknown-name", replaced("\"PeakCurrent\"", "\"Peak current\"")},
        {"input-mode-bit-3", replaced("\"value\": 5\n", "\"value\": 13\n")},
        {"empty", QByteArray()},
    };
    const int writesBefore = loggedWrites();
    for (const auto& [name, content] : badFiles) {
        QFile bad(file(name + ".json"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(content);
        bad.close();
        const CliRun run = cli({"restore", bad.fileName()});
        EXPECT_EQ(run.code, 3) << name.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    const CliRun unreadable = cli({"restore", file("absent.json")});
    EXPECT_EQ(unreadable.code, 3);
    EXPECT_TRUE(unreadable.err.contains("cannot be read")) << unreadable.err.toStdString();
    EXPECT_EQ(loggedWrites(), writesBefore);
}

TEST_F(CliLineTest, ExitCodesAsDocumented)
{
    EXPECT_EQ(cli({"write", "PeakCurrent=9000"}).code, 2);
    EXPECT_EQ(cli({"flash"}).code, 2);
    const CliRun ports = cli({"ports"});
    EXPECT_EQ(ports.code, 0);
    EXPECT_EQ(ports.json().value("ports").toArray().size(), 12);
    sim.stop();
    const CliRun gone = cli({"read", "0"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err.count('\n'), 1) << gone.err.toStdString();
}

} // namespace
