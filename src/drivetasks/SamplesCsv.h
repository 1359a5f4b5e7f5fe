#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

// The samples of step tests as CSV, the one writing the Current Loop window's
// Export and axivane-cli's step-test --csv share.
namespace drivetasks {

// Shortest text that reads back as the same number: samples are multiples of
// 1/1024 A, so 0.0009765625 stays exact.
QString csvNumber(double value);

// A header row ("sample", "time (ms)", then currentTitles), then one row per
// sample: index, time in ms and each column's current in amperes, a column
// that has ended left empty. Every line ends in '\n'.
QString samplesTable(const QStringList& currentTitles, const std::vector<std::span<const float>>& columns,
                     double samplePeriodUs);

} // namespace drivetasks
