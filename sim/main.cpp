// kr7040-sim: the simulated KR7040 on a serial line, or on a TCP port as a
// serial device server carries one. Prints the device path it serves (or
// tcp://ADDRESS:PORT) as the first line of standard output, then answers requests until it
// receives SIGTERM or SIGINT. SIGUSR1 cuts the line (requests are swallowed)
// and the next SIGUSR1 restores it.

#include "LineServer.h"
#include "TcpLineServer.h"
#include "SimulatedDrive.h"
#include "DriveRegisters.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Signals arrive as readable data on a descriptor, so the event loop handles
// them like any other input: no handler runs in signal context.
class SignalEvents {
public:
    // Must run before any thread starts, so that every thread inherits the mask.
    static sigset_t blockHandledSignals()
    {
        // The same set is blocked here and later handed to signalfd, so every signal the program
        // handles is both blocked and read.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR1);
        // Blocked signals stay pending instead of taking their default action, which for all three
        // ends the process. Pending signals are what signalfd reports.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        return set;
    }

    // A non-blocking descriptor lets the read loop stop once no signal is left. SFD_CLOEXEC keeps
    // it out of any program this process starts.
    SignalEvents(const sigset_t& set, std::function<void(int)> onSignal)
        : fd_(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)), onSignal_(std::move(onSignal))
    {
        // If signalfd fails, fd_ stays negative, no notifier is made and the destructor closes
        // nothing.
        if (fd_ < 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        // The lambda keeps this. Copying is deleted, so the object never moves away from that
        // pointer, and the notifier it owns goes first in the destructor.
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readSignals(); });
    }
    ~SignalEvents()
    {
        // The notifier is reset before close so that it never watches a closed descriptor.
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }
    SignalEvents(const SignalEvents&) = delete;
    SignalEvents& operator=(const SignalEvents&) = delete;

private:
    void readSignals()
    {
        signalfd_siginfo info{};
        // Each read returns one whole signalfd_siginfo record. Looping delivers every signal
        // pending at one activation and ends when read fails with nothing left. Two SIGUSR1 sent
        // before a read can merge into one, because standard signals do not queue.
        while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info))
            onSignal_(int(info.ssi_signo));
    }

    int fd_;
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// One "K=VALUE" pair from the command line, after its range checks.
struct Assignment {
    int key;
    quint16 value;
};

// "K=VALUE" with K in 0..maxKey and VALUE a 16-bit number (decimal or 0x hex).
std::optional<Assignment> parseAssignment(const QString& text, int maxKey)
{
    // More than one '=' gives more than two parts, so "1=2=3" is refused, as is text with no '='.
    const QStringList parts = text.split(QLatin1Char('='));
    if (parts.size() != 2)
        return std::nullopt;
    bool keyOk = false;
    bool valueOk = false;
    const int key = parts[0].trimmed().toInt(&keyOk);
    // Base 0 follows C conventions: "0x1F" is 31, "31" is 31, and a leading 0 reads as octal, so
    // "010" is 8.
    const uint value = parts[1].trimmed().toUInt(&valueOk, 0);
    // A negative key, a key above maxKey, or a value above 0xFFFF (for example 65536) is refused.
    if (!keyOk || !valueOk || key < 0 || key > maxKey || value > 0xFFFF)
        return std::nullopt;
    return Assignment{key, quint16(value)};
}

// The line settings that main() needs after parsing. An empty tcpPort means a serial line: the
// device if one is given, else a pseudo-terminal. dropAfterMs of -1 means the line is never closed
// on a timer.
struct Options {
    QString device;
    std::optional<quint16> tcpPort;
    QHostAddress listenAddress{QHostAddress::LocalHost};
    QString logFile;
    int dropAfterMs = -1;
};

// An empty valueName makes a plain flag; otherwise the option takes one value under that name.
QCommandLineOption option(const QString& name, const QString& help, const QString& valueName = {})
{
    return valueName.isEmpty() ? QCommandLineOption(name, help) : QCommandLineOption(name, help, valueName);
}

