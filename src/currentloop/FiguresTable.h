#pragma once

class QTableWidget;
class QWidget;

namespace currentloop {

// The look the Current Loop window's tables of figures share (the runs'
// figures under the plot, the tuning assistant's suggested gains): read-only,
// a 7-point font in the cells and the column header, rows rowHeight pixels
// high, no row header and no scroll bars.
QTableWidget* figuresTable(int rows, int columns, int rowHeight, QWidget* parent);

} // namespace currentloop
