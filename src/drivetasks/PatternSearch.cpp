/*
 * Proposes the next untried gain pair around the best by multiplying Kp, Ki or both by the step or
 * its inverse.
 */
#include "PatternSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace drivetasks {

std::optional<Gains> PatternSearch::next(Gains best, const TriedNear& triedNear)
{
    while (step_ >= kSmallestStep) {
        const double f = step_;
        const std::pair<double, double> moves[] = {{1, f}, {1, 1 / f}, {f, 1}, {1 / f, 1}, {f, f}, {1 / f, 1 / f}};
        for (const auto& [kpFactor, kiFactor] : moves) {
            const Gains candidate{toGain(best.kp * kpFactor, kLowestKp), toGain(best.ki * kiFactor, 0)};
            if (!triedNear(candidate))
                return candidate;
        }
        // step_ persists across calls, falling from 1.25 to about 1.118, then to about 1.057,
        // which ends the search.
        step_ = std::sqrt(step_);
    }
    return std::nullopt;
}

} // namespace drivetasks
