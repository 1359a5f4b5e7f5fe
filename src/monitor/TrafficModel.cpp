/*
 * Holds recorded traffic rows for the monitor's table and filters them by register and failure.
 * Rows arrive through append() into a pending list and reach the view only on flush(), in one
 * insert per batch, and both lists are held to the cap by dropping the oldest rows. Each row's
 * serial is firstSerial_ plus its index, kept stable as old rows go and never reused after
 * clear(), which is what the cell cache keys on. TrafficFilter reads rows straight from the model.
 */
#include "TrafficModel.h"

#include "link/TrafficDecoder.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace monitor {

TrafficModel::TrafficModel(int cap, QObject* parent) : QAbstractTableModel(parent), cap_(cap) {}

void TrafficModel::append(const drivelink::TrafficRow& row)
{
    pending_.push_back(row);
    // Paused for long, the pending list obeys the same cap.
    if (pending_.size() > std::size_t(cap_)) {
        // The oldest pending row goes first: with a cap of 1000 and 1000 rows pending, the 1001st
        // drops one and counts it.
        pending_.pop_front();
        ++dropped_;
    }
}

void TrafficModel::flush()
{
    if (pending_.empty())
        return;
    // Rows already shown make room for the batch: cap 1000, 900 shown and 300 pending give an
    // overflow of 200, so the first 200 go and 1000 remain.
    const int overflow = int(rows_.size() + pending_.size()) - cap_;
    if (overflow > 0) {
        const int fromRows = std::min(overflow, int(rows_.size()));
        if (fromRows > 0) {
            beginRemoveRows({}, 0, fromRows - 1);
            rows_.erase(rows_.begin(), rows_.begin() + fromRows);
            // Advancing the first serial keeps every surviving row's serial, so its cached cells
            // stay valid.
            firstSerial_ += fromRows;
            endRemoveRows();
            dropped_ += fromRows;
        }
    }
    const int first = int(rows_.size());
    // One insert for the whole batch, so the view lays out once per flush rather than once per
    // row.
    beginInsertRows({}, first, first + int(pending_.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    endInsertRows();
    pending_.clear();
    // Rows dropped while pending (paused past the cap) are told here too.
    if (dropped_ != reportedDropped_) {
        // The count is cumulative since the last clear and is sent only when it changed.
        reportedDropped_ = dropped_;
        emit rowsDropped(dropped_);
    }
}

void TrafficModel::clear()
{
    beginResetModel();
    // Serials continue past the cleared rows, so no new row takes a serial whose cells are cached.
    firstSerial_ += qint64(rows_.size());
    rows_.clear();
    pending_.clear();
    dropped_ = 0;
    reportedDropped_ = 0;
    endResetModel();
}

int TrafficModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const drivelink::TrafficRow& r = row(index.row());
    switch (role) {
    case SerialRole:
        return firstSerial_ + index.row();
    case Qt::DisplayRole:
        switch (index.column()) {
        case Time: return r.timeText();
        case Direction: return r.directionText();
        case Bytes: return drivelink::traffic::hexBytes(r.bytes);
        case Decoded: return r.decoded;
        // An event marked failed has no verdict of its own, so it shows "failed"; other rows show
        // the verdict text, empty for requests.
        case Verdict: return r.failure && !r.verdict ? QStringLiteral("failed") : r.verdictText();
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == Time)
            return r.wallClock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (index.column() == Bytes || index.column() == Decoded)
            return data(index, Qt::DisplayRole);
        return {};
    case Qt::BackgroundRole:
        // A failed row is tinted red even when it is an event; only events that did not fail get
        // blue.
        if (r.failure)
            return QBrush(QColor(255, 220, 220));
        if (r.kind == drivelink::TrafficRow::Kind::Event)
            return QBrush(QColor(225, 235, 255));
        return {};
    case Qt::ForegroundRole:
        if (r.failure && (index.column() == Verdict || index.column() == Decoded))
            return QBrush(QColor(170, 0, 0));
        return {};
    case Qt::FontRole:
        if (index.column() == Bytes) {
            // Built once and shared by every hex cell.
            static const QFont hexFont = [] {
                QFont font(QStringLiteral("monospace"));
                font.setStyleHint(QFont::TypeWriter);
                return font;
            }();
            return hexFont;
        }
        return {};
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time: return QStringLiteral("ms");
    case Direction: return QStringLiteral("Direction");
    case Bytes: return QStringLiteral("Bytes");
    case Decoded: return QStringLiteral("Decoded");
    case Verdict: return QStringLiteral("Verdict");
    }
    return {};
}

// --- filter ------------------------------------------------------------------

// invalidate(), not invalidateFilter(): the latter tells the view of every
// run of rows that comes or goes, thousands of signals over 100 000 rows
// (seconds), where a whole new layout is one.
void TrafficFilter::setRegister(int reg)
{
    reg_ = reg;
    invalidate();
}

void TrafficFilter::setFailuresOnly(bool on)
{
    failuresOnly_ = on;
    invalidate();
}

bool TrafficFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // The source must be a TrafficModel; rows are read directly, not through data().
    const auto& row = static_cast<const TrafficModel*>(sourceModel())->row(sourceRow);
    if (failuresOnly_ && !row.failure)
        return false;
    // A negative register shows all; events pass any register choice, since their reg is -1, but
    // only failed ones pass failures-only.
    return reg_ < 0 || row.kind == drivelink::TrafficRow::Kind::Event || row.reg == reg_;
}

} // namespace monitor
