// The traffic monitor holding its full 100 000 rows must scroll and filter
// without a stall a user would see. A stall shows at about 50 ms, so that is
// the mark each step's slowest time is printed against.
//
// The rows are what a long session records: requests and replies of reads and
// writes over a few registers, one failed reply in fifty, now and then a line
// event. The window is shown at its own size on the current platform (run it
// with QT_QPA_PLATFORM=offscreen or under Xvfb).

#include "link/Link.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "link/TrafficRecorder.h"
#include "monitor/TrafficModel.h"
#include "monitor/TrafficMonitorWindow.h"
#include "support/LinkFakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using drivelink::TrafficRow;

constexpr int kRows = monitor::TrafficModel::kDefaultCap;
constexpr double kVisibleStallMs = 50.0;

TrafficRow recordedRow(int i)
{
    static constexpr int kRegisters[] = {31, 79, 148, 255, 5};
    TrafficRow row;
    row.msSincePortOpened = i * 120;
    row.wallClock = QDateTime::currentDateTime();
    row.reg = kRegisters[(i / 2) % 5];
    if (i % 997 == 0) {
        row.kind = TrafficRow::Kind::Event;
        row.reg = -1;
        row.decoded = QStringLiteral("connect: COM1 (/dev/ttyUSB0), 38400 baud");
        return row;
    }
    row.kind = i % 2 == 0 ? TrafficRow::Kind::Request : TrafficRow::Kind::Reply;
    row.bytes = QByteArray::fromHex("01031000001f0000");
    row.decoded = QStringLiteral("read register %1, count 1").arg(row.reg);
    if (row.kind == TrafficRow::Kind::Reply) {
        const bool failed = i % 50 == 1;
        row.verdict = failed ? drivelink::ReplyVerdict::BadCrc : drivelink::ReplyVerdict::Good;
        row.failure = failed;
        row.decoded = QStringLiteral("register %1 = %2").arg(row.reg).arg(i % 4096);
    }
    return row;
}

double msOf(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

void printSteps(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double slowest = ms.back();
    std::printf("%-34s %5zu steps, median %7.2f ms, slowest %7.2f ms  (%s %.0f ms)\n", what, ms.size(),
                ms[ms.size() / 2], slowest, slowest <= kVisibleStallMs ? "under" : "OVER", kVisibleStallMs);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    drivelink::QtSerialPort port;
    drivelink::QtClock clock;
    // The monitor listens to a link; this one never opens its port.
    drivelink::Link link(port, clock);
    monitor::TrafficMonitorWindow window(link);
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<QTableView*>(QStringLiteral("trafficRows"));
    auto* failuresOnly = window.findChild<QCheckBox*>(QStringLiteral("failuresOnly"));
    auto* registerFilter = window.findChild<QComboBox*>(QStringLiteral("registerFilter"));
    if (!view || !failuresOnly || !registerFilter) {
        std::fprintf(stderr, "the monitor's controls were not found\n");
        return 1;
    }
    auto repaint = [view] { view->viewport()->repaint(); };

    for (int i = 0; i < kRows; ++i)
        window.model().append(recordedRow(i));
    std::printf("rows                               %d, window %dx%d\n", kRows, window.width(), window.height());
    printSteps("one batch of 100 000 rows joins", {msOf([&] {
                   window.model().flush();
                   view->scrollToBottom();
                   repaint();
               })});

    std::vector<double> repaints;
    for (int i = 0; i < 50; ++i)
        repaints.push_back(msOf(repaint));
    printSteps("repaint at the newest rows", repaints);

    // Page up from the newest rows to the oldest, as a user holding Page Up.
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> pages;
    const int pageStep = std::max(1, (bar->maximum() - bar->minimum()) / 400);
    while (bar->value() > bar->minimum()) {
        pages.push_back(msOf([&] {
            bar->setValue(bar->value() - pageStep);
            repaint();
        }));
    }
    printSteps("paging from newest to oldest", pages);
    printSteps("jump to the newest", {msOf([&] {
                   view->scrollToBottom();
                   repaint();
               })});

    std::vector<double> filters;
    filters.push_back(msOf([&] { failuresOnly->setChecked(true); repaint(); }));
    filters.push_back(msOf([&] { failuresOnly->setChecked(false); repaint(); }));
    filters.push_back(msOf([&] { registerFilter->setCurrentIndex(registerFilter->findData(31)); repaint(); }));
    filters.push_back(msOf([&] { registerFilter->setCurrentIndex(0); repaint(); }));
    printSteps("filter on and off (failures, 31)", filters);

    // A thousand more rows past the cap: the oldest go in the same batch.
    for (int i = 0; i < 1000; ++i)
        window.model().append(recordedRow(kRows + i));
    printSteps("1000 rows past the cap", {msOf([&] {
                   window.model().flush();
                   repaint();
               })});
    std::printf("dropped                            %lld\n", static_cast<long long>(window.model().droppedCount()));
    return 0;
}