// Exit code 2 marks a bad command line, while main() returns 1 when the line or the log cannot be
// opened.
[[noreturn]] void refuse(const QString& message)
{
    std::fprintf(stderr, "kr7040-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// The largest value each numeric option takes: beyond these a fault stops
// being a fault of a line and only stalls the test that asked for it.
constexpr int kMaxReplyDelayMs = 60'000;      // a minute; the program gives up after 12 x 120 ms
constexpr int kMaxStrayBytes = 1024;          // more than twice the longest reply (405 bytes)
// This also caps the counts taken by --corrupt-reads-of, --silent-after and --silent-after-write.
constexpr int kMaxFaultyReplies = 1'000'000;
constexpr int kMaxDropAfterMs = 86'400'000;   // a day
// Windings from a tenth of an ohm to 100 ohm and from 10 uH to 1 H: every
// stepper motor a drive of 8 A and 36 V can run, and no division by zero.
constexpr double kLeastResistanceOhm = 0.1;
constexpr double kMostResistanceOhm = 100;
constexpr double kLeastInductanceH = 1e-5;
constexpr double kMostInductanceH = 1;

// "R,L": ohm and henry, each within its range.
void setWinding(const QString& text, sim::Winding& winding)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool resistanceOk = false;
    bool inductanceOk = false;
    const double ohm = parts.size() == 2 ? parts[0].trimmed().toDouble(&resistanceOk) : 0;
    const double henry = parts.size() == 2 ? parts[1].trimmed().toDouble(&inductanceOk) : 0;
    // The range checks are written negated so that a value for which every comparison is false,
    // such as NaN, fails too. For example, "2,0.002" passes: 0.1 <= 2 <= 100 and 1e-5 <= 0.002 <=
    // 1.
    if (!resistanceOk || !inductanceOk || !(ohm >= kLeastResistanceOhm && ohm <= kMostResistanceOhm)
        || !(henry >= kLeastInductanceH && henry <= kMostInductanceH))
        refuse(QStringLiteral("--winding expects R,L with R from %1 to %2 ohm and L from %3 to %4 henry, not \"%5\"")
                   .arg(kLeastResistanceOhm)
                   .arg(kMostResistanceOhm)
                   .arg(kLeastInductanceH)
                   .arg(kMostInductanceH)
                   .arg(text));
    winding.resistanceOhm = ohm;
    winding.inductanceH = henry;
}

// The value is read in base 10. An empty value fails toInt, "-1" fails the lower bound, and
// "--stray-bytes 2000" fails the maximum of 1024; each ends the program with exit code 2.
int intValue(const QCommandLineParser& parser, const QString& name, int maximum)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0 || value > maximum)
        refuse(QStringLiteral("--%1 needs a whole number from 0 to %2, not \"%3\"")
                   .arg(name)
                   .arg(maximum)
                   .arg(parser.value(name)));
    return value;
}

// "REG" or "REG:COUNT": the register whose reads get a wrong CRC, and how
// many times (-1: every time).
std::optional<std::pair<int, int>> parseCorruptReads(const QString& text)
{
    // Split always yields at least one part, so parts[0] exists even for empty text. Empty text
    // then fails toInt.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    bool regOk = false;
    const int reg = parts[0].trimmed().toInt(&regOk);
    if (!regOk || reg < 0 || reg > 0xFFFF)
        return std::nullopt;
    if (parts.size() == 1)
        return std::pair(reg, -1);
    bool countOk = false;
    const int count = parts[1].trimmed().toInt(&countOk);
    if (!countOk || count < 1 || count > kMaxFaultyReplies)
        return std::nullopt;
    return std::pair(reg, count);
}

// "REG:N[:M]": silent after the Nth write to REG, for M requests or for good.
void setSilentAfterWrite(const QString& text, sim::Faults& faults)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // requestsOk starts true only for the two-part form, which has no M to parse. For three parts,
    // toInt sets it.
    bool regOk = false, countOk = false, requestsOk = parts.size() == 2;
    const int reg = parts.value(0).trimmed().toInt(&regOk);
    const int count = parts.value(1).trimmed().toInt(&countOk);
    // Missing parts read as empty strings through value(), so their toInt fails. For example,
    // "12:3" gives register 12, N 3 and M -1 (silent for good); "12:3:5" gives M 5, and "12:3:0"
    // is accepted with M 0.
    const int requests = parts.size() == 3 ? parts[2].trimmed().toInt(&requestsOk) : -1;
    if (parts.size() < 2 || parts.size() > 3 || !regOk || !countOk || !requestsOk || reg < 0 || reg > 0xFFFF
        || count < 1 || count > kMaxFaultyReplies || (parts.size() == 3 && requests < 0) || requests > kMaxFaultyReplies)
        refuse(QStringLiteral("--silent-after-write expects REG:N or REG:N:M (REG 0-65535, N 1-%1, M 0-%1), not \"%2\"")
                   .arg(kMaxFaultyReplies)
                   .arg(text));
    faults.silentAfterWriteTo = reg;
    faults.silentAfterWrites = count;
    faults.silentRequests = requests;
}

