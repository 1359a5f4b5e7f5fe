#include "SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The frames a simulator has logged so far, one line each: time, request, reply.
QList<QByteArray> loggedFrames(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = log.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The answered writes, "01 06 00 00 03 E8" each, in order.
QList<QByteArray> answeredWrites(const QString& path)
{
    QList<QByteArray> writes;
    for (const QByteArray& line : loggedFrames(path))
        if (line.contains("\t01 06 ") && !line.endsWith("\t-"))
            writes.append(line.split('\t').at(1).left(17));
    return writes;
}

// Waits for the tool's output, 50 ms at most at a time, until ready() or
// the tool has ended.
bool waitUntil(QProcess& process, const std::function<bool()>& ready)
{
    for (int i = 0; i < 1200; ++i) {  // at most a minute
        if (ready())
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
    }
    return false;
}

struct Stopped {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// axivane-cli on the simulated drive as a child process, as a terminal runs
// it; once ready() holds, the signal, and again after a moment when asked.
Stopped stopWith(const e2e::SimProcess& drive, const QStringList& arguments, const std::function<bool(QProcess&)>& ready,
                 int signalNumber, bool twice)
{
    QProcess process;
    process.start(QStringLiteral(AXIVANE_CLI_PATH), QStringList{"--port", drive.devicePath()} + arguments);
    EXPECT_TRUE(process.waitForStarted());
    const bool reached = waitUntil(process, [&] { return ready(process); });
    EXPECT_TRUE(reached) << "the moment to stop never came";
    ::kill(pid_t(process.processId()), signalNumber);
    if (twice) {
        QThread::msleep(100);  // the write-back takes about a second
        ::kill(pid_t(process.processId()), signalNumber);
    }
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(), process.readAllStandardError()};
}

struct SignalCase {
    const char* name;
    int signalNumber;
    bool json;
    bool twice;
};

class TuneStoppedBySignal : public testing::TestWithParam<SignalCase> {};

// Ctrl+C, a kill or a closed terminal after the third step test of a search
// that would go on (this winding takes four): the drive ends on the gains it had (1000 and 200), the
// step command is back at 0, and the exit code and line say the signal.
TEST_P(TuneStoppedBySignal, LeavesTheOriginalGains)
{
    const SignalCase& c = GetParam();
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--winding", "3,0.008", "--log", log})) << drive.errorText().toStdString();
    QByteArray out;
    const auto afterThirdTest = [&](QProcess& process) {
        if (c.json)  // no line per test: the third step's samples read, from the drive's log
            return loggedFrames(log).join('\n').count("\t01 03 00 05 00 C8") >= 3;
        out += process.readAllStandardOutput();
        return out.contains("\nTest 3 of ");
    };
    const QStringList arguments = QStringList{"tune", "--current", "0.5", "--apply"} + (c.json ? QStringList{"--json"} : QStringList{});
    const Stopped run = stopWith(drive, arguments, afterThirdTest, c.signalNumber, c.twice);

    EXPECT_EQ(run.status, QProcess::NormalExit) << "the signal did not end the tool at once";
    EXPECT_EQ(run.code, 128 + c.signalNumber) << run.err.toStdString();
    const QByteArray signalName = c.name;
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    EXPECT_TRUE(lines.last().startsWith("axivane-cli: stopped by " + signalName + " after "))
        << run.err.toStdString();
    EXPECT_TRUE(lines.last().endsWith(" step tests; the original gains Kp 1000, Ki 200 were written back and read back"))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count("ignored: stopping already; the original gains are written back and read back first"),
              c.twice ? 1 : 0)
        << run.err.toStdString();
    if (c.json) {
        const QJsonObject report = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(report.value("end").toString(), "stopped") << run.out.toStdString();
        EXPECT_TRUE(report.value("restored").toBool());
        EXPECT_FALSE(report.value("applied").toBool()) << "a stopped search applies nothing";
        EXPECT_EQ(report.value("exit").toInt(), 128 + c.signalNumber);
        EXPECT_TRUE(report.value("error").toString().startsWith("stopped by " + signalName));
    }

    // The drive's log: the gains written last are the original ones, and the
    // step command's last write is 0.
    QByteArray lastKp, lastKi, lastStep;
    for (const QByteArray& write : answeredWrites(log)) {
        if (write.startsWith("01 06 00 00 "))
            lastKp = write;
        if (write.startsWith("01 06 00 01 "))
            lastKi = write;
        if (write.startsWith("01 06 00 02 "))
            lastStep = write;
    }
    EXPECT_EQ(lastKp, "01 06 00 00 03 E8");
    EXPECT_EQ(lastKi, "01 06 00 01 00 C8");
    EXPECT_EQ(lastStep, "01 06 00 02 00 00");
}

