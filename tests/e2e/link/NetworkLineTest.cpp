// axivane-cli as a user runs it against kr7040-sim: a drive that refuses, a
// drive that answers late, a drive behind a device server on the network, and
// a whole line of drives backed up at once.
#include "SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct CliRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

CliRun cli(const QString& port, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(AXIVANE_CLI_PATH), QStringList{"--port", port} + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QList<QByteArray> linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The same drive twice: its settings, the winding it runs the step on.
const QStringList kDrive{"--register", "31=3072", "--register", "81=500", "--register", "255=5"};

} // namespace

// The tool's line names the refusal at once: one request on the wire, exit 1,
// and the traffic log's row decoded with the verdict "refused".
TEST(RefusingDrive, isNamedAfterOneAttempt)
{
    QTemporaryDir dir;
    e2e::SimProcess sim;
    ASSERT_TRUE(sim.start({"--refuse-register", "31", "--log", dir.filePath("sim.log")})) << sim.errorText().toStdString();

    QElapsedTimer took;
    took.start();
    const CliRun run = cli(sim.devicePath(), {"--log-traffic", dir.filePath("traffic.log"), "read", "31"});
    const qint64 ms = took.elapsed();

    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.toStdString(),
              "axivane-cli: PeakCurrent (31): the drive refused the read: exception 2, illegal data address\n");
    EXPECT_EQ(linesOf(dir.filePath("sim.log")).size(), 1) << "one attempt";
    const QList<QByteArray> rows = linesOf(dir.filePath("traffic.log"));
    ASSERT_FALSE(rows.isEmpty());
    bool refusedRow = false;
    for (const QByteArray& row : rows)
        refusedRow = refusedRow || row.contains("\treply\t01 83 02 C0 F1\texception 2, illegal data address\trefused");
    EXPECT_TRUE(refusedRow) << rows.join('\n').toStdString();
    std::printf("[ figures  ] a refusal is reported %lld ms after the tool started (one attempt)\n", ms);

    const CliRun json = cli(sim.devicePath(), {"--json", "write", "31=2048"});
    EXPECT_EQ(json.code, 1);
    const QJsonObject failure = json.json().value("failure").toObject();
    EXPECT_EQ(failure.value("verdict").toString(), "refused");
    EXPECT_EQ(failure.value("exception").toInt(), 2);
    EXPECT_EQ(failure.value("exceptionName").toString(), "illegal data address");
    EXPECT_EQ(failure.value("attempts").toInt(), 1);
}

// The advice is a figure measured on a real line, so the test takes it at its
// word: the reply timeout it names must serve.
TEST(LateDrive, isToldWhichReplyTimeoutServes)
{
    e2e::SimProcess sim;
    ASSERT_TRUE(sim.start({"--reply-delay-ms", "400"})) << sim.errorText().toStdString();

    const CliRun late = cli(sim.devicePath(), {"read", "31"});
    EXPECT_EQ(late.code, 1);
    static const QRegularExpression advice(
        QStringLiteral("^axivane-cli: PeakCurrent \\(31\\): the reply came late, 4 attempts; the drive answers "
                       "about (\\d+) ms late, try --reply-timeout (\\d+)\n$"));
    const QRegularExpressionMatch match = advice.match(QString::fromUtf8(late.err));
    ASSERT_TRUE(match.hasMatch()) << late.err.toStdString();
    const int lateMs = match.captured(1).toInt();
    // The drive cannot answer sooner than its 400 ms; a busy machine may make
    // it look later, and the advised wait below is what must serve.
    EXPECT_GE(lateMs, 300);
    std::printf("[ figures  ] %s", late.err.constData());

    const CliRun advised = cli(sim.devicePath(), {"--reply-timeout", match.captured(2), "read", "31"});
    EXPECT_EQ(advised.code, 0) << advised.err.toStdString();
}

