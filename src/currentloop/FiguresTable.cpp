/*
 * Builds a read-only table of figures with a 7-point font in its cells and column header, fixed
 * row heights and no row header or scroll bars, for the caller to fill and lay out.
 */
#include "FiguresTable.h"

#include <QHeaderView>
#include <QTableWidget>

namespace currentloop {

namespace {
constexpr double kTablePoints = 7;
} // namespace

QTableWidget* figuresTable(int rows, int columns, int rowHeight, QWidget* parent)
{
    auto* table = new QTableWidget(rows, columns, parent);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // The vertical header stays hidden, but its default section size still sets every row's
    // height.
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont small = table->font();
    small.setPointSizeF(kTablePoints);
    table->setFont(small);
    table->horizontalHeader()->setFont(small);
    return table;
}

} // namespace currentloop