// "PERCENT:MIN-MAX[:SEED]": this share of the replies comes MIN to MAX ms late.
void setLateReplies(const QString& text, sim::Faults& faults)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The range is split on '-', so a negative MIN or MAX can never parse.
    const QStringList range = parts.value(1).split(QLatin1Char('-'));
    bool percentOk = false, minOk = false, maxOk = false, seedOk = parts.size() == 2;
    const int percent = parts.value(0).trimmed().toInt(&percentOk);
    const int minMs = range.value(0).trimmed().toInt(&minOk);
    const int maxMs = range.value(1).trimmed().toInt(&maxOk);
    // Without a seed, the seed is 1, so repeated runs late the same replies. "25:10-40:7" gives 25
    // percent, 10 to 40 ms and seed 7.
    const uint seed = parts.size() == 3 ? parts[2].trimmed().toUInt(&seedOk) : 1;
    if (parts.size() < 2 || parts.size() > 3 || range.size() != 2 || !percentOk || !minOk || !maxOk || !seedOk
        || percent < 1 || percent > 100 || minMs < 1 || maxMs < minMs || maxMs > kMaxReplyDelayMs)
        refuse(QStringLiteral("--late-replies expects PERCENT:MIN-MAX or PERCENT:MIN-MAX:SEED (PERCENT 1-100, "
                              "1 <= MIN <= MAX <= %1 ms), not \"%2\"")
                   .arg(kMaxReplyDelayMs)
                   .arg(text));
    faults.lateRepliesPercent = percent;
    faults.lateMinMs = minMs;
    faults.lateMaxMs = maxMs;
    faults.lateSeed = seed;
}

