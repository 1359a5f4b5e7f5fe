#pragma once

#include <QCache>
#include <QStyledItemDelegate>

namespace monitor {

// Paints the monitor's cells from a cache of finished pixmaps. A recorded row
// never changes, yet every batch of new rows makes the table repaint every
// visible cell, and laying out the text of a cell is most of the monitor's
// CPU cost. So each cell is drawn once by the ordinary delegate, kept, and
// then only copied while its row, size and selection stay the same.
// Rows are told apart by the model's SerialRole, which no two rows share.
class TrafficCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrafficCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int cachedCells() const { return cells_.count(); }

    struct CellKey {
        qint64 serial;
        int column;
        QSize size;
        int state;        // the option's state bits that change the look
        int pixelRatio;   // device pixel ratio in hundredths
        friend bool operator==(const CellKey&, const CellKey&) = default;
    };

private:
    QPixmap drawCell(const QStyleOptionViewItem& option, const QModelIndex& index, qreal pixelRatio) const;

    mutable QCache<CellKey, QPixmap> cells_;
};

size_t qHash(const TrafficCellDelegate::CellKey& key, size_t seed = 0);

} // namespace monitor
