#pragma once

#include <QColor>
#include <QDateTime>

#include <deque>
#include <optional>
#include <vector>

// The step tests of this program session: the latest run and the three
// before it. They outlive the window, so reopening it shows them again.
namespace currentloop {

// One step test as the window ran it: the gains and test current it sent and
// the currents it read back.
struct StepRun {
    std::vector<float> samplesA;
    double kp = 0;
    double ki = 0;
    double testCurrentA = 0;
    // A run opened from a runs file keeps the sampling period it was saved
    // with; 0 for the window's own runs, which follow the window's setting.
    double samplePeriodUs = 0;
    QDateTime testedAt{};
};

// Earlier runs are drawn faded behind the latest one, oldest last.
constexpr int kKeptEarlierRuns = 3;

class RunHistory {
public:
    // A new run becomes the latest; the one it replaces becomes the first
    // earlier run, and the oldest beyond three is dropped.
    void add(StepRun run);
    void clearEarlier() { earlier_.clear(); }
    // Runs opened from a file, newest first: they become the newest earlier
    // runs, and the oldest beyond three are dropped.
    void addEarlier(std::vector<StepRun> runs);

    const std::optional<StepRun>& latest() const { return latest_; }
    // Newest first.
    const std::deque<StepRun>& earlier() const { return earlier_; }
    // The latest run then the earlier ones, newest first.
    std::vector<const StepRun*> all() const;

private:
    std::optional<StepRun> latest_;
    std::deque<StepRun> earlier_;
};

// The colour of earlier run i (0 = newest earlier), and of the latest run, as
// the plot and its legend show them. Earlier curves are faded toward the
// plot's beige field so the latest, full-strength green stays in front.
QColor earlierRunColor(int index);
QColor latestRunColor();

} // namespace currentloop
