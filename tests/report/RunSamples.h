#pragma once

#include "report/TuningRuns.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace report_testing {

// A first-order step to testCurrentA with a little overshoot, on the drive's
// 1/1024 A grid, as a step test records it.
inline report::TuningRun sampleRun(double kp, double ki, double testCurrentA, double overshoot = 0.1)
{
    report::TuningRun run{kp, ki, testCurrentA, 50, QDateTime(QDate(2026, 11, 17), QTime(9, 30), QTimeZone::utc()), {}};
    for (int k = 0; k < report::kRunSampleCount; ++k) {
        const double t = k / 12.0;
        const double amps = testCurrentA * (1 - std::exp(-t) * (std::cos(2 * t) - overshoot * std::sin(2 * t)));
        run.samplesA.push_back(float(std::round(amps * 1024) / 1024));
    }
    return run;
}

} // namespace report_testing