// A backup over the network is the backup over a serial line: the same file
// but for where and when it was taken.
TEST(OverTheNetwork, aBackupIsThePtyBackupButForPortAndDate)
{
    QTemporaryDir dir;
    e2e::SimProcess serial;
    e2e::SimProcess network;
    ASSERT_TRUE(serial.start(kDrive)) << serial.errorText().toStdString();
    ASSERT_TRUE(network.start(kDrive + QStringList{"--tcp", "0"})) << network.errorText().toStdString();
    ASSERT_TRUE(network.devicePath().startsWith("tcp://127.0.0.1:")) << network.devicePath().toStdString();

    ASSERT_EQ(cli(serial.devicePath(), {"backup", dir.filePath("pty.json")}).code, 0);
    const CliRun overTcp = cli(network.devicePath(), {"backup", dir.filePath("tcp.json")});
    ASSERT_EQ(overTcp.code, 0) << overTcp.err.toStdString();

    const auto withoutPortAndDate = [](QList<QByteArray> lines) {
        lines.removeIf([](const QByteArray& line) {
            return line.trimmed().startsWith("\"port\"") || line.trimmed().startsWith("\"saved\"");
        });
        return lines;
    };
    const QList<QByteArray> pty = linesOf(dir.filePath("pty.json"));
    const QList<QByteArray> tcp = linesOf(dir.filePath("tcp.json"));
    EXPECT_EQ(withoutPortAndDate(tcp), withoutPortAndDate(pty));
    EXPECT_EQ(tcp.size(), pty.size());
    EXPECT_TRUE(tcp.join('\n').contains(network.devicePath().toUtf8()));
}

