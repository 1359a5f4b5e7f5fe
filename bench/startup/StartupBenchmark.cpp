// bench_startup: time from process start to the main window's first painted
// exposure, for axivane and for a bare QMainWindow program built beside it,
// run alternately in the same session. Prints each program's median and
// fastest run and the ratio of the medians. Needs a display, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/bench_startup [RUNS]
// Both programs carry FirstExposeProbe, which prints the steady clock at the
// first painted exposure and ends the program.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultRuns = 15;
constexpr int kRunTimeoutMs = 30000;

using Clock = std::chrono::steady_clock;

// Milliseconds from starting the program to its first painted exposure.
std::optional<double> timeToFirstExpose(const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = Clock::now().time_since_epoch();
    process.start(program, {});
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong exposedNs = process.readAllStandardOutput().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return (exposedNs - std::chrono::nanoseconds(started).count()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printFigures(const char* name, const std::vector<double>& times)
{
    std::printf("%-22s median %7.1f ms   fastest %7.1f ms   (%zu runs)\n", name, median(times),
                *std::min_element(times.begin(), times.end()), times.size());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultRuns;
    const QDir here(QCoreApplication::applicationDirPath());
    const QString program = here.filePath(QStringLiteral("bench_startup_axivane"));
    const QString bare = here.filePath(QStringLiteral("bench_startup_bare"));

    // One unmeasured run of each fills the file cache; then they alternate so
    // that a busy moment of the machine falls on both alike.
    std::vector<double> programTimes;
    std::vector<double> bareTimes;
    for (int run = -1; run < runs; ++run) {
        const auto programTime = timeToFirstExpose(program);
        const auto bareTime = timeToFirstExpose(bare);
        if (!programTime || !bareTime) {
            std::fprintf(stderr, "bench_startup: a program did not report its first exposure (is there a display?)\n");
            return 1;
        }
        if (run < 0)
            continue;
        programTimes.push_back(*programTime);
        bareTimes.push_back(*bareTime);
    }
    std::printf("start to first painted exposure, platform %s\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))));
    printFigures("axivane", programTimes);
    printFigures("bare QMainWindow", bareTimes);
    std::printf("ratio (medians)        %.2f\n", median(programTimes) / median(bareTimes));
    return 0;
}
