#pragma once

#include "RunJudgement.h"

#include <functional>
#include <optional>

// A pattern search around the best run, for when the model does not explain
// the runs: each gain up and down by the step, then both together; the step
// shrinks once all of them have been tried, and the search ends below the
// smallest step. Needs nothing but the figures of the runs.
namespace drivetasks {

class PatternSearch {
public:
    using TriedNear = std::function<bool(Gains)>;

    // The next untried move around best; empty once every step is spent.
    std::optional<Gains> next(Gains best, const TriedNear& triedNear);

private:
    double step_ = kFirstStep;

    static constexpr double kFirstStep = 1.25;
    static constexpr double kSmallestStep = 1.1;
};

} // namespace drivetasks