INSTANTIATE_TEST_SUITE_P(CliSignals, TuneStoppedBySignal,
                         testing::Values(SignalCase{"SIGINT", SIGINT, false, true},
                                         SignalCase{"SIGTERM", SIGTERM, true, false},
                                         SignalCase{"SIGHUP", SIGHUP, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C typed on the tool's terminal (script(1) gives it one): the
// terminal sends SIGINT, and the search ends on the drive's own gains.
TEST(CliSignals, CtrlCOnTheTerminalStopsTheSearch)
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "script(1) is not installed";
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--winding", "3,0.008", "--log", log})) << drive.errorText().toStdString();
    QStringList quoted;
    for (const QString& argument :
         QStringList{AXIVANE_CLI_PATH, "--port", drive.devicePath(), "--quiet", "tune", "--current", "0.5"})
        quoted.append("'" + argument + "'");
    QProcess terminal;
    terminal.start("script", {"-qefc", quoted.join(' '), "/dev/null"});
    ASSERT_TRUE(terminal.waitForStarted());
    QByteArray shown;
    EXPECT_TRUE(waitUntil(terminal, [&] {
        shown += terminal.readAllStandardOutput();
        return shown.contains("Test 3 of ");
    }));
    terminal.write("\x03");  // Ctrl+C
    ASSERT_TRUE(terminal.waitForFinished(60000));
    shown += terminal.readAllStandardOutput();
    EXPECT_EQ(terminal.exitCode(), 130) << shown.toStdString();
    EXPECT_TRUE(shown.contains("axivane-cli: stopped by SIGINT after ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("the original gains Kp 1000, Ki 200 were written back and read back"))
        << shown.toStdString();
    QByteArray lastKp, lastKi;
    for (const QByteArray& write : answeredWrites(log)) {
        if (write.startsWith("01 06 00 00 "))
            lastKp = write;
        if (write.startsWith("01 06 00 01 "))
            lastKi = write;
    }
    EXPECT_EQ(lastKp, "01 06 00 00 03 E8");
    EXPECT_EQ(lastKi, "01 06 00 01 00 C8");
}

// A step test stopped once its step command is out: the step command goes
// back to 0 and nothing else follows.
TEST(CliSignals, AStepTestStopsWithTheStepCommandBackAtZero)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();
    const auto stepSent = [&](QProcess&) { return answeredWrites(log).contains("01 06 00 04 02 00"); };
    const Stopped run = stopWith(drive, {"step-test", "--kp", "2000", "--ki", "100", "--current", "0.5"}, stepSent,
                                 SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("axivane-cli: stopped by SIGTERM; ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith("the step command is back at 0; the drive holds Kp (register 0) 2000, echoed; "
                                 "Ki (register 1) 100, echoed\n"))
        << run.err.toStdString();
    EXPECT_EQ(answeredWrites(log).last(), "01 06 00 02 00 00");
}

// A step test stopped once Kp is echoed: the line says which gains the drive
// took, as its log shows them: Kp new, and Ki new only if it was sent.
TEST(CliSignals, AStepTestStoppedBetweenTheGainsSaysWhichItTook)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();
    const auto kpWritten = [&](QProcess&) { return answeredWrites(log).contains("01 06 00 00 07 D0"); };
    const Stopped run = stopWith(drive, {"step-test", "--kp", "2000", "--ki", "100", "--current", "0.5"}, kpWritten,
                                 SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    const bool kiSent = answeredWrites(log).contains("01 06 00 01 00 64");
    const QByteArray ki = kiSent ? "Ki (register 1) 100, echoed" : "Ki was not sent, so the drive keeps the Ki it held before";
    EXPECT_TRUE(run.err.contains("; the drive holds Kp (register 0) 2000, echoed")) << run.err.toStdString();
    EXPECT_TRUE(run.err.trimmed().endsWith(ki)) << run.err.toStdString();
}

// A restore stopped once its first register is written: the register under
// way is finished, what was written is named with its value, the rest was
// never sent, nothing was stored.
TEST(CliSignals, ARestoreStopsBetweenRegisters)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();
    QProcess backup;
    backup.start(QStringLiteral(AXIVANE_CLI_PATH), {"--port", drive.devicePath(), "backup", dir.filePath("drive.json")});
    ASSERT_TRUE(backup.waitForFinished(60000));
    ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    QProcess change;
    change.start(QStringLiteral(AXIVANE_CLI_PATH),
                 {"--port", drive.devicePath(), "write", "0=1500", "31=3000", "79=100", "153=400"});
    ASSERT_TRUE(change.waitForFinished(60000));
    ASSERT_EQ(change.exitCode(), 0) << change.readAllStandardError().toStdString();

    const qsizetype writesBefore = answeredWrites(log).size();
    const auto firstWritten = [&](QProcess&) { return answeredWrites(log).size() > writesBefore; };
    const Stopped run = stopWith(drive, {"restore", dir.filePath("drive.json"), "--store"}, firstWritten, SIGHUP, false);
    EXPECT_EQ(run.code, 129) << run.err.toStdString();
    // The backup of what the drive held comes first, then what was written.
    QByteArray writtenLine;
    for (const QByteArray& line : run.out.split('\n'))
        if (line.startsWith("Written: "))
            writtenLine = line;
    EXPECT_TRUE(writtenLine.startsWith("Written: Current Loop Proportional Gain (0) = 1000")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(" (not sent)\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Stored")) << run.out.toStdString();
    EXPECT_EQ(run.err, "axivane-cli: stopped by SIGHUP; the restore stopped between registers; written: "
                           + writtenLine.mid(9) + '\n');
    // The drive got exactly the registers named, and no store.
    const QList<QByteArray> writes = answeredWrites(log).mid(writesBefore);
    EXPECT_EQ(writes.size(), writtenLine.count(" = "));
    EXPECT_LT(writes.size(), 4);
    for (const QByteArray& write : writes)
        EXPECT_FALSE(write.startsWith("01 06 00 0C")) << "nothing stored";
}

// The answered requests of one register ("01 06 00 0C"), in order.
qsizetype answeredCount(const QString& path, const QByteArray& start)
{
    qsizetype count = 0;
    for (const QByteArray& line : loggedFrames(path))
        if (line.contains("\t" + start) && !line.endsWith("\t-"))
            ++count;
    return count;
}

// The stop's line, the last on stderr.
QByteArray lastLine(const QByteArray& err)
{
    return err.trimmed().split('\n').last();
}

// A restore --store stopped once the store is on the drive's log: the store
// was echoed, so the line says it was stored, as stdout does.
TEST(CliSignals, ARestoreStoppedDuringTheStoreSaysItWasStored)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();
    QProcess backup;
    backup.start(QStringLiteral(AXIVANE_CLI_PATH), {"--port", drive.devicePath(), "backup", dir.filePath("drive.json")});
    ASSERT_TRUE(backup.waitForFinished(60000));
    QProcess change;
    change.start(QStringLiteral(AXIVANE_CLI_PATH), {"--port", drive.devicePath(), "write", "0=1500"});
    ASSERT_TRUE(change.waitForFinished(60000));

    const auto storeOnTheWire = [&](QProcess&) { return answeredCount(log, "01 06 00 0C") > 0; };
    const Stopped run = stopWith(drive, {"restore", dir.filePath("drive.json"), "--store"}, storeOnTheWire, SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Stored in the drive.\n")) << run.out.toStdString();
    EXPECT_EQ(lastLine(run.err), "axivane-cli: stopped by SIGTERM; every register was written, and the store was "
                                 "sent and confirmed: the drive keeps them");
    EXPECT_EQ(answeredCount(log, "01 06 00 0C"), 1);
}

// A reset stopped once its store is on the drive's log: it says the store
// was confirmed and names its backup; stopped during the reads, it writes nothing.
TEST(CliSignals, AResetStoppedDuringTheStoreOrTheReadsSaysWhatTheDriveGot)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();

    const auto storeOnTheWire = [&](QProcess&) { return answeredCount(log, "01 06 00 0C") > 0; };
    const Stopped duringStore = stopWith(drive, {"reset", "--yes"}, storeOnTheWire, SIGTERM, false);
    EXPECT_EQ(duringStore.code, 143) << duringStore.err.toStdString();
    EXPECT_TRUE(duringStore.out.contains("The configuration the drive held before is saved in "))
        << duringStore.out.toStdString();
    const QByteArray line = lastLine(duringStore.err);
    EXPECT_TRUE(line.startsWith("axivane-cli: stopped by SIGTERM; the reset wrote ")
                && line.endsWith(" factory values and the store was sent and confirmed: the drive keeps them"))
        << duringStore.err.toStdString();
    const QList<QByteArray> counts = line.mid(line.indexOf("wrote ") + 6).split(' ');
    EXPECT_EQ(counts.value(0), counts.value(2)) << "every factory value written";

    const qsizetype readsBefore = answeredCount(log, "01 03 ");
    const qsizetype writesBefore = answeredWrites(log).size();
    const auto firstRead = [&](QProcess&) { return answeredCount(log, "01 03 ") > readsBefore; };
    const Stopped duringReads = stopWith(drive, {"reset", "--yes"}, firstRead, SIGINT, false);
    EXPECT_EQ(duringReads.code, 130) << duringReads.err.toStdString();
    EXPECT_EQ(lastLine(duringReads.err), "axivane-cli: stopped by SIGINT; the reset stopped while the drive was read; "
                                         "nothing written");
    EXPECT_EQ(answeredWrites(log).size(), writesBefore);
    EXPECT_LT(answeredCount(log, "01 03 ") - readsBefore, 5) << "acted on at the next exchange";
}

// write of several registers stopped after the first is echoed: the
// registers written and those not sent, and 128 + the signal.
TEST(CliSignals, AWriteStopsBetweenRegistersAndSaysWhichWereWritten)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log})) << drive.errorText().toStdString();
    const auto firstWritten = [&](QProcess&) { return !answeredWrites(log).isEmpty(); };
    const Stopped run = stopWith(drive, {"write", "0=1500", "1=300", "31=3000", "79=100", "153=400"}, firstWritten,
                                 SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    const QList<QByteArray> writes = answeredWrites(log);
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_LT(writes.size(), 5);
    EXPECT_TRUE(run.out.startsWith("Written: Current Loop Proportional Gain (0)")) << run.out.toStdString();
    EXPECT_EQ(run.out.count(" ("), 5) << "each register named once, written or not sent";
    EXPECT_TRUE(lastLine(run.err).startsWith(QByteArray("axivane-cli: stopped by SIGTERM; ")
                                             + QByteArray::number(writes.size()) + " of 5 registers written; not sent: "))
        << run.err.toStdString();
}

