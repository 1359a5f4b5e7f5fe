#pragma once

#include "link/TrafficRecorder.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <deque>

namespace monitor {

// The monitor's rows. Rows recorded by the link wait in a pending list and
// join the model in one batch per flush (the window's timer tick), so a burst
// of frames costs one insert, not one per frame. Past the cap the oldest rows
// go, and the count of them is kept for the note.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Bytes, Decoded, Verdict, ColumnCount };
    // A number of its own for each row, never given twice (not even after
    // clear), so a painted cell can be kept for as long as its row lives.
    static constexpr int SerialRole = Qt::UserRole + 1;
    static constexpr int kDefaultCap = 100'000;

    explicit TrafficModel(int cap = kDefaultCap, QObject* parent = nullptr);

    void append(const drivelink::TrafficRow& row);  // pending until flush
    void flush();
    void clear();
    int pendingCount() const { return int(pending_.size()); }
    qint64 droppedCount() const { return dropped_; }
    const drivelink::TrafficRow& row(int index) const { return rows_.at(std::size_t(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void rowsDropped(qint64 total);

private:
    int cap_;
    std::deque<drivelink::TrafficRow> rows_;
    std::deque<drivelink::TrafficRow> pending_;
    qint64 dropped_ = 0;
    qint64 firstSerial_ = 0;  // of rows_.front()
    qint64 reportedDropped_ = 0;
};

// Shows every row, the rows of one register (requests and their replies; line
// events stay for context), or failures only.
class TrafficFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setRegister(int reg);  // -1: every register
    void setFailuresOnly(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int reg_ = -1;
    bool failuresOnly_ = false;
};

} // namespace monitor
