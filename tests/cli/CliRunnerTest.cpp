#include "cli/CliRunner.h"

#include "driveconfig/ConfigFile.h"
#include "link/Registers.h"
#include "support/DriveFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace cli;
namespace reg = drivelink::reg;

// The subcommands on a link to the in-memory drive, in virtual time.
class CliRunnerTest : public testing::Test {
protected:
    struct Output {
        int code;
        QString out;
        QString err;
    };

    Output run(Subcommand subcommand, QStringList operands, bool json = false, bool store = false)
    {
        Arguments arguments;
        arguments.subcommand = subcommand;
        arguments.operands = std::move(operands);
        arguments.simulate = true;
        arguments.json = json;
        arguments.store = store;
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const int code = runDriveSubcommand(rig.link, arguments, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    testing_support::DriveRig rig;
    QTemporaryDir dir;
};

TEST_F(CliRunnerTest, BackupChangeRestoreBringsBackEveryRegister)
{
    rig.drive.setReg(reg::PeakCurrent, 3072);
    rig.drive.setReg(reg::FilterTime, 500);
    rig.drive.setReg(reg::PulseInputModeChoice, 5);
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    QMap<quint16, quint16> saved;
    for (quint16 number : driveconfig::configurationRegisters())
        saved[number] = rig.drive.reg(number);

    rig.drive.setReg(reg::PeakCurrent, 2150);
    rig.drive.setReg(reg::IdleTime, 100);
    const Output diff = run(Subcommand::Diff, {file("drive.json")}, true);
    ASSERT_EQ(diff.code, kSuccess) << diff.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(diff.out.toUtf8()).object().value("differences").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toObject().value("name").toString(), "PeakCurrent");
    EXPECT_EQ(rows.at(1).toObject().value("name").toString(), "Idle time");

    rig.drive.clearLogs();
    const Output restore = run(Subcommand::Restore, {file("drive.json")}, false, true);
    ASSERT_EQ(restore.code, kSuccess) << restore.err.toStdString();
    EXPECT_EQ(rig.drive.writtenRegisters(),
              (QList<quint16>{reg::PeakCurrent, reg::IdleTime, reg::StoreCommand}));  // only the changed ones, then Store
    for (quint16 number : driveconfig::configurationRegisters())
        EXPECT_EQ(rig.drive.reg(number), saved[number]) << number;
    rig.drive.powerCycle();
    EXPECT_EQ(rig.drive.reg(reg::PeakCurrent), 3072);  // the store kept them
}

TEST_F(CliRunnerTest, ABadFileWritesNothing)
{
    QFile bad(file("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{\"format\": \"axivane-drive-configuration\", \"version\": 1, \"registers\": [");
    bad.close();
    for (const QString& path : {file("bad.json"), file("absent.json")}) {
        rig.drive.clearLogs();
        const Output output = run(Subcommand::Restore, {path});
        EXPECT_EQ(output.code, kBadFile);
        EXPECT_TRUE(output.err.startsWith("axivane-cli: " + path)) << output.err.toStdString();
        EXPECT_TRUE(rig.drive.writes().isEmpty());
    }
}

TEST_F(CliRunnerTest, InputModeBitsTheDriveDoesNotHoldAreRefusedAfterReading)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    QFile saved(file("drive.json"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QByteArray bytes = saved.readAll();
    saved.close();
    const quint16 mode = rig.drive.reg(reg::PulseInputModeChoice);
    bytes.replace(QStringLiteral("\"register\": 255,\n            \"value\": %1").arg(mode).toUtf8(),
                  QStringLiteral("\"register\": 255,\n            \"value\": %1").arg(mode | 0x100).toUtf8());
    QFile changed(file("changed.json"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write(bytes);
    changed.close();
    rig.drive.clearLogs();
    const Output output = run(Subcommand::Restore, {file("changed.json")});
    EXPECT_EQ(output.code, kBadFile) << output.out.toStdString();
    EXPECT_TRUE(output.err.contains("sets bits beyond 0 to 2")) << output.err.toStdString();
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

TEST_F(CliRunnerTest, ADriveThatStopsAnsweringHalfwayIsReportedAsItHappened)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    rig.drive.setReg(reg::CurrentLoopProportionalGain, 5);
    rig.drive.setReg(reg::PeakCurrent, 4000);
    rig.drive.setReg(reg::IdleTime, 100);
    rig.drive.clearLogs();
    // Silent once the first read-back has been answered (the in-memory drive
    // answers a frame as its last byte arrives): Proportional Gain is written
    // and read back, PeakCurrent's write goes unanswered, Idle time is never sent.
    QObject::connect(&rig.link, &drivelink::Link::requestSent, [this](const QByteArray& frame) {
        if (frame.at(1) == reg::kReadHolding && !rig.drive.writes().isEmpty())
            rig.drive.faults().silent = true;
    });
    const Output output = run(Subcommand::Restore, {file("drive.json")}, true);
    EXPECT_EQ(output.code, kDriveFailed);
    const QJsonObject report = QJsonDocument::fromJson(output.out.toUtf8()).object();
    EXPECT_EQ(report.value("written").toArray(), QJsonArray{"Current Loop Proportional Gain"});
    EXPECT_EQ(report.value("notWritten").toArray(), (QJsonArray{"PeakCurrent", "Idle time"}));
    EXPECT_FALSE(report.value("stored").toBool());
    EXPECT_EQ(output.err, "axivane-cli: PeakCurrent did not answer; the restore stopped there\n");
}

TEST_F(CliRunnerTest, WriteRefusesOutOfRangeBeforeTheWire)
{
    const Output output = run(Subcommand::Write, {"Idle Current=50", "PeakCurrent=9000"});
    EXPECT_EQ(output.code, kBadUsage);
    EXPECT_EQ(output.err, "axivane-cli: PeakCurrent: 9000 is outside 102 to 8397\n");
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

TEST_F(CliRunnerTest, ResetWritesTheFactoryTableThenStores)
{
    rig.drive.setReg(reg::PeakCurrent, 4000);
    const Output output = run(Subcommand::Reset, {});
    ASSERT_EQ(output.code, kSuccess) << output.err.toStdString();
    QList<quint16> expected;
    for (const auto& row : reg::kFactoryResetOrder)
        expected.append(row.reg);
    expected.append(reg::StoreCommand);
    EXPECT_EQ(rig.drive.writtenRegisters(), expected);
    EXPECT_EQ(rig.drive.reg(reg::PeakCurrent), 2150);
}

TEST_F(CliRunnerTest, JsonOutputParsesForEverySubcommand)
{
    const QList<std::pair<Subcommand, QStringList>> runs{
        {Subcommand::Backup, {file("drive.json")}}, {Subcommand::Read, {"PeakCurrent", "0"}},
        {Subcommand::Write, {"Idle Current=60"}},   {Subcommand::Diff, {file("drive.json")}},
        {Subcommand::Restore, {file("drive.json")}}, {Subcommand::Store, {}}, {Subcommand::Reset, {}},
    };
    for (const auto& [subcommand, operands] : runs) {
        const Output output = run(subcommand, operands, true);
        EXPECT_EQ(output.code, kSuccess) << output.err.toStdString();
        QJsonParseError error;
        QJsonDocument::fromJson(output.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << output.out.toStdString();
    }
}

} // namespace