// clear-errors stopped once the clear is echoed: it says the clear was confirmed.
TEST(CliSignals, AClearStoppedAfterItsEchoSaysItWasConfirmed)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--log", log, "--error-record", "0=17"})) << drive.errorText().toStdString();
    const auto clearOnTheWire = [&](QProcess&) { return answeredCount(log, "01 06 00 10") > 0; };
    const Stopped run = stopWith(drive, {"clear-errors"}, clearOnTheWire, SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    EXPECT_EQ(run.out, "Cleared the error records.\n");
    EXPECT_EQ(lastLine(run.err), "axivane-cli: stopped by SIGTERM; the clear was sent and confirmed; the records were "
                                 "not read again");
}

// tune --apply --store stopped once the apply's Kp is on the wire: the line
// says what the drive's log shows. Before the store, the original gains are
// written back and nothing is stored; during the store, it says the drive
// keeps the recommendation.
TEST(CliSignals, ATuneStoppedDuringTheApplySaysWhatTheDriveHolds)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    e2e::SimProcess drive;
    ASSERT_TRUE(drive.start({"--winding", "3,0.008", "--log", log})) << drive.errorText().toStdString();
    const QByteArray kp1000 = "01 06 00 00 03 E8";
    // A Kp other than 1000 after the original gains were written back.
    const auto applying = [&](QProcess&) {
        bool triedOthers = false;
        bool wroteBack = false;
        for (const QByteArray& write : answeredWrites(log)) {
            if (!write.startsWith("01 06 00 00 "))
                continue;
            if (write != kp1000 && wroteBack)
                return true;
            wroteBack = triedOthers && write == kp1000;
            triedOthers = triedOthers || write != kp1000;
        }
        return false;
    };
    const Stopped run = stopWith(drive, {"tune", "--current", "0.5", "--apply", "--store"}, applying, SIGTERM, false);
    EXPECT_EQ(run.code, 143) << run.err.toStdString();
    const QByteArray line = lastLine(run.err);
    EXPECT_TRUE(line.startsWith("axivane-cli: stopped by SIGTERM after ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" step tests, during the apply; the recommended gains Kp ")) << line.toStdString();

    const QList<QByteArray> writes = answeredWrites(log);
    QByteArray lastKp;
    QByteArray lastKi;
    for (const QByteArray& write : writes) {
        if (write.startsWith("01 06 00 00 "))
            lastKp = write;
        if (write.startsWith("01 06 00 01 "))
            lastKi = write;
    }
    if (answeredCount(log, "01 06 00 0C") > 0) {
        EXPECT_TRUE(line.contains("and the store was sent and confirmed: the drive keeps them. The drive holds: Kp "))
            << line.toStdString();
        EXPECT_NE(lastKp, kp1000);
    } else {
        EXPECT_TRUE(line.contains("the original gains Kp 1000, Ki 200 were written back and read back. The drive holds: "
                                  "Kp (register 0) 1000"))
            << line.toStdString();
        EXPECT_EQ(lastKp, kp1000);
        EXPECT_EQ(lastKi, "01 06 00 01 00 C8");
    }
}

} // namespace
