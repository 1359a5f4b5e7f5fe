#pragma once

#include <QString>

// How the windows read and show numbers in their text boxes.
namespace ui {

// Leading blanks are skipped and the longest leading decimal number (digits
// with at most one point) is taken; a text without a number at its start reads
// as 0. "12.5abc" -> 12.5, " 3" -> 3, "abc" -> 0, "1.2.3" -> 1.2, "." -> 0.
double leadingNumber(const QString& text);

// Shortest plain decimal text in single precision (at most seven significant
// digits), whole numbers without a point: 0.5 -> "0.5", 5 -> "5", 65535 -> "65535".
QString plainDecimal(double value);

// Two decimals, as currents are shown: 3072/1024 -> "3.00".
QString twoDecimals(double value);

} // namespace ui
