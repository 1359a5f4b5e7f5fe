#include "SimProcess.h"
#include "support/SmallTmpfs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <tuple>

namespace {

struct CliRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// axivane-cli run against kr7040-sim as a separate process, as a user would,
// with the simulator's frame log to see what went on the wire. Files the
// tool writes go to a folder of the case's own.
class CliLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    virtual const e2e::SimProcess& drive() const = 0;
    virtual QString logPath() const = 0;
    QString file(const QString& name) const { return dir.filePath(name); }

    CliRun cli(QStringList arguments) const { return cliOn(drive(), QStringList{"--json"} + arguments); }

    static CliRun cliOn(const e2e::SimProcess& drive, const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(AXIVANE_CLI_PATH), QStringList{"--port", drive.devicePath()} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The frames a simulator has logged so far, one line each.
    static QList<QByteArray> loggedFrames(const QString& path)
    {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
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
};

// The drive the cases start from: PeakCurrent 3.00 A, the settings stored
// (81), input mode 5 (255).
QStringList driveArguments(const QString& logPath)
{
    return {"--register", "31=3072", "--register", "81=500", "--register", "255=5", "--log", logPath};
}

// A drive of the case's own, for the cases that change what it holds or stop it.
class CliLineTest : public CliLine {
protected:
    void SetUp() override
    {
        CliLine::SetUp();
        ASSERT_TRUE(sim.start(driveArguments(logPath()))) << sim.errorText().toStdString();
    }

    const e2e::SimProcess& drive() const override { return sim; }
    QString logPath() const override { return dir.filePath("sim.log"); }

    e2e::SimProcess sim;
};

// One drive for the cases that only read it, or that are refused before a
// frame goes out: started before the first of them and stopped after the
// last. Each case looks only at the frames logged while it ran.
class CliOnASharedDrive : public CliLine {
protected:
    struct SharedDrive {
        QTemporaryDir dir;
        e2e::SimProcess sim;
    };

    static void SetUpTestSuite()
    {
        shared_ = std::make_unique<SharedDrive>();
        if (shared_->dir.isValid())
            shared_->sim.start(driveArguments(shared_->dir.filePath("sim.log")));
    }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override
    {
        CliLine::SetUp();
        ASSERT_TRUE(shared_->sim.running()) << "the shared drive did not start: " << shared_->sim.errorText().toStdString();
    }

    const e2e::SimProcess& drive() const override { return shared_->sim; }
    QString logPath() const override { return shared_->dir.filePath("sim.log"); }

private:
    static inline std::unique_ptr<SharedDrive> shared_;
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
    ASSERT_EQ(diff.code, 4) << diff.err.toStdString();  // they differ
    QList<int> changed;
    for (const QJsonValue& row : diff.json().value("differences").toArray())
        changed.append(row.toObject().value("register").toInt());
    EXPECT_EQ(changed, (QList<int>{31, 79, 255}));

    // A dry run lists the writes it would make and says it made none.
    const int writesBefore = loggedWrites();
    const CliRun dryRun = cliOn(sim, {"restore", file("drive.json"), "--dry-run"});
    EXPECT_EQ(dryRun.code, 0) << dryRun.err.toStdString();
    EXPECT_TRUE(dryRun.out.startsWith("would write  31 PeakCurrent: 3072 (the drive holds 2150)\n")) << dryRun.out.toStdString();
    EXPECT_TRUE(dryRun.out.endsWith("\nDry run: nothing was written.\n")) << dryRun.out.toStdString();
    EXPECT_EQ(loggedWrites(), writesBefore);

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

TEST_F(CliOnASharedDrive, BadFilesAreRefusedWithoutAWrite)
{
    ASSERT_EQ(cli({"backup", file("good.json")}).code, 0);
    QFile goodFile(file("good.json"));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray good = goodFile.readAll();
    auto replaced = [&good](const char* from, const char* to) { return QByteArray(good).replace(from, to); };

    const QList<std::pair<QString, QByteArray>> badFiles{
        {"truncated", good.left(good.size() / 2)},
        {"wrong-version", replaced("\"version\": 1", "\"version\": 7")},
        {"unknown-key", replaced("\"Idle time\"", "\"Idle time\", \"x\": 1")},
        {"out-of-range", replaced("\"value\": 3072", "\"value\": 9000")},
        {"string-for-number", replaced("\"value\": 3072", "\"value\": \"3072\"")},
        {"unknown-name", replaced("\"PeakCurrent\"", "\"Peak current\"")},
        {"input-mode-bit-3", replaced("\"value\": 5\n", "\"value\": 13\n")},
        {"duplicate-key", replaced("\"name\": \"PeakCurrent\",", "\"name\": \"PeakCurrent\", \"value\": 9000,")},
        {"fraction", replaced("\"value\": 3072", "\"value\": 3072.5")},
        {"inUnit-edited", replaced("\"3.00 A\"", "\"5.00 A\"")},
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
        EXPECT_TRUE(run.err.startsWith("axivane-cli: " + bad.fileName().toUtf8() + ": ")) << run.err.toStdString();
        EXPECT_EQ(run.err.count((name + ".json").toUtf8()), 1) << "the file is named once: " << run.err.toStdString();
    }
    const CliRun unreadable = cli({"restore", file("absent.json")});
    EXPECT_EQ(unreadable.code, 3);
    EXPECT_EQ(unreadable.err, "axivane-cli: " + file("absent.json").toUtf8() + ": cannot be read: No such file or directory\n");
    EXPECT_EQ(loggedWrites(), writesBefore);
}

// A file saved before a register joined the program lacks it: the restore
// writes what the file holds, names what it lacks, and leaves that register
// as the drive holds it.
TEST_F(CliLineTest, AnOlderFileIsRestoredAndNamesWhatItLacks)
{
    ASSERT_EQ(cli({"backup", file("good.json")}).code, 0);
    QFile goodFile(file("good.json"));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    QJsonObject top = QJsonDocument::fromJson(goodFile.readAll()).object();
    QJsonArray rows = top.value("registers").toArray();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        QJsonObject row = rows.at(i).toObject();
        if (row.value("register").toInt() == 79)
            rows.removeAt(i);
        else if (row.value("register").toInt() == 153)
            rows.replace(i, QJsonObject{{"register", 153}, {"name", "Electronic Damp"}, {"value", 450}});
    }
    top.insert("registers", rows);
    QFile older(file("older.json"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write(QJsonDocument(top).toJson());
    older.close();
    const CliRun idleTimeBefore = cli({"read", "79"});

    const CliRun run = cli({"restore", older.fileName()});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("The file holds no Idle time (register 79): the drive keeps its own."))
        << run.err.toStdString();
    EXPECT_EQ(run.json().value("written").toArray().size(), 1) << "Electronic Damp alone";
    EXPECT_EQ(cli({"read", "79"}).out, idleTimeBefore.out);
}

TEST_F(CliLineTest, ExitCodesAsDocumented)
{
    EXPECT_EQ(cli({"write", "PeakCurrent=9000"}).code, 2);
    EXPECT_EQ(cli({"flash"}).code, 2);
    const CliRun ports = cli({"ports"});
    EXPECT_EQ(ports.code, 0);
    EXPECT_EQ(ports.json().value("ports").toArray().size(), 12);
    // Each port is named once: a port without a device does not repeat its name.
    for (const QByteArray& line : cliOn(sim, {"ports"}).out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2) {
            EXPECT_NE(fields.at(0), fields.at(1)) << line.toStdString();
        }
    }
    sim.stop();
    const CliRun gone = cli({"read", "0"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err.count('\n'), 1) << gone.err.toStdString();
}

QStringList errorsOf(const QJsonValue& record)
{
    QStringList names;
    for (const QJsonValue& name : record.toObject().value("errors").toArray())
        names.append(name.toString());
    return names;
}

TEST_F(CliLineTest, ErrorsThenClearErrors)
{
    e2e::SimProcess faulted;
    const QString log = file("faulted.log");
    ASSERT_TRUE(faulted.start({"--error-record", "0=0x11", "--error-record", "5=0x18", "--log", log}))
        << faulted.errorText().toStdString();

    const CliRun errors = cliOn(faulted, {"--json", "errors"});
    ASSERT_EQ(errors.code, 0) << errors.err.toStdString();
    const QJsonArray records = errors.json().value("records").toArray();
    ASSERT_EQ(records.size(), 10);
    EXPECT_EQ(errorsOf(records.at(0)), (QStringList{"Over Current", "Stall"}));
    EXPECT_EQ(errorsOf(records.at(5)), (QStringList{"Phase Error", "Stall"}));
    EXPECT_EQ(errorsOf(records.at(9)), QStringList{});

    const CliRun clear = cliOn(faulted, {"--json", "clear-errors"});
    ASSERT_EQ(clear.code, 0) << clear.err.toStdString();
    EXPECT_TRUE(clear.json().value("cleared").toBool());
    const CliRun after = cliOn(faulted, {"errors"});
    ASSERT_EQ(after.code, 0) << after.err.toStdString();
    EXPECT_EQ(after.out.count("no error\n"), 10) << after.out.toStdString();

    QList<QByteArray> writes;
    for (const QByteArray& line : loggedFrames(log))
        if (line.contains("\t01 06 "))
            writes.append(line.split('\t').at(1).left(17));
    EXPECT_EQ(writes, QList<QByteArray>{"01 06 00 10 00 01"});  // the clear and nothing else
}

// Bits without a name are named by their value, never "no error".
TEST_F(CliLineTest, ErrorsNameBitsWithoutAName)
{
    e2e::SimProcess faulted;
    ASSERT_TRUE(faulted.start({"--error-record", "0=0x0020", "--error-record", "1=0x002A", "--error-record", "2=0x0100"}))
        << faulted.errorText().toStdString();
    const CliRun text = cliOn(faulted, {"errors"});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith(" 0  0x0020  unknown bit 0x0020\n"
                                    " 1  0x002a  Over Voltage, Phase Error, unknown bit 0x0020\n"
                                    " 2  0x0100  unknown bit 0x0100\n"))
        << text.out.toStdString();
    const CliRun json = cliOn(faulted, {"--json", "errors"});
    EXPECT_EQ(errorsOf(json.json().value("records").toArray().at(0)), QStringList{"unknown bit 0x0020"});
}

TEST_F(CliLineTest, StepTestReportsFiguresAndSavesTheSamples)
{
    const CliRun step = cli({"step-test", "--kp", "2000", "--ki", "100", "--current", "1", "--csv", file("step.csv")});
    ASSERT_EQ(step.code, 0) << step.err.toStdString();
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(step.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << step.out.toStdString();
    EXPECT_EQ(report.value("samplesA").toArray().size(), 200);
    const QJsonObject figures = report.value("figures").toObject();
    EXPECT_GT(figures.value("riseMs").toDouble(), 0);
    EXPECT_GT(figures.value("peakA").toDouble(), 0.5);

    QFile csv(file("step.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(lines.size(), 201);
    EXPECT_EQ(lines.takeFirst(), "sample,time (ms),current (A)");
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QList<QByteArray> fields = lines.at(k).split(',');
        ASSERT_EQ(fields.size(), 3) << lines.at(k).toStdString();
        EXPECT_EQ(fields.at(0).toInt(), k);
        EXPECT_DOUBLE_EQ(fields.at(1).toDouble(), double(k) * 0.05);
        EXPECT_DOUBLE_EQ(fields.at(2).toDouble(), report.value("samplesA").toArray().at(k).toDouble());
    }

    QList<QByteArray> writes;
    for (const QByteArray& line : loggedFrames(logPath()))
        if (line.contains("\t01 06 "))
            writes.append(line.split('\t').at(1).left(17));
    const QList<QByteArray> expected{"01 06 00 00 07 D0", "01 06 00 01 00 64", "01 06 00 04 04 00",
                                     "01 06 00 02 00 01", "01 06 00 02 00 00"};
    EXPECT_EQ(writes, expected);
}

// A step test kept with --save-run, then the report with those runs: the PDF
// read back with pdftotext holds the values in their units and the decoded
// errors, and the report wrote nothing to the drive.
TEST_F(CliLineTest, ReportWithSavedRunsReadsTheDriveOnly)
{
    e2e::SimProcess faulted;
    const QString log = file("report.log");
    ASSERT_TRUE(faulted.start({"--register", "31=3072", "--error-record", "0=0x11", "--log", log}))
        << faulted.errorText().toStdString();
    const CliRun step = cliOn(faulted, {"step-test", "--kp", "2000", "--ki", "100", "--current", "1",
                                        "--save-run", file("runs.json")});
    ASSERT_EQ(step.code, 0) << step.err.toStdString();
    EXPECT_TRUE(step.out.contains("Run added to ")) << step.out.toStdString();
    const qsizetype writesBefore = loggedFrames(log).size();

    const CliRun report = cliOn(faulted, {"report", file("report.pdf"), "--runs", file("runs.json"), "--site",
                                          "Line 4", "--technician", "A. Lindqvist"});
    ASSERT_EQ(report.code, 0) << report.err.toStdString();
    for (const QByteArray& line : loggedFrames(log).mid(writesBefore))
        EXPECT_FALSE(line.contains("\t01 06 ")) << "the report writes nothing: " << line.toStdString();

    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file("report.pdf"), QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    for (const char* expected : {"Line 4", "A. Lindqvist", "Out Current (A) 3.00 A 31 3072", "Kp", "2000", "1.00 A",
                                 "0 16 0x0011 Over Current, Stall", "9 25 0x0000 no error"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n--- in ---\n" << text.toStdString();
}

// A slow winding (3 ohm, 8 mH) on which the factory gains leave the current
// short of the step; two step tests, then the drive's gains are back.
TEST_F(CliLineTest, TuneOnAnotherWindingLeavesTheDrivesGains)
{
    e2e::SimProcess motor;
    ASSERT_TRUE(motor.start({"--winding", "3,0.008"})) << motor.errorText().toStdString();
    const CliRun tune = cliOn(motor, {"--json", "tune", "--current", "0.5", "--max-tests", "2"});
    EXPECT_TRUE(tune.code == 0 || tune.code == 4) << tune.err.toStdString();
    const QJsonObject report = tune.json();
    EXPECT_EQ(report.value("tests").toInt(), 2);
    const QJsonArray history = report.value("history").toArray();
    ASSERT_EQ(history.size(), 2);
    const QJsonObject factory = history.at(0).toObject();
    EXPECT_EQ(factory.value("kp").toInt(), 1000);
    EXPECT_LT(factory.value("figures").toObject().value("steadyStateErrorPercent").toDouble(), -2);
    EXPECT_TRUE(report.value("restored").toBool());
    const CliRun gains = cliOn(motor, {"--json", "read", "0", "1"});
    const QMap<int, int> held = valuesOf(gains.json().value("registers").toArray());
    EXPECT_EQ(held.value(0), 1000);
    EXPECT_EQ(held.value(1), 200);
}

// The drive takes the recommendation's Kp without echoing it and hears
// nothing for the rest of that write (three tests' Kp writes and the
// write-back's come first): --apply fails, the original gains go back, and
// the JSON says the drive confirmed them.
TEST_F(CliLineTest, FailedApplyLeavesTheDrivesGainsAndSaysSo)
{
    e2e::SimProcess motor;
    ASSERT_TRUE(motor.start({"--winding", "1.5,0.003", "--silent-after-write", "0:5:11"}))
        << motor.errorText().toStdString();
    const CliRun tune = cliOn(motor, {"--json", "tune", "--current", "0.5", "--max-tests", "3", "--apply"});
    EXPECT_EQ(tune.code, 1) << tune.err.toStdString();
    const QJsonObject report = tune.json();
    EXPECT_FALSE(report.value("applied").toBool());
    EXPECT_TRUE(report.value("restored").toBool());
    EXPECT_EQ(report.value("drive").toObject(), (QJsonObject{{"kp", 1000}, {"ki", 200}, {"confirmed", true}}));
    EXPECT_TRUE(tune.err.contains("the original gains Kp 1000, Ki 200 were written back")) << tune.err.toStdString();
    const CliRun gains = cliOn(motor, {"--json", "read", "0", "1"});
    const QMap<int, int> held = valuesOf(gains.json().value("registers").toArray());
    EXPECT_EQ(held.value(0), 1000);
    EXPECT_EQ(held.value(1), 200);
}

struct BadRun {
    const char* name;
    QStringList arguments;
    int code;
    const char* message;
};

// Refused before the port is opened: one line on stderr and nothing on the wire.
TEST_F(CliOnASharedDrive, BadArgumentsAndFilesSendNothing)
{
    const QList<BadRun> runs{
        {"kp 0", {"step-test", "--kp", "0", "--ki", "10", "--current", "0.5"}, 2, "--kp needs a whole number from 1 to 65535"},
        {"ki too big", {"step-test", "--kp", "1", "--ki", "70000", "--current", "0.5"}, 2, "--ki needs a whole number from 0 to 65535"},
        {"current 7 A", {"step-test", "--kp", "1", "--ki", "10", "--current", "7"}, 2, "--current needs amperes from 0 to 5"},
        {"no current", {"step-test", "--kp", "1", "--ki", "10"}, 2, "step-test needs --kp N, --ki N and --current A"},
        {"errors operand", {"errors", "all"}, 2, "usage: axivane-cli errors"},
        {"csv nowhere", {"step-test", "--kp", "1", "--ki", "10", "--current", "1", "--csv", "/nonexistent/s.csv"}, 3,
         "/nonexistent/s.csv was not written: the folder /nonexistent does not exist"},
        {"backup nowhere", {"backup", "/nonexistent/drive.json"}, 3,
         "/nonexistent/drive.json was not written: the folder /nonexistent does not exist"},
        {"COM13", {"--port", "COM13", "errors"}, 2, "COM13 has no device: the port names are COM1 to COM12"},
        {"COM12 without a device", {"--port", "COM12", "store"}, 1, "COM12 has no device: "},
        {"report as text", {"report", "x.txt"}, 2, "report writes a PDF: the file name must end in .pdf, not \"x.txt\""},
        {"report without a name", {"report", ""}, 2, "report needs a file name ending in .pdf; the name given is empty"},
        {"log nowhere", {"--log-traffic", "/nonexistent/t.log", "errors"}, 3, "cannot write the traffic log /nonexistent/t.log"},
        {"report nowhere", {"report", "/nonexistent/r.pdf"}, 3, "/nonexistent/r.pdf: the folder /nonexistent does not exist; the drive was not read"},
        {"runs not a runs file", {"report", "r.pdf", "--runs", "/nonexistent/runs.json"}, 3, "/nonexistent/runs.json: cannot read the file: "},
        {"save-run nowhere", {"step-test", "--kp", "1", "--ki", "10", "--current", "1", "--save-run", "/nonexistent/runs.json"}, 3, "/nonexistent/runs.json: the folder /nonexistent does not exist; nothing was sent"},
    };
    const qsizetype framesBefore = loggedFrames(logPath()).size();
    for (const BadRun& run : runs) {
        const CliRun result = cli(run.arguments);
        EXPECT_EQ(result.code, run.code) << run.name;
        EXPECT_EQ(result.err.count('\n'), 1) << run.name << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(run.message)) << run.name << ": " << result.err.toStdString();
        // With --json the failure reaches stdout too, as one object.
        EXPECT_EQ(result.json().value("exit").toInt(), run.code) << run.name << ": " << result.out.toStdString();
        EXPECT_TRUE(result.json().value("error").toString().contains(run.message)) << run.name;
    }
    EXPECT_EQ(loggedFrames(logPath()).size(), framesBefore);
}

// The same rows as the program's --log-traffic: the opening, each request
// and its checked reply, the closing.
TEST_F(CliOnASharedDrive, LogTrafficWritesEveryFrameAndTheLineEvents)
{
    const QString path = file("traffic.log");
    ASSERT_EQ(cli({"--log-traffic", path, "read", "PeakCurrent", "81"}).code, 0);
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<QByteArray> rows = log.readAll().split('\n');
    ASSERT_EQ(rows.takeLast(), QByteArray());
    ASSERT_EQ(rows.size(), 6) << rows.join('\n').toStdString();
    QList<QByteArray> directions;
    for (const QByteArray& row : rows) {
        EXPECT_EQ(row.count('\t'), 5) << row.toStdString();
        directions.append(row.split('\t').at(2));
    }
    EXPECT_EQ(directions, (QList<QByteArray>{"event", "request", "reply", "request", "reply", "event"}));
    EXPECT_TRUE(rows.at(1).contains("\t01 03 00 1F 00 01 ")) << rows.at(1).toStdString();
    EXPECT_TRUE(rows.at(2).contains("\t01 03 02 0C 00 ")) << rows.at(2).toStdString();  // 3072
    EXPECT_TRUE(rows.at(0).contains(drive().devicePath().toUtf8()));
}

// A device path with a tab and a newline in its name (a link to the
// simulator's terminal) stays inside its field of the traffic log: no row is
// forged, and the tool's own lines show it escaped.
TEST_F(CliLineTest, ADevicePathCannotForgeATrafficLogRow)
{
    const QString forged = file("drive\tx\n1\t2026-01-01\tevent\t\tforged row\t");
    ASSERT_TRUE(QFile::link(sim.devicePath(), forged));
    const QString path = file("traffic.log");
    const CliRun run = cliOn(sim, {"--port", forged, "--log-traffic", path, "read", "PeakCurrent"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<QByteArray> rows = log.readAll().split('\n');
    ASSERT_EQ(rows.takeLast(), QByteArray());
    EXPECT_EQ(rows.size(), 4) << rows.join('\n').toStdString();  // opened, request, reply, closed
    for (const QByteArray& row : rows)
        EXPECT_EQ(row.count('\t'), 5) << row.toStdString();
    EXPECT_TRUE(rows.first().contains("drive\\tx\\n1\\t2026-01-01")) << rows.first().toStdString();
}

// Hand-made runs files: megabytes refused at once by their size, a long text
// with its place, escapes shown escaped, a key given twice refused; the drive
// is not read.
TEST_F(CliLineTest, HandMadeRunsFilesStayText)
{
    const CliRun step = cli({"step-test", "--kp", "2000", "--ki", "100", "--current", "1", "--save-run", file("runs.json")});
    ASSERT_EQ(step.code, 0) << step.err.toStdString();
    QFile goodFile(file("runs.json"));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray good = goodFile.readAll();
    const QByteArray port = QJsonDocument::fromJson(good).object().value("port").toString().toUtf8();
    const QList<std::tuple<const char*, QByteArray, const char*>> cases{
        {"port of 10 MB", QByteArray(good).replace("\"port\": \"" + port + "\"", "\"port\": \"" + QByteArray(10 << 20, 'x') + "\""),
         " bytes, more than the 4194304 bytes such a file can have; no report written"},
        {"port of 300 characters", QByteArray(good).replace("\"port\": \"" + port + "\"", "\"port\": \"" + QByteArray(300, 'x') + "\""),
         ": \"port\" holds 300 characters; a text field holds at most 256; no report written"},
        {"escapes", QByteArray(good).replace("\"tested\": \"", "\"tested\": \"\\u001b[2J"),
         ": run 1: \"tested\": \"\\u001b[2J"},
        {"key twice", QByteArray(good).replace("\"kp\": 2000,", "\"kp\": 5, \"kp\": 2000,"),
         ": the key \"kp\" appears twice in one object (line "},
    };
    const qsizetype framesBefore = loggedFrames(logPath()).size();
    for (const auto& [name, content, message] : cases) {
        QFile bad(file(QString::fromLatin1(name) + ".json"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(content);
        bad.close();
        const CliRun report = cliOn(sim, {"report", file("r.pdf"), "--runs", bad.fileName()});
        EXPECT_EQ(report.code, 3) << name;
        EXPECT_EQ(report.err.count('\n'), 1) << name << ": " << report.err.left(300).toStdString();
        EXPECT_TRUE(report.err.contains(message)) << name << ": " << report.err.left(300).toStdString();
        EXPECT_FALSE(report.err.contains('\x1b')) << name;
    }
    EXPECT_EQ(loggedFrames(logPath()).size(), framesBefore) << "the drive was not read";
    EXPECT_FALSE(QFile::exists(file("r.pdf")));
}

// A second drive that stops answering partway through a restore of the
// first drive's configuration: the report names what was written (echoed and
// read back) and what was not, and claims no store.
TEST_F(CliOnASharedDrive, ARestoreOntoADriveThatStopsAnsweringHalfway)
{
    const CliRun backup = cli({"backup", file("drive.json")});
    ASSERT_EQ(backup.code, 0);
    const int kp = valuesOf(backup.json().value("registers").toArray()).value(0);
    ASSERT_NE(kp, 5);
    const QByteArray kpWrite = QStringLiteral("01 06 00 00 %1 %2")
                                   .arg(kp >> 8, 2, 16, QLatin1Char('0'))
                                   .arg(kp & 0xFF, 2, 16, QLatin1Char('0'))
                                   .toUpper()
                                   .toLatin1();
    for (const bool json : {true, false}) {
        e2e::SimProcess other;
        const QString log = file(json ? "other-json.log" : "other-text.log");
        // The restore reads the 20 registers, writes Kp and reads it back:
        // 22 answers. PeakCurrent's write goes unheard; Idle time is never sent.
        ASSERT_TRUE(other.start({"--register", "0=5", "--register", "31=4000", "--register", "79=100", "--register",
                                 "81=500", "--register", "255=5", "--silent-after", "22", "--log", log}))
            << other.errorText().toStdString();
        const CliRun restore = cliOn(other, QStringList{"restore", file("drive.json"), "--store"}
                                                + (json ? QStringList{"--json"} : QStringList{}));
        EXPECT_EQ(restore.code, 1) << restore.err.toStdString();
        EXPECT_EQ(restore.err, "axivane-cli: PeakCurrent (31): no answer, 4 attempts; the restore stopped there\n")
            << restore.err.toStdString();
        if (json) {
            const QJsonObject report = restore.json();
            EXPECT_EQ(report.value("written").toArray(), QJsonArray{"Current Loop Proportional Gain"});
            EXPECT_EQ(report.value("notWritten").toArray(), (QJsonArray{"PeakCurrent", "Idle time"}));
            EXPECT_FALSE(report.value("stored").toBool());
            EXPECT_EQ(report.value("failed").toString(), "PeakCurrent");
            EXPECT_EQ(report.value("failure").toString(), "no answer");
            EXPECT_EQ(report.value("notSent").toArray(), QJsonArray{"Idle time"});
            EXPECT_EQ(report.value("sent").toInt(), 3072);
            EXPECT_EQ(report.value("exit").toInt(), 1);
            EXPECT_TRUE(QFile::exists(report.value("backup").toString()));
        } else {
            // First the backup of what the drive held, then what was written.
            const QString out = QString::fromUtf8(restore.out);
            const QString backupLine = out.section(QLatin1Char('\n'), 0, 0);
            const QString prefix = QStringLiteral("The configuration the drive held before is saved in ");
            ASSERT_TRUE(backupLine.startsWith(prefix)) << out.toStdString();
            QFile backup(backupLine.mid(prefix.size()));
            ASSERT_TRUE(backup.open(QIODevice::ReadOnly)) << backupLine.toStdString();
            const QJsonArray kept = QJsonDocument::fromJson(backup.readAll()).object().value("registers").toArray();
            const auto peak = std::find_if(kept.begin(), kept.end(),
                                           [](const QJsonValue& r) { return r.toObject().value("register") == 31; });
            ASSERT_NE(peak, kept.end());
            EXPECT_EQ(peak->toObject().value("value").toInt(), 4000) << "the value before the restore";
            EXPECT_EQ(out.section(QLatin1Char('\n'), 1),
                      QStringLiteral("Written: Current Loop Proportional Gain (0) = %1\n"
                                     "Not written: PeakCurrent (31): 3072 sent, not confirmed; "
                                     "Idle time (79) (not sent)\n")
                          .arg(kp));
        }

        QList<QByteArray> writes;
        for (const QByteArray& line : loggedFrames(log))
            if (line.contains("\t01 06 "))
                writes.append(line.split('\t').at(1).left(17) + (line.endsWith("\t-") ? " unanswered" : " answered"));
        ASSERT_FALSE(writes.isEmpty());
        EXPECT_EQ(writes.takeFirst(), kpWrite + " answered");
        for (const QByteArray& write : writes)  // only PeakCurrent's attempts; no Idle time, no Store
            EXPECT_EQ(write, "01 06 00 1F 0C 00 unanswered");
    }
}

// A full disk never replaces a good file: the backup's write meets ENOSPC,
// the save is cancelled, the old file keeps every byte, and the tool says so
// in one line with exit 3. The same for the step test's CSV.
TEST_F(CliLineTest, AFullDiskKeepsTheOldFileAndExitsThree)
{
    testing_support::SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    // The old files stand for good ones: what matters is that not a byte changes.
    const QString backupPath = disk.filePath("drive.json");
    const QByteArray good = "{\"a good configuration\": true}\n";
    const QString csvPath = disk.filePath("step.csv");
    for (const auto& [path, bytes] : {std::pair{backupPath, good}, std::pair{csvPath, QByteArray("old samples\n")}}) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(bytes);
    }
    QFile saved(backupPath);
    ASSERT_TRUE(disk.fill());

    const CliRun backup = cliOn(sim, {"backup", backupPath});
    EXPECT_EQ(backup.code, 3);
    EXPECT_EQ(backup.err, "axivane-cli: " + backupPath.toUtf8() + " was not written: No space left on device\n");
    EXPECT_FALSE(backup.out.contains("Saved")) << backup.out.toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), good);

    const CliRun step = cliOn(sim, {"step-test", "--kp", "200", "--ki", "10", "--current", "0.5", "--csv", csvPath});
    EXPECT_EQ(step.code, 3);
    EXPECT_EQ(step.err, "axivane-cli: " + csvPath.toUtf8() + " was not written: No space left on device\n");
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), "old samples\n");
}

// The traffic log is a stream: its first row that cannot be written stops the
// tool before another frame goes out, with one line and exit 3.
TEST_F(CliOnASharedDrive, ATrafficLogOnAFullDiskStopsTheTool)
{
    testing_support::SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    ASSERT_TRUE(disk.fill());
    const qsizetype framesBefore = loggedFrames(logPath()).size();
    const QString log = disk.filePath("traffic.log");
    const CliRun run = cliOn(drive(), {"--log-traffic", log, "backup", file("drive.json")});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.err, "axivane-cli: the traffic log " + log.toUtf8()
                           + " could not be written: No space left on device; stopped\n");
    EXPECT_EQ(loggedFrames(logPath()).size(), framesBefore) << "nothing went on the wire";
    EXPECT_FALSE(QFile::exists(file("drive.json")));
}

// One English line per failed exchange, naming the register and the verdict,
// however many attempts it took; a vanished device is named as such.
TEST_F(CliLineTest, OneLinePerFailure)
{
    e2e::SimProcess corrupt;
    ASSERT_TRUE(corrupt.start({"--corrupt-crc"})) << corrupt.errorText().toStdString();
    const CliRun read = cliOn(corrupt, {"read", "PeakCurrent"});
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.err, "axivane-cli: PeakCurrent (31): the reply failed its CRC check, 4 attempts\n");

    e2e::SimProcess dropping;
    ASSERT_TRUE(dropping.start({"--drop-after-ms", "2500"})) << dropping.errorText().toStdString();
    const CliRun backup = cliOn(dropping, {"backup", file("lost.json")});
    EXPECT_EQ(backup.code, 1);
    EXPECT_EQ(backup.err, "axivane-cli: the line to the drive was lost: " + dropping.devicePath().toUtf8()
                              + " vanished; nothing saved\n");
    EXPECT_FALSE(QFile::exists(file("lost.json")));
}

// On a terminal, one progress line that rewrites itself and is wiped at the
// end; none with --quiet, and none when stderr is not a terminal (every other
// test here reads stderr through a pipe). script(1) gives the tool a terminal.
TEST_F(CliOnASharedDrive, ProgressShowsOnATerminalOnly)
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "script(1) is not installed";
    const auto onATerminal = [this](const QStringList& arguments) {
        QStringList quoted;
        for (const QString& argument : QStringList{AXIVANE_CLI_PATH, "--port", drive().devicePath()} + arguments)
            quoted.append("'" + argument + "'");
        QProcess process;
        process.start("script", {"-qec", quoted.join(' '), "/dev/null"});
        EXPECT_TRUE(process.waitForFinished(60000));
        return CliRun{process.exitCode(), process.readAllStandardOutput(), {}};
    };
    const CliRun shown = onATerminal({"errors"});
    EXPECT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.out.contains("\r\x1b[Kstep 1 of 1: Error Records (16), ")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(" s\r\x1b[K")) << "wiped before the output";
    const CliRun quiet = onATerminal({"--quiet", "errors"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_FALSE(quiet.out.contains("step ")) << quiet.out.toStdString();
}

} // namespace

namespace {

// A drive that answers 400 ms late: with a reply timeout of 1000 ms each of
// the backup's twenty reads is good at its first look, about 1.25 s each.
TEST(CliLineSlowDrive, BackupWithTheLongerReplyTimeout)
{
    QTemporaryDir dir;
    e2e::SimProcess slow;
    ASSERT_TRUE(slow.start({"--reply-delay-ms", "400", "--register", "31=3072", "--log", dir.filePath("sim.log")}))
        << slow.errorText().toStdString();
    QProcess process;
    process.start(QStringLiteral(AXIVANE_CLI_PATH),
                  {"--port", slow.devicePath(), "--json", "--reply-timeout", "1000", "backup", dir.filePath("slow.json")});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonArray rows = json.value("registers").toArray();
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(valuesOf(rows).value(31), 3072);

    QFile log(dir.filePath("sim.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count('\n'), 20) << "one request a register: no attempt was late";
}

} // namespace
