#pragma once

#include <QColor>
#include <QDateTime>

#include <deque>
#include <optional>
#include <vector>

// The step tests of this session (one connection to one drive). Manual Tuning keeps its latest run
// and the three before it; every run of a gain search is kept, so that its
// recommendation and the drive's present gains stay at hand however many
// tests it took. They outlive the window, so reopening it shows them again.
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
    // A run of a gain search: kept however many runs follow it.
    bool searchRun = false;
    // The search recommended these gains.
    bool recommended = false;
    // The search's run of the gains the drive held when it started.
    bool presentGains = false;
    // The line and session it ran in (see report::TuningRun); a run opened
    // from a file may come from another drive.
    QString port{};
    QString session{};
};

// Earlier runs are drawn faded behind the latest one, oldest last.
constexpr int kKeptEarlierRuns = 3;

class RunHistory {
public:
    // A new run becomes the latest; the one it replaces becomes the first
    // earlier run. Of the runs that are not a search's, those beyond the
    // newest four are dropped.
    void add(StepRun run);
    void clearEarlier() { earlier_.clear(); }
    // Runs opened from a file, newest first: they become the newest earlier
    // runs, dropped as add() drops.
    void addEarlier(std::vector<StepRun> runs);
    // Marks the newest search run with these gains and samples as the
    // recommendation; false when none is kept.
    bool markRecommended(double kp, double ki, const std::vector<float>& samplesA);

    const std::optional<StepRun>& latest() const { return latest_; }
    // Every kept run before the latest, newest first.
    const std::deque<StepRun>& earlier() const { return earlier_; }
    // The runs the table and the plot show, newest first: the latest, the
    // newest recommendation, the newest run of the drive's present gains,
    // then the newest others, four at most.
    std::vector<const StepRun*> all() const;
    // Every kept run, newest first: what Save Runs writes and a report chooses from.
    std::vector<const StepRun*> kept() const;

private:
    void dropBeyondKept();

    std::optional<StepRun> latest_;
    std::deque<StepRun> earlier_;
};

// The colour of earlier run i (0 = newest earlier), and of the latest run, as
// the plot and its legend show them. Earlier curves are faded toward the
// plot's beige field so the latest, full-strength green stays in front.
QColor earlierRunColor(int index);
QColor latestRunColor();

} // namespace currentloop