// Reads the command line into the drive's faults and registers; exits on a bad option.
Options configure(const QCoreApplication& app, sim::SimulatedDrive& drive)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated KR7040 drive. Prints the device it serves, then answers Modbus RTU "
                       "requests until SIGTERM or SIGINT; SIGUSR1 cuts the line and restores it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        option(QStringLiteral("device"), QStringLiteral("Serve this serial device (38400 8N2) instead of a pseudo-terminal."), QStringLiteral("path")),
        option(QStringLiteral("tcp"), QStringLiteral("Serve on this TCP port instead, as a serial device server in raw TCP mode does (0 takes a free port)."), QStringLiteral("port")),
        option(QStringLiteral("listen"), QStringLiteral("With --tcp: the address to listen on (127.0.0.1 unless given)."), QStringLiteral("address")),
        option(QStringLiteral("silent"), QStringLiteral("Never answer.")),
        option(QStringLiteral("reply-delay-ms"), QStringLiteral("Send each reply this long after its request."), QStringLiteral("ms")),
        option(QStringLiteral("late-replies"), QStringLiteral("Send this share of the replies late, each MIN to MAX ms after its request, picked at random (from SEED when given)."), QStringLiteral("PERCENT:MIN-MAX[:SEED]")),
        option(QStringLiteral("stray-bytes"), QStringLiteral("Add this many bytes after each reply."), QStringLiteral("n")),
        option(QStringLiteral("corrupt-crc"), QStringLiteral("Send replies with a wrong CRC.")),
        option(QStringLiteral("wrong-address"), QStringLiteral("Send replies from another slave address.")),
        option(QStringLiteral("wrong-function"), QStringLiteral("Send replies with another function code.")),
        option(QStringLiteral("wrong-byte-count"), QStringLiteral("Send read replies with a wrong byte count.")),
        option(QStringLiteral("wrong-echo"), QStringLiteral("Echo writes with a different value.")),
        option(QStringLiteral("corrupt-reads-of"), QStringLiteral("Send a wrong CRC in replies to reads of register REG, COUNT times (every time without :COUNT)."), QStringLiteral("REG[:COUNT]")),
        option(QStringLiteral("refuse-register"), QStringLiteral("Refuse every read and write of register REG with Modbus exception CODE (2, illegal data address, unless given)."), QStringLiteral("REG[=CODE]")),
        option(QStringLiteral("faulty-replies"), QStringLiteral("Apply the faults to this many requests only, then heal."), QStringLiteral("n")),
        option(QStringLiteral("silent-after"), QStringLiteral("Answer this many requests, then never again."), QStringLiteral("n")),
        option(QStringLiteral("silent-after-write"), QStringLiteral("Take the Nth write to register REG without echoing it, then answer nothing for M requests (ever again without :M)."), QStringLiteral("REG:N[:M]")),
        option(QStringLiteral("drop-after-ms"), QStringLiteral("Close the line this long after start."), QStringLiteral("ms")),
        option(QStringLiteral("error-record"), QStringLiteral("Set error record K (0-9) to VALUE; repeatable."), QStringLiteral("K=VALUE")),
        option(QStringLiteral("register"), QStringLiteral("Set holding register N to VALUE; repeatable."), QStringLiteral("N=VALUE")),
        option(QStringLiteral("winding"), QStringLiteral("The motor winding the current loop drives: resistance in ohm and inductance in henry (2,0.002 unless given)."), QStringLiteral("R,L")),
        option(QStringLiteral("log"), QStringLiteral("Write one line per request: time in ms, request and reply in hex."), QStringLiteral("file")),
    });
    // A bad option ends the program with exit code 2, as do bad values below.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "kr7040-sim: %s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    // showHelp and showVersion print and end the process, so neither returns here.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        refuse(QStringLiteral("unexpected argument \"%1\"; every setting is an option (see --help)")
                   .arg(parser.positionalArguments().constFirst()));

    // Each fault below changes only when its option is given. The other fields keep the values the
    // drive already has.
    sim::Faults& faults = drive.faults();
    faults.silent = parser.isSet(QStringLiteral("silent"));
    faults.corruptCrc = parser.isSet(QStringLiteral("corrupt-crc"));
    faults.wrongAddress = parser.isSet(QStringLiteral("wrong-address"));
    faults.wrongFunction = parser.isSet(QStringLiteral("wrong-function"));
    faults.wrongByteCount = parser.isSet(QStringLiteral("wrong-byte-count"));
    faults.wrongEcho = parser.isSet(QStringLiteral("wrong-echo"));
    if (parser.isSet(QStringLiteral("reply-delay-ms")))
        faults.replyDelayMs = intValue(parser, QStringLiteral("reply-delay-ms"), kMaxReplyDelayMs);
    if (parser.isSet(QStringLiteral("stray-bytes")))
        faults.strayBytes = intValue(parser, QStringLiteral("stray-bytes"), kMaxStrayBytes);
    if (parser.isSet(QStringLiteral("faulty-replies")))
        faults.faultyReplies = intValue(parser, QStringLiteral("faulty-replies"), kMaxFaultyReplies);
    if (parser.isSet(QStringLiteral("silent-after")))
        faults.answersLeft = intValue(parser, QStringLiteral("silent-after"), kMaxFaultyReplies);
    if (parser.isSet(QStringLiteral("corrupt-reads-of"))) {
        const QString text = parser.value(QStringLiteral("corrupt-reads-of"));
        const auto corrupt = parseCorruptReads(text);
        if (!corrupt)
            refuse(QStringLiteral("--corrupt-reads-of expects REG or REG:COUNT (REG 0-65535, COUNT 1-%1), not \"%2\"")
                       .arg(kMaxFaultyReplies)
                       .arg(text));
        faults.corruptReadsOf = corrupt->first;
        faults.corruptReadsLeft = corrupt->second;
    }

    if (parser.isSet(QStringLiteral("late-replies")))
        setLateReplies(parser.value(QStringLiteral("late-replies")), faults);
    if (parser.isSet(QStringLiteral("silent-after-write")))
        setSilentAfterWrite(parser.value(QStringLiteral("silent-after-write")), faults);
    if (parser.isSet(QStringLiteral("refuse-register"))) {
        const QString text = parser.value(QStringLiteral("refuse-register"));
        // A bare REG gets "=2" appended so that one parser handles both forms: "300" becomes
        // register 300 with code 2. "300=" fails, because an empty code does not parse.
        const auto refusal = text.contains(QLatin1Char('=')) ? parseAssignment(text, 0xFFFF)
                                                             : parseAssignment(text + QStringLiteral("=2"), 0xFFFF);
        // The code must fit the single byte it is stored in, and 0 is refused.
        if (!refusal || refusal->value < 1 || refusal->value > 255)
            refuse(QStringLiteral("--refuse-register expects REG or REG=CODE (REG 0-65535, CODE 1-255), not \"%1\"")
                       .arg(text));
        faults.refuseRegister = refusal->key;
        faults.refuseCode = quint8(refusal->value);
    }

    // values() returns every occurrence, applied in the order given. Each key must be below
    // kErrorRecordCount.
    for (const QString& text : parser.values(QStringLiteral("error-record"))) {
        const auto record = parseAssignment(text, sim::registers::kErrorRecordCount - 1);
        if (!record)
            refuse(QStringLiteral("--error-record expects K=VALUE with K 0-9, not \"%1\"").arg(text));
        drive.setErrorRecord(record->key, record->value);
    }
    for (const QString& text : parser.values(QStringLiteral("register"))) {
        const auto assignment = parseAssignment(text, 0xFFFF);
        if (!assignment)
            refuse(QStringLiteral("--register expects N=VALUE, not \"%1\"").arg(text));
        // The key passed the check against 0xFFFF, so the cast keeps it whole.
        drive.setReg(quint16(assignment->key), assignment->value);
    }

    if (parser.isSet(QStringLiteral("winding")))
        setWinding(parser.value(QStringLiteral("winding")), drive.winding());

    Options options;
    options.device = parser.value(QStringLiteral("device"));
    // An empty or blank path is refused, because an empty device makes main() serve a
    // pseudo-terminal instead.
    if (parser.isSet(QStringLiteral("device")) && options.device.trimmed().isEmpty())
        refuse(QStringLiteral("--device needs the path of a serial device; leave the option out to serve a pseudo-terminal"));
    if (parser.isSet(QStringLiteral("tcp"))) {
        if (parser.isSet(QStringLiteral("device")))
            refuse(QStringLiteral("--tcp and --device each name the line to serve; give one of them"));
        // Port 0 is accepted and makes the server pick a free port, which devicePath() then
        // reports.
        options.tcpPort = quint16(intValue(parser, QStringLiteral("tcp"), 65535));
    }
    if (parser.isSet(QStringLiteral("listen"))) {
        // This check relies on --tcp having been read above.
        if (!options.tcpPort)
            refuse(QStringLiteral("--listen goes with --tcp"));
        // setAddress takes only an IPv4 or IPv6 literal, so a host name such as "localhost" is
        // refused.
        if (!options.listenAddress.setAddress(parser.value(QStringLiteral("listen"))))
            refuse(QStringLiteral("--listen needs an IP address such as 127.0.0.1 or 0.0.0.0, not \"%1\"")
                       .arg(parser.value(QStringLiteral("listen"))));
    }
    options.logFile = parser.value(QStringLiteral("log"));
    if (parser.isSet(QStringLiteral("drop-after-ms")))
        options.dropAfterMs = intValue(parser, QStringLiteral("drop-after-ms"), kMaxDropAfterMs);
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    // The mask is set before QCoreApplication exists, so every thread started later inherits it.
    const sigset_t handled = SignalEvents::blockHandledSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr7040-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AXIVANE_VERSION));

    sim::SimulatedDrive drive;
    // configure() exits the process itself on any bad option, so the code below sees only valid
    // options.
    const Options options = configure(app, drive);

    QString reason;
    std::unique_ptr<sim::ServedLine> line;
    bool opened = false;
    if (options.tcpPort) {
        auto network = std::make_unique<sim::TcpLineServer>(drive);
        opened = network->listen(options.listenAddress, *options.tcpPort, &reason);
        // The line moves into the ServedLine owner whether or not opening worked, so the failure
        // branch below can still read reason.
        line = std::move(network);
    } else {
        auto serial = std::make_unique<sim::LineServer>(drive);
        opened = options.device.isEmpty() ? serial->openPseudoTerminal(&reason) : serial->openDevice(options.device, &reason);
        line = std::move(serial);
    }
    sim::ServedLine& server = *line;
    // A line that cannot be opened or listened on ends the program with code 1, before anything is
    // printed on standard output.
    if (!opened) {
        std::fprintf(stderr, "kr7040-sim: %s\n", qPrintable(reason));
        return 1;
    }
    // The log is set only after the line is open, and a log that cannot be opened also ends the
    // program with code 1.
    if (!options.logFile.isEmpty() && !server.setLogFile(options.logFile, &reason)) {
        std::fprintf(stderr, "kr7040-sim: log %s: %s\n", qPrintable(options.logFile), qPrintable(reason));
        return 1;
    }

    // signalEvents is declared after line, so it is destroyed first and its callback never
    // outlives the server it uses.
    SignalEvents signalEvents(handled, [&server](int signal) {
        // Each SIGUSR1 flips the cut. SIGTERM and SIGINT stop the event loop, so exec returns and
        // the destructors close the line.
        if (signal == SIGUSR1)
            server.setLineCut(!server.lineCut());
        else
            QCoreApplication::quit();
    });
    if (options.dropAfterMs >= 0)
        QTimer::singleShot(options.dropAfterMs, &server, [&server] { server.closeLine(); });

    // Whoever started us waits for this line before opening the device.
    std::printf("%s\n", qPrintable(server.devicePath()));
    // When standard output is a pipe, printf buffers it, so without this flush the path would not
    // reach the waiting parent.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
