// How close a backup of the whole configuration comes to the floor its waits
// set, over kr7040-sim on a pseudo-terminal with the production port and
// clock at 38 kBd, as axivane-cli backup runs it:
//
//   pacing ratio = wall time / (sum of the waits the link asked for
//                               + the request and reply bytes' time on the line)
//
// Target: at most 1.02 (the link benchmark's figure).

#include "SimProcess.h"
#include "support/LinkFakes.h"
#include "driveconfig/ConfigFile.h"
#include "driveconfig/DriveTransfers.h"
#include "link/Link.h"
#include "link/Pacing.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBaud = 38400;
// 8N2: 11 bits a character, so one byte holds the line for 0.286 ms.
constexpr double kMsPerByte = 11.0 * 1000.0 / kBaud;
constexpr int kReadBytes = 8 + 7;  // request + 1-register reply

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    e2e::SimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorText()));
        return 1;
    }
    drivelink::QtSerialPort port;
    drivelink::QtClock realClock;
    testing_support::CountingClock clock(realClock);
    drivelink::Link link(port, clock);
    QObject::connect(&link, &drivelink::Link::linkFault,
                     [](drivelink::LinkFault fault) { std::fprintf(stderr, "link fault %d\n", int(fault)); });
    link.setKiloBaud(kBaud / 1000);
    link.setInterFrameDelayMs(drivelink::interFrameDelayFor(0, kBaud / 1000));
    QString reason;
    if (!link.openPort(sim.devicePath(), kBaud, &reason)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(sim.devicePath()), qPrintable(reason));
        return 1;
    }

    QTemporaryDir dir;
    QElapsedTimer wall;
    wall.start();
    const auto configuration = driveconfig::readConfiguration(link);
    const bool saved = configuration && driveconfig::saveConfiguration(dir.filePath("drive.json"), *configuration);
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;

    const int reads = int(driveconfig::configurationRegisters().size());
    const double lineMs = kMsPerByte * reads * kReadBytes;
    const double floorMs = double(clock.requestedMs()) + lineMs;
    std::printf("backup               %d registers read, %s\n", reads, saved ? "saved" : "FAILED");
    std::printf("waits asked for      %lld ms\n", clock.requestedMs());
    std::printf("bytes on the line    %.1f ms at %d baud, 11 bits a byte\n", lineMs, kBaud);
    std::printf("pacing floor         %.1f ms\n", floorMs);
    std::printf("wall time            %.1f ms\n", wallMs);
    std::printf("wall / floor         %.4f   (target <= 1.02)\n", wallMs / floorMs);
    return saved ? 0 : 1;
}
