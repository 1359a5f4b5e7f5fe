/*
 * Builds the CSV text of step-test samples: csvNumber writes each value as its shortest exact
 * decimal, and samplesTable writes a header and then one row per sample index, leaving a field
 * empty where a column has ended.
 */
#include "SamplesCsv.h"

#include <QLocale>

#include <algorithm>

namespace drivetasks {

QString csvNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString samplesTable(const QStringList& currentTitles, const std::vector<std::span<const float>>& columns,
                     double samplePeriodUs)
{
    QStringList lines{(QStringList{QStringLiteral("sample"), QStringLiteral("time (ms)")} + currentTitles)
                          .join(QLatin1Char(','))};
    // The row count is the longest column's length, so columns of unequal length all fit; with no
    // columns only the header line is written.
    size_t sampleCount = 0;
    for (const auto& column : columns)
        sampleCount = std::max(sampleCount, column.size());
    for (size_t k = 0; k < sampleCount; ++k) {
        // 3 samples at 50 us: 150 / 1000 = 0.15 ms, one rounding only.
        QStringList row{csvNumber(double(k)), csvNumber(double(k) * samplePeriodUs / 1000.0)};
        for (const auto& column : columns)
            row << (k < column.size() ? csvNumber(column[k]) : QString());
        lines << row.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace drivetasks
