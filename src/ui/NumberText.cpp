#include "NumberText.h"

#include <QLocale>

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
    const float single = float(value);
    if (single == 0.0f)
        return QStringLiteral("0");
    // Seven significant digits, no exponent, no trailing zeros.
    QString text = QString::number(double(single), 'g', 7);
    if (text.contains(u'e')) {
        const int decimals = std::max(0, 6 - int(std::floor(std::log10(std::fabs(double(single))))));
        text = QString::number(double(single), 'f', decimals);
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
    }
    return text;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

} // namespace ui
