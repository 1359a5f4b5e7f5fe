// How close the link's real pacing comes to the floor its waits set, and what
// the waiting costs in CPU. Runs against kr7040-sim on a pseudo-terminal with
// the production port and clock, 38 kBd and 120 ms between frames, the
// settings of the first connection; then the same over TCP loopback
// (kr7040-sim --tcp), the way a drive behind a device server is reached, and
// the two ratios side by side.
//
//   pacing ratio = wall time / (sum of the waits the link asked for
//                               + the request and reply bytes' time on the line)
//   CPU load     = CPU seconds of this process / wall seconds
//
// A ratio near 1 means every wait ends promptly once its time has passed; a
// low CPU load means the waits sleep instead of spinning. Targets: ratio at
// most 1.02, CPU load at most 0.02.
//
// With --monitor the traffic monitor is open and showing rows the whole time:
// run both ways, the ratio may differ by at most 0.005 and the CPU load by at
// most 0.01. Both runs make a QApplication so that only the monitor differs.

#include "SimProcess.h"
#include "link/Link.h"
#include "link/QtClock.h"
#include "link/DevicePort.h"
#include "drive/Registers.h"
#include "monitor/TrafficMonitorWindow.h"
#include "support/LinkFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

constexpr int kReads = 30;
constexpr int kWrites = 30;
constexpr int kBaud = 38400;
// 8N2: a start bit, 8 data bits and 2 stop bits, 11 bits a character, so one
// byte holds the line for 11 / 38400 s = 0.286 ms.
constexpr double kMsPerByte = 11.0 * 1000.0 / kBaud;
constexpr int kReadBytes = 8 + 7;   // request + 1-register reply
constexpr int kWriteBytes = 8 + 8;  // request + echo

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    double wallMs = 0;
    double floorMs = 0;
    double ratio() const { return wallMs / floorMs; }
};

// The exchanges on one line, its figures printed; nothing when the line did not open.
std::optional<Figures> measure(const QString& line, const QStringList& simArguments, bool withMonitor, int& failures)
{
    e2e::SimProcess sim;
    if (!sim.start(simArguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorText()));
        return std::nullopt;
    }
    drivelink::DevicePort port;
    QString reason;
    if (!port.open(sim.devicePath(), kBaud, &reason)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(sim.devicePath()), qPrintable(reason));
        return std::nullopt;
    }
    drivelink::QtClock realClock;
    testing_support::CountingClock clock(realClock);
    drivelink::Link link(port, clock);
    int faults = 0;
    QObject::connect(&link, &drivelink::Link::linkFault, [&faults](drivelink::LinkFault fault) {
        ++faults;
        std::fprintf(stderr, "link fault %d\n", int(fault));
    });
    link.setKiloBaud(kBaud / 1000);
    link.setInterFrameDelayMs(120);
    std::unique_ptr<monitor::TrafficMonitorWindow> monitorWindow;
    if (withMonitor) {
        monitorWindow = std::make_unique<monitor::TrafficMonitorWindow>(link);
        monitorWindow->show();
        // The first show loads fonts and lays the window out once: a cost of
        // opening it, not of listening, so it is spent before the clock starts.
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }

    const int failuresBefore = failures;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < kReads + kWrites; ++i) {
        const bool ok = i % 2 == 0
            ? link.read(drivelink::reg::CurrentLoopProportionalGain).ok()
            : link.write(drivelink::reg::CurrentLoopProportionalGain, quint16(1000 + i)).ok();
        failures += ok ? 0 : 1;
    }
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000.0;

    // Over TCP the device server's serial line would take the same time; the
    // floor counts it either way, so the two ratios compare.
    const double lineMs = kMsPerByte * (kReads * kReadBytes + kWrites * kWriteBytes);
    const double floorMs = double(clock.requestedMs()) + lineMs;
    std::printf("--- %s (%s)\n", qPrintable(line), qPrintable(sim.devicePath()));
    std::printf("traffic monitor      %s\n",
                monitorWindow ? qPrintable(QStringLiteral("open, %1 rows").arg(monitorWindow->model().rowCount() + monitorWindow->model().pendingCount()))
                              : "closed");
    std::printf("exchanges            %d reads + %d writes, %d failed, %d link faults\n", kReads, kWrites,
                failures - failuresBefore, faults);
    std::printf("waits                %d, %lld ms asked for\n", clock.waits(), clock.requestedMs());
    std::printf("bytes on the line    %.1f ms at %d baud, 11 bits a byte\n", lineMs, kBaud);
    std::printf("pacing floor         %.1f ms\n", floorMs);
    std::printf("wall time            %.1f ms\n", wallMs);
    std::printf("(a) wall / floor     %.4f   (target <= 1.02)\n", wallMs / floorMs);
    // A pseudo-terminal moves bytes at once, so the line time above is never
    // really spent; against the waits alone the figure shows the waits' own lag.
    std::printf("    wall / waits      %.4f   (%.2f ms late per wait)\n", wallMs / double(clock.requestedMs()),
                (wallMs - double(clock.requestedMs())) / clock.waits());
    std::printf("(b) CPU s / wall s   %.4f   (target <= 0.02; %.1f ms CPU)\n", cpuMs / wallMs, cpuMs);
    return Figures{wallMs, floorMs};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool withMonitor = QApplication::arguments().contains(QStringLiteral("--monitor"));

    int failures = 0;
    const auto pty = measure(QStringLiteral("pseudo-terminal"), {}, withMonitor, failures);
    const auto tcp = measure(QStringLiteral("TCP loopback"), {QStringLiteral("--tcp"), QStringLiteral("0")},
                             withMonitor, failures);
    if (!pty || !tcp)
        return 1;
    std::printf("--- wall / floor: pseudo-terminal %.4f, TCP loopback %.4f\n", pty->ratio(), tcp->ratio());
    return failures == 0 ? 0 : 1;
}