TEST(OverTheNetwork, tuneAndReportWork)
{
    QTemporaryDir dir;
    e2e::SimProcess network;
    ASSERT_TRUE(network.start(kDrive + QStringList{"--tcp", "0"})) << network.errorText().toStdString();

    const CliRun tune = cli(network.devicePath(), {"--json", "tune", "--current", "1", "--max-tests", "3"});
    EXPECT_TRUE(tune.code == 0 || tune.code == 4) << tune.err.toStdString();
    EXPECT_GT(tune.json().value("kp").toInt(), 0);

    const CliRun report = cli(network.devicePath(), {"report", dir.filePath("report.pdf")});
    ASSERT_EQ(report.code, 0) << report.err.toStdString();
    QFile pdf(dir.filePath("report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// Each way a connection fails has its own message, and nothing is sent.
TEST(OverTheNetwork, eachConnectFailureSaysWhat)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedAt = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    const CliRun refused = cli(refusedAt, {"read", "31"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("The connection was refused: nothing listens on port")) << refused.err.toStdString();

    const CliRun unknown = cli("tcp://no-such-device-server.invalid:4001", {"read", "31"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("The name no-such-device-server.invalid does not resolve to an address."))
        << unknown.err.toStdString();

    // An address of the documentation range: on a machine with a network it
    // is never answered (the connect runs out of time), on one without it has
    // no route, and a firewall may refuse it. Whichever, the message says so.
    const CliRun nowhere = cli("tcp://192.0.2.1:4001", {"read", "31"});
    EXPECT_EQ(nowhere.code, 1);
    EXPECT_TRUE(nowhere.err.contains("No connection within 1440 ms") || nowhere.err.contains("No route to 192.0.2.1")
                || nowhere.err.contains("The connection was refused"))
        << nowhere.err.toStdString();

    const CliRun malformed = cli("tcp://10.0.0.5", {"read", "31"});
    EXPECT_EQ(malformed.code, 2);
    EXPECT_TRUE(malformed.err.contains("is not a network address: write tcp://HOST:PORT")) << malformed.err.toStdString();
}

// Eight drives on eight lines, backed up by eight tools at once: each file is
// its own drive's, and no tool writes anything but its file (no settings, no
// lock), so they need nothing from each other.
TEST(ManyDrives, eightBackupsAtOnceWithXargs)
{
    constexpr int kDrives = 8;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<e2e::SimProcess>> drives;
    QStringList ports;
    for (int i = 0; i < kDrives; ++i) {
        drives.push_back(std::make_unique<e2e::SimProcess>());
        ASSERT_TRUE(drives.back()->start({"--register", QStringLiteral("31=%1").arg(1024 + i)}))
            << drives.back()->errorText().toStdString();
        ports << drives.back()->devicePath();
    }
    QFile list(dir.filePath("line.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(ports.join('\n').toUtf8() + '\n');
    list.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("backups"));

    const auto backUp = [&](int parallel, const QString& listFile) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(dir.filePath("backups"));
        const QString script = QStringLiteral(
            "xargs -P %1 -I{} sh -c '\"$0\" --quiet --port \"$1\" backup \"$(basename \"$1\").json\"' '%2' {} < '%3'")
                                   .arg(parallel)
                                   .arg(QStringLiteral(AXIVANE_CLI_PATH), listFile);
        QElapsedTimer took;
        took.start();
        shell.start("sh", {"-c", script});
        EXPECT_TRUE(shell.waitForFinished(300000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        return took.elapsed();
    };

    QFile one(dir.filePath("one.txt"));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write(ports.first().toUtf8() + '\n');
    one.close();
    const qint64 oneMs = backUp(1, one.fileName());
    const qint64 allMs = backUp(kDrives, list.fileName());

    for (int i = 0; i < kDrives; ++i) {
        QFile file(dir.filePath("backups/" + QFileInfo(ports.at(i)).fileName() + ".json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QJsonObject backup = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(backup.value("port").toString(), ports.at(i));
        bool found = false;
        for (const QJsonValue& row : backup.value("registers").toArray())
            if (row.toObject().value("register").toInt() == 31) {
                EXPECT_EQ(row.toObject().value("value").toInt(), 1024 + i);
                found = true;
            }
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(QDir(dir.filePath("home")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "a tool keeps no settings";
    std::printf("[ figures  ] one drive backed up in %lld ms; %d drives at once (xargs -P %d) in %lld ms\n", oneMs,
                kDrives, kDrives, allMs);
}

namespace {

// A peer on the network that answers every connection with an endless stream
// of bytes, from a thread of its own while the test waits for the tool.
class FloodingPeer {
public:
    FloodingPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { flood(); });
    }
    ~FloodingPeer()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    bool listening() const { return port_ != 0; }

private:
    void flood()
    {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray chunk(64 * 1024, char(0x01));
        while (!stop_ && ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) > 0) {
        }
        ::close(client);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// A peer that floods: the attempt ends on too many bytes at once, and the
// tool takes in only a few frames' worth however long it is let wait.
TEST(FloodingPeer, endsTheAttemptAtOnceAndBuffersLittle)
{
    FloodingPeer peer;
    ASSERT_TRUE(peer.listening());
    const CliRun run = cli(peer.address(), {"--reply-timeout", "5000", "--attempts", "1", "read", "31"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("axivane-cli: PeakCurrent (31): the reply was too long (")) << run.err.toStdString();
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    std::printf("[ figures  ] the largest child so far peaked at %ld kB\n", children.ru_maxrss);
    EXPECT_LT(children.ru_maxrss, 100 * 1024) << "kB: the flood was taken in";
}

// A slave that answers 15 % of its requests 1.3 to 2.3 s late: a backup
// holds the drive's values, as a backup of the same drive without the fault
// does, or it fails and says so.
TEST(LateSlave, aBackupHoldsTheDrivesValuesOrFailsLoudly)
{
    QTemporaryDir dir;
    e2e::SimProcess healthy;
    e2e::SimProcess late;
    const QStringList values{"--register", "31=3072", "--register", "81=2", "--register", "149=1",
                             "--register", "64=4", "--register", "255=5"};
    ASSERT_TRUE(healthy.start(values)) << healthy.errorText().toStdString();
    ASSERT_TRUE(late.start(values + QStringList{"--late-replies", "15:1300-2300:3"})) << late.errorText().toStdString();
    ASSERT_EQ(cli(healthy.devicePath(), {"backup", dir.filePath("healthy.json")}).code, 0);

    const CliRun run = cli(late.devicePath(), {"backup", dir.filePath("late.json")});
    const auto registersOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().value("registers")
                                              : QJsonValue();
    };
    if (run.code == 0)
        EXPECT_EQ(registersOf(dir.filePath("late.json")), registersOf(dir.filePath("healthy.json")));
    else
        EXPECT_TRUE(run.err.startsWith("axivane-cli: ") && run.err.contains("; nothing saved")) << run.err.toStdString();
    std::printf("[ figures  ] a backup from a slave that answers 15 %% late: exit %d\n", run.code);
}

// Two names of one line (a link, as /dev/serial/by-id/... is one): while one
// tool talks on it, a second through the other name hears "busy" and whose.
TEST(OneLine, aSecondToolThroughAnotherNameHearsBusyAndWhose)
{
    QTemporaryDir dir;
    e2e::SimProcess sim;
    const QString log = dir.filePath("sim.log");
    ASSERT_TRUE(sim.start({"--reply-delay-ms", "60", "--log", log})) << sim.errorText().toStdString();
    const QString otherName = dir.filePath("by-id-KR7040");
    ASSERT_TRUE(QFile::link(sim.devicePath(), otherName));

    QProcess first;
    first.start(QStringLiteral(AXIVANE_CLI_PATH), {"--port", sim.devicePath(), "backup", dir.filePath("first.json")});
    ASSERT_TRUE(first.waitForStarted());
    for (int i = 0; i < 1200 && linesOf(log).isEmpty() && first.state() == QProcess::Running; ++i)
        first.waitForFinished(50);
    ASSERT_FALSE(linesOf(log).isEmpty()) << "the first tool never reached the drive";

    const CliRun second = cli(otherName, {"read", "31"});
    EXPECT_EQ(second.code, 1) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(" is busy: ")) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QByteArray("process ") + QByteArray::number(first.processId())))
        << second.err.toStdString();
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
}
