#include "TrafficCellDelegate.h"

#include "TrafficModel.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPixmap>

namespace monitor {

namespace {

// Cost is counted in KiB of pixmap: 16 MiB holds every visible cell of a
// full-screen monitor (1920 px x 54 rows of 20 px x 4 bytes = 8.3 MB) twice.
constexpr int kCacheKiB = 16 * 1024;

constexpr QStyle::State kLookBits = QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus
                                    | QStyle::State_Active | QStyle::State_Enabled;

} // namespace

size_t qHash(const TrafficCellDelegate::CellKey& key, size_t seed)
{
    return qHashMulti(seed, key.serial, key.column, key.size.width(), key.size.height(), key.state, key.pixelRatio);
}

TrafficCellDelegate::TrafficCellDelegate(QObject* parent) : QStyledItemDelegate(parent), cells_(kCacheKiB) {}

void TrafficCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant serial = index.data(TrafficModel::SerialRole);
    if (!serial.isValid() || option.rect.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const qreal pixelRatio = painter->device()->devicePixelRatioF();
    const CellKey key{serial.toLongLong(), index.column(), option.rect.size(), int(option.state & kLookBits),
                      qRound(pixelRatio * 100)};
    if (const QPixmap* cell = cells_.object(key)) {
        painter->drawPixmap(option.rect.topLeft(), *cell);
        return;
    }
    auto* cell = new QPixmap(drawCell(option, index, pixelRatio));
    painter->drawPixmap(option.rect.topLeft(), *cell);
    const qsizetype kib = qMax<qsizetype>(1, qsizetype(cell->width()) * cell->height() * 4 / 1024);
    cells_.insert(key, cell, kib);
}

// Draws the cell as the ordinary delegate would, on the view's base colour,
// which is what lies under it in the table.
QPixmap TrafficCellDelegate::drawCell(const QStyleOptionViewItem& option, const QModelIndex& index,
                                      qreal pixelRatio) const
{
    QPixmap pixmap(option.rect.size() * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(option.palette.color(QPalette::Base));
    QPainter painter(&pixmap);
    QStyleOptionViewItem local(option);
    local.rect = QRect(QPoint(0, 0), option.rect.size());
    QStyledItemDelegate::paint(&painter, local, index);
    return pixmap;
}

} // namespace monitor
