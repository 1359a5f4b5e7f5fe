/*
 * Runs each subcommand of the command-line tool against the in-memory drive of DriveRig, in
 * virtual time, and checks exit codes, stdout, stderr and the frames and writes the drive logged.
 * The fixture's run builds Arguments directly with simulate set, while runParsed goes through
 * parseArguments first so that parser-only options are covered. Both call runDriveSubcommand on
 * the rig's link and capture the two streams into strings. Faults are injected through the drive's
 * faults() or by a slot on the link's requestSent signal, and files go to a temporary directory.
 * CliTuneTest starts the gain search from Kp 1500 and Ki 300.
 */
#include "cli/CliRunner.h"

#include "driveconfig/ConfigFile.h"
#include "drive/Registers.h"
#include "support/DriveFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

namespace {

using namespace cli;
namespace reg = drivelink::reg;

// The subcommands on a link to the in-memory drive, in virtual time.
class CliRunnerTest : public testing::Test {
protected:
    // What one run leaves: the exit code and all text written to stdout and stderr.
    struct Output {
        int code;
        QString out;
        QString err;
    };

    // Always simulated; json and store stand in for the --json and --store options.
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
        // runDriveSubcommand writes through the two streams. They are flushed before the strings
        // are read; otherwise buffered text would be missing.
        const int code = runDriveSubcommand(rig.link, arguments, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    // A command line as a user types it (after --simulate), on the in-memory drive.
    Output runParsed(const QStringList& arguments)
    {
        // --simulate goes first, which works because the parser takes options before the
        // subcommand.
        const ParsedArguments parsed = parseArguments(QStringList{"--simulate"} + arguments);
        EXPECT_TRUE(parsed.arguments) << parsed.error.toStdString();
        // A refused line returns kBadUsage with the parser's error, after the EXPECT above has
        // already failed the test.
        if (!parsed.arguments)
            return {kBadUsage, {}, parsed.error};
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const int code = runDriveSubcommand(rig.link, *parsed.arguments, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    // Yields an empty object when stdout is not one JSON object, so a later value() reads as
    // missing.
    static QJsonObject json(const Output& output) { return QJsonDocument::fromJson(output.out.toUtf8()).object(); }

    QString file(const QString& name) const { return dir.filePath(name); }

    // A fresh in-memory drive, port and link for each test; the drive logs every frame and write
    // it receives.
    testing_support::DriveRig rig;
    QTemporaryDir dir;
};

TEST_F(CliRunnerTest, BackupChangeRestoreBringsBackEveryRegister)
{
    rig.drive.setReg(reg::PeakCurrent, 3072);
    rig.drive.setReg(reg::FilterTime, 500);
    rig.drive.setReg(reg::PulseInputModeChoice, 5);
    // The backup must succeed before anything is changed, since every later step compares against
    // this file.
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    // Taken right after the backup: the value every configuration register must return to.
    QMap<quint16, quint16> saved;
    for (quint16 number : driveconfig::configurationRegisters())
        saved[number] = rig.drive.reg(number);

    // PeakCurrent now differs from the 3072 saved, and IdleTime is changed too, so the diff must
    // find exactly two rows.
    rig.drive.setReg(reg::PeakCurrent, 2150);
    rig.drive.setReg(reg::IdleTime, 100);
    const Output diff = run(Subcommand::Diff, {file("drive.json")}, true);
    ASSERT_EQ(diff.code, kDiffers) << diff.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(diff.out.toUtf8()).object().value("differences").toArray();
    // The rows come as PeakCurrent (31), then Idle time (79).
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toObject().value("name").toString(), "PeakCurrent");
    EXPECT_EQ(rows.at(1).toObject().value("name").toString(), "Idle time");

    // Cleared so that writtenRegisters holds the restore's writes alone.
    rig.drive.clearLogs();
    const Output restore = run(Subcommand::Restore, {file("drive.json")}, false, true);
    ASSERT_EQ(restore.code, kSuccess) << restore.err.toStdString();
    EXPECT_EQ(rig.drive.writtenRegisters(),
              (QList<quint16>{reg::PeakCurrent, reg::IdleTime, reg::StoreCommand}));  // only the changed ones, then Store
    for (quint16 number : driveconfig::configurationRegisters())
        EXPECT_EQ(rig.drive.reg(number), saved[number]) << number;
    // Values that were only written would be lost here; the check after the power cycle proves
    // Store reached the drive.
    rig.drive.powerCycle();
    EXPECT_EQ(rig.drive.reg(reg::PeakCurrent), 3072);  // the store kept them
}

TEST_F(CliRunnerTest, ABadFileWritesNothing)
{
    QFile bad(file("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A valid start of the format, cut off inside the registers array: a parse failure, not a
    // missing file.
    bad.write("{\"format\": \"axivane-drive-configuration\", \"version\": 1, \"registers\": [");
    bad.close();
    // The truncated file and a file that does not exist must fail the same way: kBadFile, one line
    // naming the path, and no writes.
    for (const QString& path : {file("bad.json"), file("absent.json")}) {
        rig.drive.clearLogs();
        const Output output = run(Subcommand::Restore, {path});
        EXPECT_EQ(output.code, kBadFile);
        EXPECT_TRUE(output.err.startsWith("axivane-cli: " + path + ": ")) << output.err.toStdString();
        // Counting the bare file name catches a message that names the path both in its prefix and
        // again in its reason.
        EXPECT_EQ(output.err.count(QFileInfo(path).fileName()), 1) << "the file is named once";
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
    // Sets bit 8 (0x100) in the mode value by rewriting the JSON text. The match depends on the
    // backup's exact indentation: if that changed, the replace would find nothing, the restore
    // would succeed and the test would fail at the exit code.
    bytes.replace(QStringLiteral("\"register\": 255,\n            \"value\": %1").arg(mode).toUtf8(),
                  QStringLiteral("\"register\": 255,\n            \"value\": %1").arg(mode | 0x100).toUtf8());
    QFile changed(file("changed.json"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write(bytes);
    changed.close();
    rig.drive.clearLogs();
    const Output output = run(Subcommand::Restore, {file("changed.json")});
    EXPECT_EQ(output.code, kBadFile) << output.out.toStdString();
    // The file is checked as a whole before the first write, so no write reaches the drive.
    EXPECT_TRUE(output.err.contains("sets bits beyond 0 to 2")) << output.err.toStdString();
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

TEST_F(CliRunnerTest, ADriveThatStopsAnsweringHalfwayIsReportedAsItHappened)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    // Three registers now differ from the file; the restore writes them as Proportional Gain,
    // PeakCurrent, Idle time.
    rig.drive.setReg(reg::CurrentLoopProportionalGain, 5);
    rig.drive.setReg(reg::PeakCurrent, 4000);
    rig.drive.setReg(reg::IdleTime, 100);
    rig.drive.clearLogs();
    // Silent once the first read-back has been answered (the in-memory drive
    // answers a frame as its last byte arrives): Proportional Gain is written
    // and read back, PeakCurrent's write goes unanswered, Idle time is never sent.
    QObject::connect(&rig.link, &drivelink::Link::requestSent, [this](const QByteArray& frame) {
        // Byte 1 of the request is compared with the read function code; a read sent after some
        // write is the first read-back.
        if (frame.at(1) == reg::kReadHolding && !rig.drive.writes().isEmpty())
            rig.drive.faults().silent = true;
    });
    const Output output = run(Subcommand::Restore, {file("drive.json")}, true);
    // The report splits the registers into written and not written, and stored is false because
    // Store never went out.
    EXPECT_EQ(output.code, kDriveFailed);
    const QJsonObject report = QJsonDocument::fromJson(output.out.toUtf8()).object();
    EXPECT_EQ(report.value("written").toArray(), QJsonArray{"Current Loop Proportional Gain"});
    EXPECT_EQ(report.value("notWritten").toArray(), (QJsonArray{"PeakCurrent", "Idle time"}));
    EXPECT_FALSE(report.value("stored").toBool());
    // One line names the register, the verdict and the attempt count, plus where the restore
    // stopped.
    EXPECT_EQ(output.err, "axivane-cli: PeakCurrent (31): no answer, 4 attempts; the restore stopped there\n");
}

// A write the drive echoed but whose read-back went unanswered: the drive
// confirmed the value by its echo, and the report says so and no more.
TEST_F(CliRunnerTest, AnEchoedWriteWhoseReadBackIsLostIsNamedWithItsValue)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    rig.drive.setReg(reg::PeakCurrent, 4000);
    rig.drive.setReg(reg::IdleTime, 100);
    rig.drive.clearLogs();
    // The in-memory drive answers a frame as its last byte arrives: silent
    // from the first write's echo on.
    QObject::connect(&rig.link, &drivelink::Link::requestSent, [this](const QByteArray& frame) {
        // Byte 1 equals the single-write function code: the first write request silences the drive
        // for everything after its echo.
        if (frame.at(1) == reg::kWriteSingle)
            rig.drive.faults().silent = true;
    });
    const Output output = run(Subcommand::Restore, {file("drive.json")});
    EXPECT_EQ(output.code, kDriveFailed);
    // After the line naming the backup made before the writes:
    EXPECT_EQ(output.out.section(QLatin1Char('\n'), 1).toStdString(),
              "Written: none\n"
              "Not written: PeakCurrent (31): 2150 sent and echoed, not read back; Idle time (79) (not sent)\n");
}

// Without --store the restore ends by saying what the drive forgets at power-off.
TEST_F(CliRunnerTest, ARestoreWithoutStoreSaysTheDriveForgetsTheValues)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    const QString note =
        "Not stored: the drive keeps these values until it is switched off. Run `axivane-cli store` to keep them.\n";
    // Both ways on the same rig; IdleTime is changed each round so that every restore has a write
    // to make.
    for (const bool store : {false, true}) {
        rig.drive.setReg(reg::IdleTime, 100);
        const Output output = run(Subcommand::Restore, {file("drive.json")}, false, store);
        ASSERT_EQ(output.code, kSuccess) << output.err.toStdString();
        // The note ends the output exactly when --store was not given.
        EXPECT_EQ(output.out.endsWith(note), !store) << output.out.toStdString();
        EXPECT_EQ(output.out.contains("Stored in the drive."), store) << output.out.toStdString();
    }
}

// A signal during reset: the factory value under way is finished, no other
// is sent, and nothing is stored; the exit code is 128 + the signal.
TEST_F(CliRunnerTest, ASignalStopsAResetBetweenFactoryValues)
{
    QStringList said;
    // The callback receives the lines StopRequest says about a repeated signal; said collects
    // them.
    termination::StopRequest stop([&said](const QString& line) { said.append(line); });
    // Fires on every request; the check on requested() makes it act only once.
    QObject::connect(&rig.link, &drivelink::Link::requestSent, [this, &stop](const QByteArray&) {
        // The fifth write has just gone out (and been answered, as the
        // in-memory drive does at its last byte): Ctrl+C, then a second one.
        if (rig.drive.writes().size() == 5 && !stop.requested())
            for (int i = 0; i < 2; ++i)
                stop.receive(SIGINT);
    });
    // Built by hand rather than through run, so that RunOptions can carry the stop request.
    Arguments arguments;
    arguments.subcommand = Subcommand::Reset;
    arguments.simulate = true;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    RunOptions options;
    options.stop = &stop;
    const int code = runDriveSubcommand(rig.link, arguments, outStream, errStream, options);
    outStream.flush();
    errStream.flush();
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(code, 130);
    EXPECT_EQ(rig.drive.writes().size(), 5) << "the write under way was finished, no other sent";
    EXPECT_FALSE(rig.drive.writtenRegisters().contains(reg::StoreCommand));
    // Even a stopped reset has first named the backup of what the drive held.
    EXPECT_TRUE(out.startsWith("The configuration the drive held before is saved in ")) << "its backup named first";
    EXPECT_TRUE(out.contains("\nWritten: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nNot sent: ")) << out.toStdString();
    // "5 of 21" counts the factory values written before the stop against the length of the
    // factory table.
    EXPECT_EQ(err.toStdString(), "axivane-cli: stopped by SIGINT; the reset stopped after 5 of 21 factory values and nothing was "
                   "stored; the drive goes back to its stored settings when it is switched off\n");
    // The second SIGINT does not stop the write under way; it only produces this line.
    EXPECT_EQ(said, QStringList{"SIGINT ignored: stopping already; the factory value under way is written first"});
}

TEST_F(CliRunnerTest, WriteRefusesOutOfRangeBeforeTheWire)
{
    // The first assignment is valid and the second is not. An empty frame log shows that every
    // assignment is checked before the first is sent.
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
    // kFactoryResetOrder gives both the factory values and the order they go out in; Store follows
    // the last of them.
    for (const auto& row : reg::kFactoryResetOrder)
        expected.append(row.reg);
    expected.append(reg::StoreCommand);
    EXPECT_EQ(rig.drive.writtenRegisters(), expected);
    // 2150 is PeakCurrent's factory value; 4000 was set beforehand so the reset is seen to change
    // it.
    EXPECT_EQ(rig.drive.reg(reg::PeakCurrent), 2150);
}

// A factory value the drive does not confirm is named; then nothing is
// stored, unless --store-anyway asks for it, and the line says which.
TEST_F(CliRunnerTest, AResetWithAnUnconfirmedValueNamesItAndStoresOnlyWhenAsked)
{
    // PeakCurrent's write is taken but never echoed, nor its three retries.
    const auto peakCurrentUnechoed = [this] {
        // A lambda so that the same faults can be set again after clearLogs for the second run.
        rig.drive.faults().silentAfterWriteTo = reg::PeakCurrent;
        rig.drive.faults().silentAfterWrites = 1;
        rig.drive.faults().silentRequests = 3;
    };
    peakCurrentUnechoed();
    // Through the parser, since --yes and --store-anyway exist only as parser options.
    const Output kept = runParsed({"reset", "--yes"});
    EXPECT_EQ(kept.code, kDriveFailed);
    EXPECT_FALSE(rig.drive.writtenRegisters().contains(reg::StoreCommand));
    EXPECT_EQ(kept.err.toStdString(), "axivane-cli: not every factory value was confirmed: PeakCurrent (31) sent, not confirmed; "
                        "the settings were not stored (--store-anyway stores them)\n");

    rig.drive.clearLogs();
    peakCurrentUnechoed();
    const Output stored = runParsed({"reset", "--yes", "--store-anyway"});
    // Still kDriveFailed: storing anyway does not turn the unconfirmed value into success.
    EXPECT_EQ(stored.code, kDriveFailed);
    ASSERT_FALSE(rig.drive.writtenRegisters().isEmpty());
    EXPECT_EQ(rig.drive.writtenRegisters().last(), reg::StoreCommand);
    EXPECT_EQ(stored.err.toStdString(), "axivane-cli: not every factory value was confirmed: PeakCurrent (31) sent, not confirmed; "
                          "the settings were stored all the same (--store-anyway)\n");
}

// A file that never ends or never opens is refused at once, before a byte
// goes to the drive: a FIFO to restore from, a runs file that leads to /dev/zero.
TEST_F(CliRunnerTest, AFifoOrADeviceAsAFileIsRefusedBeforeTheWire)
{
    // A FIFO with no writer would block an open for reading, so it has to be refused by its file
    // type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo.json")).constData(), 0600), 0);
    const Output restore = run(Subcommand::Restore, {file("fifo.json")});
    EXPECT_EQ(restore.code, kBadFile);
    EXPECT_EQ(restore.err.toStdString(), "axivane-cli: " + file("fifo.json").toStdString() + ": is not a regular file\n");

    // A symbolic link named runs.json that points to /dev/zero: it exists and opens, but its
    // content never ends.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file("runs.json")));
    rig.drive.clearLogs();
    const Output stepTest = runParsed({"step-test", "--kp", "2000", "--ki", "100", "--current", "0.5", "--save-run",
                                       file("runs.json")});
    EXPECT_EQ(stepTest.code, kBadFile);
    EXPECT_EQ(stepTest.err.toStdString(), "axivane-cli: " + file("runs.json").toStdString()
                                              + ": the file is not a regular file; nothing was sent\n");
    // The step test sent nothing; its file check comes before its first write.
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

TEST_F(CliRunnerTest, JsonOutputParsesForEverySubcommand)
{
    // One run per subcommand, in this order on the same rig; the backup comes first so diff and
    // restore have a file to use.
    const QList<std::pair<Subcommand, QStringList>> runs{
        {Subcommand::Backup, {file("drive.json")}}, {Subcommand::Read, {"PeakCurrent", "0"}},
        {Subcommand::Write, {"Idle Current=60"}},   {Subcommand::Diff, {file("drive.json")}},
        {Subcommand::Restore, {file("drive.json")}}, {Subcommand::Store, {}}, {Subcommand::Reset, {}},
        {Subcommand::Errors, {}}, {Subcommand::ClearErrors, {}},
    };
    for (const auto& [subcommand, operands] : runs) {
        const Output output = run(subcommand, operands, true);
        // Diff finds differences because Write changed Idle Current after the backup.
        EXPECT_EQ(output.code, subcommand == Subcommand::Diff ? kDiffers : kSuccess) << output.err.toStdString();
        QJsonParseError error;
        // Only that the output is well-formed JSON is checked, not its content.
        QJsonDocument::fromJson(output.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << output.out.toStdString();
    }
}

// Scripts tell agreement from difference by the exit code alone; a dry run
// lists the writes it would make and says it made none.
TEST_F(CliRunnerTest, DiffExitsFourOnADifferenceAndADryRunWritesNothing)
{
    ASSERT_EQ(run(Subcommand::Backup, {file("drive.json")}).code, kSuccess);
    const Output same = run(Subcommand::Diff, {file("drive.json")});
    EXPECT_EQ(same.code, kSuccess);
    // The exact line for agreement, with exit code 0.
    EXPECT_EQ(same.out, "The drive holds the file's values.\n");

    rig.drive.setReg(reg::PeakCurrent, 3000);
    const Output differs = run(Subcommand::Diff, {file("drive.json")});
    EXPECT_EQ(differs.code, kDiffers);
    EXPECT_TRUE(differs.err.isEmpty()) << differs.err.toStdString();
    // A difference goes to stdout with nothing on stderr; the register number is right-aligned in
    // three columns.
    EXPECT_TRUE(differs.out.startsWith(" 31 PeakCurrent: drive 3000, file ")) << differs.out.toStdString();

    rig.drive.clearLogs();
    // Through the parser, since --dry-run is accepted only with restore.
    const Output dryRun = runParsed({"restore", file("drive.json"), "--dry-run"});
    EXPECT_EQ(dryRun.code, kSuccess);
    EXPECT_TRUE(dryRun.out.startsWith("would write  31 PeakCurrent: ")) << dryRun.out.toStdString();
    EXPECT_TRUE(dryRun.out.endsWith("(the drive holds 3000)\nDry run: nothing was written.\n")) << dryRun.out.toStdString();
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

// A place the file cannot go is said before the drive is read: no 20 reads
// first. A name with control characters is shown escaped, on one line.
TEST_F(CliRunnerTest, BackupChecksItsTargetBeforeReading)
{
    // The folder "absent" does not exist, so the backup is refused before its reads.
    const Output output = run(Subcommand::Backup, {file("absent/drive.json")});
    EXPECT_EQ(output.code, kBadFile);
    EXPECT_EQ(output.err, QStringLiteral("axivane-cli: %1 was not written: the folder %2 does not exist\n")
                              .arg(file("absent/drive.json"), file("absent")));
    EXPECT_TRUE(rig.drive.frames().isEmpty());

    // A newline and an escape sequence in the path come back as \x0a and \x1b, which keeps the
    // error to one line.
    const Output odd = run(Subcommand::Backup, {file("a\nb\x1b[2J/drive.json")});
    EXPECT_EQ(odd.code, kBadFile);
    EXPECT_EQ(odd.err.count('\n'), 1) << odd.err.toStdString();
    EXPECT_TRUE(odd.err.contains("a\\x0ab\\x1b[2J")) << odd.err.toStdString();

    // Register names are escaped the same way in usage errors.
    const Output oddRegister = run(Subcommand::Read, {"Peak\x1b[2JCurrent"});
    EXPECT_EQ(oddRegister.code, kBadUsage);
    EXPECT_TRUE(oddRegister.err.contains("\"Peak\\x1b[2JCurrent\" is not a register")) << oddRegister.err.toStdString();
}

// One line per failed exchange, naming the register and the verdict, however
// many attempts and link boxes it took; a vanished device is named as such.
TEST_F(CliRunnerTest, OneLinePerFailedExchange)
{
    // Every reply fails its CRC until this is turned off below.
    rig.drive.faults().corruptCrc = true;
    const Output corrupt = run(Subcommand::Read, {"PeakCurrent"});
    EXPECT_EQ(corrupt.code, kDriveFailed);
    EXPECT_EQ(corrupt.err, "axivane-cli: PeakCurrent (31): the reply failed its CRC check, 4 attempts\n");
    // The report and the gain search say it the same way.
    const Output report = runParsed({"report", file("report.pdf")});
    EXPECT_EQ(report.code, kDriveFailed);
    EXPECT_EQ(report.err, "axivane-cli: Current Loop Proportional Gain (0): the reply failed its CRC check, 4 attempts; "
                          "no report written\n");
    EXPECT_FALSE(QFile::exists(file("report.pdf")));
    // Without --above-out-current, tune first reads PeakCurrent for the Out Current check and
    // stops before any write.
    const Output tune = runParsed({"tune", "--current", "0.5", "--max-tests", "2"});
    EXPECT_EQ(tune.code, kDriveFailed);
    EXPECT_EQ(tune.err, "axivane-cli: PeakCurrent (31): the reply failed its CRC check, 4 attempts; nothing was sent\n");
    // With --above-out-current, the first failure named is Proportional Gain, after 12 attempts,
    // and the search counts 0 step tests.
    const Output above = runParsed({"tune", "--current", "0.5", "--max-tests", "2", "--above-out-current"});
    EXPECT_EQ(above.err, "axivane-cli: Current Loop Proportional Gain (0): the reply failed its CRC check, 12 attempts; "
                         "the search stopped after 0 step tests\n");
    rig.drive.faults().corruptCrc = false;

    // Byte 3 of the request is compared with MircoStep's number as a char, so the port vanishes
    // when that register is asked for, midway through the backup.
    QObject::connect(&rig.link, &drivelink::Link::requestSent, [this](const QByteArray& frame) {
        if (frame.at(3) == char(reg::MircoStep))
            rig.port.vanish();
    });
    const Output lost = run(Subcommand::Backup, {file("drive.json")});
    EXPECT_EQ(lost.code, kDriveFailed);
    // The device name comes from the rig's port. No partial file is saved.
    EXPECT_EQ(lost.err, QStringLiteral("axivane-cli: the line to the drive was lost: %1 vanished; nothing saved\n")
                            .arg(rig.port.deviceName()));
    EXPECT_FALSE(QFile::exists(file("drive.json")));
}

// On a terminal: one line that rewrites itself, step n of N with the register
// and the time, and is wiped before the tool's own lines.
TEST_F(CliRunnerTest, ProgressRewritesOneLineAndIsWipedAtTheEnd)
{
    Arguments arguments;
    arguments.subcommand = Subcommand::Backup;
    arguments.operands = {file("drive.json")};
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    RunOptions options;
    // Progress is requested directly through RunOptions.
    options.progress = true;
    ASSERT_EQ(runDriveSubcommand(rig.link, arguments, outStream, errStream, options), kSuccess);
    errStream.flush();
    // Each rewrite starts with \r followed by the erase-line sequence \x1b[K, so splitting at \r
    // leaves one piece per step plus the final wipe.
    const QStringList steps = err.split('\r', Qt::SkipEmptyParts);
    const int registers = int(reg::kBackedUpRegisters.size());
    ASSERT_EQ(steps.size(), registers + 1) << err.toStdString();  // a step per register and the wipe
    // Step 1 names register 0 and the last step names register 255, following the order of
    // kBackedUpRegisters.
    EXPECT_TRUE(steps.first().startsWith(QStringLiteral("\x1b[Kstep 1 of %1: Current Loop Proportional Gain (0), ").arg(registers)))
        << steps.first().toStdString();
    EXPECT_TRUE(steps.at(registers - 1).startsWith(
        QStringLiteral("\x1b[Kstep %1 of %1: Pulse input mode choice (255), ").arg(registers)))
        << steps.at(registers - 1).toStdString();
    // A step line ends with the elapsed time in seconds; index 19 is the twentieth step.
    EXPECT_TRUE(steps.at(19).endsWith(" s"));
    EXPECT_EQ(steps.last(), "\x1b[K");
}

// The flag names of one JSON record, in their given order; empty when the record holds none.
QStringList errorsOf(const QJsonValue& record)
{
    QStringList names;
    for (const QJsonValue& name : record.toObject().value("errors").toArray())
        names.append(name.toString());
    return names;
}

// Every set bit is named: bits 2 and 6 are not shown in the Error Log
// window, but the drive keeps them; bits without a name go by their value.
TEST_F(CliRunnerTest, ErrorsNameTheFlagsOfEachRecordAndWriteNothing)
{
    // Records are numbered 0 to 9. 0x0124 is 0x0100 + 0x0020 + 0x0004, of which only 0x0004 has a
    // name (Under Voltage); 0x18 is 0x10 + 0x08.
    rig.drive.setErrorRecord(0, 0x01);
    rig.drive.setErrorRecord(5, 0x18);
    rig.drive.setErrorRecord(9, 0x0124);
    const Output output = run(Subcommand::Errors, {}, true);
    ASSERT_EQ(output.code, kSuccess) << output.err.toStdString();
    const QJsonArray records = json(output).value("records").toArray();
    // All ten records come back, whether set or not.
    ASSERT_EQ(records.size(), 10);
    EXPECT_EQ(errorsOf(records.at(0)), QStringList{"Over Current"});
    EXPECT_EQ(errorsOf(records.at(1)), QStringList{});
    EXPECT_EQ(errorsOf(records.at(5)), (QStringList{"Phase Error", "Stall"}));
    EXPECT_EQ(errorsOf(records.at(9)), (QStringList{"Under Voltage", "unknown bit 0x0020", "unknown bit 0x0100"}));
    EXPECT_EQ(records.at(9).toObject().value("value").toInt(), 0x0124);
    // Record 9 sits in register 25: the records occupy registers 16 to 25, record n at 16 + n.
    EXPECT_EQ(records.at(9).toObject().value("register").toInt(), 25);

    const Output text = run(Subcommand::Errors, {});
    // Text rows give the record number, the value in four hex digits, and the flag names or "no
    // error".
    EXPECT_TRUE(text.out.contains(" 5  0x0018  Phase Error, Stall\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(" 1  0x0000  no error\n")) << text.out.toStdString();
    // Reading the records writes nothing.
    EXPECT_TRUE(rig.drive.writes().isEmpty());
}

TEST_F(CliRunnerTest, ClearErrorsClearsThenShowsWhatTheDriveHolds)
{
    rig.drive.setErrorRecord(0, 0x11);
    rig.drive.setErrorRecord(3, 0x02);
    const Output output = run(Subcommand::ClearErrors, {}, true);
    ASSERT_EQ(output.code, kSuccess) << output.err.toStdString();
    // The clear is a single write of ClearErrorsCommand; the records shown afterwards are all
    // empty.
    EXPECT_EQ(rig.drive.writtenRegisters(), QList<quint16>{reg::ClearErrorsCommand});
    EXPECT_TRUE(json(output).value("cleared").toBool());
    for (const QJsonValue& record : json(output).value("records").toArray())
        EXPECT_TRUE(errorsOf(record).isEmpty());
    // Only two frames in all, so the ten records are read back in one request.
    ASSERT_EQ(rig.drive.frames().size(), 2);  // the clear, then the records read again
    EXPECT_EQ(rig.drive.frames().last().request.at(1), reg::kReadHolding);
}

// Five attempts each, as the Error Log window makes them, and one line on stderr.
TEST_F(CliRunnerTest, ASilentDriveGivesUpAfterFiveAttempts)
{
    rig.drive.faults().silent = true;
    const Output errors = run(Subcommand::Errors, {}, true);
    EXPECT_EQ(errors.code, kDriveFailed);
    // Five attempts and five frames: one frame per attempt, each a single read covering all ten
    // records.
    EXPECT_EQ(errors.err, "axivane-cli: the error records (16 to 25): no answer, 5 attempts\n");
    EXPECT_EQ(rig.drive.frames().size(), 5);

    rig.drive.clearLogs();
    const Output clear = run(Subcommand::ClearErrors, {}, true);
    EXPECT_EQ(clear.code, kDriveFailed);
    EXPECT_EQ(clear.err,
              QStringLiteral("axivane-cli: Clear Errors Command (%1): no answer, 5 attempts; the drive did not confirm the clear\n")
                  .arg(reg::ClearErrorsCommand));
    // A script reading stdout learns of the failure too: the line, the code and how it failed.
    const QJsonObject report = json(clear);
    // The JSON carries the same text as stderr without the program's name prefix.
    EXPECT_EQ(report.value("error").toString(), QStringLiteral("Clear Errors Command (%1): no answer, 5 attempts; "
                                                               "the drive did not confirm the clear")
                                                    .arg(reg::ClearErrorsCommand));
    EXPECT_EQ(report.value("exit").toInt(), kDriveFailed);
    const QJsonObject failure = report.value("failure").toObject();
    // The verdict is stated in words, and the attempt count is repeated as a number.
    EXPECT_EQ(failure.value("verdict").toString(), QStringLiteral("none within the wait"));
    EXPECT_EQ(failure.value("attempts").toInt(), 5);
    EXPECT_FALSE(failure.contains("exception"));
    EXPECT_EQ(rig.drive.frames().size(), 5);
}

TEST_F(CliRunnerTest, StepTestSendsWhatTheWindowSendsThenEndsTheTest)
{
    // Through the parser, with --json before the subcommand.
    const Output output = runParsed({"--json", "step-test", "--kp", "200", "--ki", "10", "--current", "0.5", "--csv", file("step.csv")});
    ASSERT_EQ(output.code, kSuccess) << output.err.toStdString();
    QList<std::pair<quint16, quint16>> writes;
    for (const auto& write : rig.drive.writes())
        writes.append({write.reg, write.value});
    // 0.5 A is sent as 512, that is 0.5 x 1024, the same scale the samples are divided by below.
    // The step command goes to 1 and then back to 0.
    const QList<std::pair<quint16, quint16>> expected{{reg::CurrentLoopProportionalGain, 200},
                                                      {reg::CurrentLoopIntegralGain, 10},
                                                      {reg::StepTestCurrent, 512},
                                                      {reg::StepTestCommand, 1},
                                                      {reg::StepTestCommand, 0}};
    EXPECT_EQ(writes, expected);
    // The final write of 0 leaves no step test running on the drive.
    EXPECT_FALSE(rig.drive.stepTestActive());

    const QJsonObject report = json(output);
    EXPECT_EQ(report.value("kp").toInt(), 200);
    EXPECT_EQ(report.value("testCurrentA").toDouble(), 0.5);
    const QJsonArray samples = report.value("samplesA").toArray();
    ASSERT_EQ(samples.size(), 200);
    // Report samples are the drive's raw counts divided by 1024.0, compared exactly.
    EXPECT_EQ(samples.at(199).toDouble(), rig.drive.stepSamples().at(199) / 1024.0);
    const QJsonObject figures = report.value("figures").toObject();
    for (const char* figure : {"riseMs", "overshootPercent", "settling2Ms", "settling5Ms", "steadyStateErrorPercent", "peakA"}) {
        const QString name = QLatin1String(figure);  // a number, or null and the reason why
        // Each figure is either a number or has a reason string under figures.missing.
        EXPECT_TRUE(figures.value(name).isDouble() || figures.value("missing").toObject().value(name).isString()) << figure;
    }
    // The peak is always a number for this run.
    EXPECT_TRUE(figures.value("peakA").isDouble());

    QFile csv(file("step.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 202);  // header, 200 samples, and the end of the last line
    EXPECT_EQ(lines.at(0), "sample,time (ms),current (A)");
    // Sample 199 at 50 us apart is at 9950 us, which is 9.95 ms.
    EXPECT_TRUE(lines.at(200).startsWith("199,9.95,")) << lines.at(200).toStdString();
    EXPECT_EQ(lines.at(200).split(',').at(2).toDouble(), samples.at(199).toDouble());
}

// A test current above the drive's Out Current (2.50 A here) is refused,
// with nothing sent, unless --above-out-current asks for it; the same for
// the step test and the search. At the Out Current it runs.
struct OutCurrentCase {
    const char* name;
    QStringList arguments;
    // When refused, the run must end with kBadUsage and no write at all.
    bool refused;
};

class CliAboveOutCurrent : public CliRunnerTest, public testing::WithParamInterface<OutCurrentCase> {};

TEST_P(CliAboveOutCurrent, isRefusedUnlessAskedFor)
{
    // 2560 counts is the Out Current of 2.50 A on the 1/1024 A scale; 4 A is above it and 2.5 A
    // exactly at it.
    rig.drive.setReg(reg::PeakCurrent, 2560);
    const OutCurrentCase& c = GetParam();
    const Output output = runParsed(c.arguments);
    // Both the exit code and the absence of writes must follow refused, so a run that fails in
    // some other way is caught too.
    EXPECT_EQ(output.code == kBadUsage, c.refused) << output.err.toStdString();
    EXPECT_EQ(rig.drive.writes().isEmpty(), c.refused);
    if (c.refused) {
        // The message gives both currents and the option that overrides the check.
        EXPECT_EQ(output.err, QStringLiteral("axivane-cli: the test current 4 A is above the drive's Out Current "
                                             "2.50 A; nothing was sent: give --above-out-current to run it all the "
                                             "same\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliAboveOutCurrent,
    testing::Values(
        OutCurrentCase{"stepTest", {"step-test", "--kp", "200", "--ki", "10", "--current", "4"}, true},
        OutCurrentCase{"stepTestAsked",
                       {"step-test", "--kp", "200", "--ki", "10", "--current", "4", "--above-out-current"}, false},
        OutCurrentCase{"stepTestAtTheOutCurrent", {"step-test", "--kp", "200", "--ki", "10", "--current", "2.5"},
                       false},
        OutCurrentCase{"tune", {"tune", "--current", "4", "--max-tests", "2"}, true},
        OutCurrentCase{"tuneAsked", {"tune", "--current", "4", "--max-tests", "2", "--above-out-current"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRunnerTest, StepTestPrintsEveryFigureOrWhyItIsMissing)
{
    // A test current of 0 A gives a step with nothing to measure, so some figures print as "none
    // (...)" with their reason, while every heading still appears.
    const Output zero = runParsed({"step-test", "--kp", "200", "--ki", "10", "--current", "0"});
    ASSERT_EQ(zero.code, kSuccess) << zero.err.toStdString();
    for (const char* line : {"Step test: Kp 200, Ki 10, test current 0 A; 200 samples, 50 us apart", "Rise time 10 % to 90 %:",
                             "Overshoot:", "Settling time to +-2 %:", "Settling time to +-5 %:", "Steady-state error:",
                             "Peak current:"})
        EXPECT_TRUE(zero.out.contains(QLatin1String(line))) << line << "\n" << zero.out.toStdString();
    EXPECT_TRUE(zero.out.contains("none (")) << zero.out.toStdString();
}

TEST_F(CliRunnerTest, AFailedStepTestLeavesTheOldCsvAlone)
{
    QFile old(file("step.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    rig.drive.faults().silent = true;
    const Output output = runParsed(
        {"step-test", "--kp", "200", "--ki", "10", "--current", "0.5", "--csv", file("step.csv"), "--above-out-current"});
    EXPECT_EQ(output.code, kDriveFailed);
    EXPECT_EQ(output.err,
              "axivane-cli: Current Loop Proportional Gain (0): no answer, 12 attempts; the step test stopped there\n");
    EXPECT_EQ(rig.drive.frames().size(), 12);  // twelve attempts at Kp, nothing after it
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The CSV is written only after a complete test, so the old content survives.
    EXPECT_EQ(old.readAll(), "old\n");
}

TEST_F(CliRunnerTest, ACsvThatCannotBeWrittenCostsNoStep)
{
    // The CSV's folder is checked before any frame goes out.
    const Output output = runParsed({"step-test", "--kp", "200", "--ki", "10", "--current", "0.5", "--csv", file("absent/step.csv")});
    EXPECT_EQ(output.code, kBadFile);
    EXPECT_EQ(output.err, QStringLiteral("axivane-cli: %1 was not written: the folder %2 does not exist\n")
                              .arg(file("absent/step.csv"), file("absent")));
    EXPECT_TRUE(rig.drive.frames().isEmpty());
}

// --- tune ------------------------------------------------------------------------

class CliTuneTest : public CliRunnerTest {
protected:
    // Known starting gains: history[0] must report them, and without --apply they must be back at
    // the end.
    void SetUp() override
    {
        rig.drive.setReg(reg::CurrentLoopProportionalGain, 1500);
        rig.drive.setReg(reg::CurrentLoopIntegralGain, 300);
    }
    // The gains the drive holds now, as a Kp, Ki pair.
    QPair<quint16, quint16> held() const
    {
        return {rig.drive.reg(reg::CurrentLoopProportionalGain), rig.drive.reg(reg::CurrentLoopIntegralGain)};
    }
};

TEST_F(CliTuneTest, JsonCarriesTheRecommendationItsFiguresAndEveryTriedPair)
{
    const Output output = runParsed({"--json", "tune", "--current", "0.5", "--max-tests", "5"});
    EXPECT_EQ(output.code, kSuccess) << output.err.toStdString();
    const QJsonObject report = json(output);
    EXPECT_TRUE(report["met"].toBool());
    const QJsonArray history = report["history"].toArray();
    // The search may stop before its limit of 5 tests; history has one entry per test run.
    EXPECT_LE(report["tests"].toInt(), 5);
    ASSERT_EQ(history.size(), report["tests"].toInt());
    EXPECT_EQ(history[0].toObject()["kp"].toInt(), 1500);
    EXPECT_EQ(history[0].toObject()["reason"].toString(), "present gains");
    EXPECT_TRUE(history[0].toObject()["figures"].toObject().contains("settling2Ms"));
    EXPECT_GT(report["kp"].toInt(), 0);
    // The recommendation's overshoot is within 5 %.
    EXPECT_TRUE(report["figures"].toObject()["overshootPercent"].toDouble() <= 5);
    EXPECT_TRUE(report["restored"].toBool());
    EXPECT_FALSE(report["applied"].toBool());
    // Without --apply the drive ends as it began, the step command back at 0.
    EXPECT_EQ(held(), qMakePair(quint16(1500), quint16(300)));
    EXPECT_EQ(rig.drive.writes().back().reg, reg::StepTestCommand);
    EXPECT_EQ(rig.drive.writes().back().value, 0);
}

TEST_F(CliTuneTest, ApplyAndStoreLeaveTheRecommendationInTheDrive)
{
    const Output output = runParsed({"--json", "tune", "--current", "0.5", "--max-tests", "4", "--apply", "--store"});
    EXPECT_EQ(output.code, kSuccess) << output.err.toStdString();
    const QJsonObject report = json(output);
    EXPECT_TRUE(report["applied"].toBool());
    EXPECT_TRUE(report["stored"].toBool());
    // After --apply the drive holds the recommended gains, and --store makes Store the last write.
    EXPECT_EQ(held(), qMakePair(quint16(report["kp"].toInt()), quint16(report["ki"].toInt())));
    EXPECT_EQ(rig.drive.writes().back().reg, reg::StoreCommand);
}

// No overshoot at all is more than a noisy measurement gives: the best is
// reported with exit code 4, and --apply does not apply it.
TEST_F(CliTuneTest, TargetsNobodyMeetsGiveExitCodeFourAndTheBest)
{
    // A 0 % overshoot limit with a limit of 3 tests: no pair meets it, all 3 tests run, and
    // --apply is refused.
    const Output output = runParsed({"tune", "--current", "0.5", "--max-overshoot", "0", "--max-tests", "3", "--apply"});
    EXPECT_EQ(output.code, kTargetsMissed);
    EXPECT_TRUE(output.out.contains("No tried gains met the targets; the best was: Kp ")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("Test 3 of 3: Kp "));
    EXPECT_TRUE(output.out.contains("No tried gains met the targets: overshoot at most 0 %, steady-state error within "
                                    "2 % and settling to within 2 %. The search stopped at its limit of 3 step "
                                    "tests: better gains may remain."))
        << output.out.toStdString();
    EXPECT_TRUE(output.err.contains("not applied")) << output.err.toStdString();
    // Nothing was applied, so the starting gains remain.
    EXPECT_EQ(held(), qMakePair(quint16(1500), quint16(300)));
}

TEST_F(CliTuneTest, ADriveThatStopsAnsweringIsExitCodeOneWithALoudWriteBackReport)
{
    // 1 + 2 + 10 + 1 gives the drive 14 answers in all before it falls silent.
    rig.drive.faults().answersLeft = 1 + 2 + 2 * 5 + 1;  // the Out Current, the reads, two tests, then test 3's Kp
    const Output output = runParsed({"tune", "--current", "0.5"});
    // The failed write-back makes this kDriveFailed, not a missed target.
    EXPECT_EQ(output.code, kDriveFailed);
    // The gains meant with their registers, and the one whose write-back failed named by its gain.
    EXPECT_TRUE(output.err.startsWith("axivane-cli: The drive's original gains Kp 1500, Ki 300 could not be written "
                                      "back to Kp (register 0) and Ki (register 1): Kp (register 0) did not answer. "
                                      "The drive holds: Kp (register 0) 1500 sent, not confirmed ("))
        << output.err.toStdString();
}

} // namespace
