/*
 * Reads and writes the numbers of the windows' text boxes with Qt's locale-free conversions:
 * reading takes only a leading run of digits and one point, writing rounds through single
 * precision.
 */
#include "NumberText.h"

#include <cmath>

namespace ui {

double leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    const int start = i;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9')
            seenDigit = true;
        else if (c == u'.' && !seenPoint)
            seenPoint = true;
        else
            break;
    }
    if (!seenDigit)
        return 0;
    return QStringView(text).mid(start, i - start).toDouble();
}

QString plainDecimal(double value)
{
    // Rounding to float first makes shown values single precision: 16777217 becomes 16777216.
    const float single = float(value);
    if (single == 0.0f)
        return QStringLiteral("0");
    QString text = QString::number(double(single), 'g', 7);
    if (!text.contains(u'e'))
        return text;
    // Large or tiny values: spell the seven significant digits out in full,
    // 1.234568e+07 -> 12345680, 1e-07 -> 0.0000001.
    const double rounded = text.toDouble();
    // For 12345680, floor(log10) is 7, 6 - 7 is negative, so 0 decimals; for 1e-07 it is -7,
    // giving 13 decimals, whose trailing zeros are chopped to 0.0000001.
    const int decimals = std::max(0, 6 - int(std::floor(std::log10(std::fabs(rounded)))));
    text = QString::number(rounded, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

} // namespace ui
