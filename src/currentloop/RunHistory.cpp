#include "RunHistory.h"

#include "PlotPainter.h"

#include <array>

namespace currentloop {

namespace {
// Blue, magenta and ochre: apart from each other and from the green of the
// latest curve, the orange reference line and the blue-violet zero line.
const std::array<QColor, kKeptEarlierRuns> kEarlierHues{QColor(40, 110, 230), QColor(200, 50, 190),
                                                        QColor(170, 120, 20)};
constexpr double kFadedShare = 0.55; // of the hue; the rest is the field colour

QColor fadedTowardField(const QColor& hue)
{
    const QColor& field = colors::kField;
    const auto mix = [](int a, int b) { return int(a * kFadedShare + b * (1.0 - kFadedShare) + 0.5); };
    return {mix(hue.red(), field.red()), mix(hue.green(), field.green()), mix(hue.blue(), field.blue())};
}
} // namespace

void RunHistory::add(StepRun run)
{
    if (latest_)
        earlier_.push_front(std::move(*latest_));
    while (earlier_.size() > size_t(kKeptEarlierRuns))
        earlier_.pop_back();
    latest_ = std::move(run);
}

void RunHistory::addEarlier(std::vector<StepRun> runs)
{
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        earlier_.push_front(std::move(*run));
    while (earlier_.size() > size_t(kKeptEarlierRuns))
        earlier_.pop_back();
}

std::vector<const StepRun*> RunHistory::all() const
{
    std::vector<const StepRun*> runs;
    if (latest_)
        runs.push_back(&*latest_);
    for (const StepRun& run : earlier_)
        runs.push_back(&run);
    return runs;
}

QColor earlierRunColor(int index)
{
    return fadedTowardField(kEarlierHues[size_t(index) % kEarlierHues.size()]);
}

QColor latestRunColor()
{
    return colors::kCurve;
}

} // namespace currentloop
