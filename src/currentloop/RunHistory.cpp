/*
 * Keeps the latest run in an optional and the earlier ones in a deque, newest first. add and
 * addEarlier push runs to the front of the deque and then prune with dropBeyondKept, which spares
 * search runs. all() picks at most four runs by priority but returns them in stored order. The
 * colour functions fade three fixed hues toward the plot's field colour.
 */
#include "RunHistory.h"

#include "PlotPainter.h"

#include <algorithm>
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
    // Adding 0.5 before truncation rounds: a = 200 and b = 100 give 110 + 45 + 0.5 = 155.5, so
    // 155.
    const auto mix = [](int a, int b) { return int(a * kFadedShare + b * (1.0 - kFadedShare) + 0.5); };
    return {mix(hue.red(), field.red()), mix(hue.green(), field.green()), mix(hue.blue(), field.blue())};
}
} // namespace

void RunHistory::add(StepRun run)
{
    // The first run only becomes the latest; nothing moves into earlier_.
    if (latest_)
        earlier_.push_front(std::move(*latest_));
    latest_ = std::move(run);
    dropBeyondKept();
}

void RunHistory::addEarlier(std::vector<StepRun> runs)
{
    // Walking backwards while pushing to the front keeps the file's newest-first order ahead of
    // the existing earlier runs.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        earlier_.push_front(std::move(*run));
    dropBeyondKept();
}

// An earlier run at position kKeptEarlierRuns or beyond goes unless a search made it.
void RunHistory::dropBeyondKept()
{
    size_t position = 0;
    std::erase_if(earlier_, [&position](const StepRun& run) {
        // The position counts search runs too: earlier runs [search, search, other, other, other]
        // keep the two search runs and the first other one.
        return position++ >= size_t(kKeptEarlierRuns) && !run.searchRun;
    });
}

bool RunHistory::markRecommended(double kp, double ki, const std::vector<float>& samplesA)
{
    const auto isIt = [&](const StepRun& run) {
        // Gains and samples must match exactly, element by element.
        return run.searchRun && run.kp == kp && run.ki == ki && run.samplesA == samplesA;
    };
    // The latest is checked before the earlier runs, which are newest first, so the newest match
    // is marked.
    StepRun* found = latest_ && isIt(*latest_) ? &*latest_ : nullptr;
    if (!found)
        if (const auto at = std::find_if(earlier_.begin(), earlier_.end(), isIt); at != earlier_.end())
            found = &*at;
    if (found)
        found->recommended = true;
    return found != nullptr;
}

std::vector<const StepRun*> RunHistory::kept() const
{
    std::vector<const StepRun*> runs;
    if (latest_)
        runs.push_back(&*latest_);
    for (const StepRun& run : earlier_)
        runs.push_back(&run);
    return runs;
}

std::vector<const StepRun*> RunHistory::all() const
{
    const std::vector<const StepRun*> every = kept();
    // The latest plus three earlier runs: four at most.
    constexpr size_t shown = 1 + kKeptEarlierRuns;
    std::vector<bool> chosen(every.size(), false);
    size_t count = 0;
    const auto choose = [&](auto&& wanted) {
        // Only the first run that satisfies wanted counts; if it is already chosen, such as a
        // recommended latest run, no older match is taken.
        for (size_t i = 0; i < every.size() && count < shown; ++i)
            if (wanted(*every[i])) {
                if (!chosen[i])
                    chosen[i] = true, ++count;
                return;
            }
    };
    choose([](const StepRun&) { return true; });  // the latest
    choose([](const StepRun& run) { return run.recommended; });
    choose([](const StepRun& run) { return run.presentGains; });
    for (size_t i = 0; i < every.size() && count < shown; ++i)
        if (!chosen[i])
            chosen[i] = true, ++count;
    std::vector<const StepRun*> runs;
    // The result keeps the newest-first order of kept(), not the order of choosing.
    for (size_t i = 0; i < every.size(); ++i)
        if (chosen[i])
            runs.push_back(every[i]);
    return runs;
}

QColor earlierRunColor(int index)
{
    // The index wraps: earlier run 3 gets the same hue as earlier run 0.
    return fadedTowardField(kEarlierHues[size_t(index) % kEarlierHues.size()]);
}

QColor latestRunColor()
{
    return colors::kCurve;
}

} // namespace currentloop
