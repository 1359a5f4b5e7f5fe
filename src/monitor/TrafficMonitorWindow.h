#pragma once

#include "TrafficModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace drivelink {
class Link;
class TrafficRecorder;
} // namespace drivelink

namespace monitor {

// TrafficMonitor: every frame on the line and every line event, one row each,
// newest at the bottom. A tool window with no owner: the modal tool windows
// neither block it nor are blocked by it, and the window manager keeps it above
// the program's other windows (on X11 it is transient for the whole program).
// It remembers its place and size. Rows join the view once per tick of a
// 100 ms timer; paused, they are still recorded.
class TrafficMonitorWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TrafficMonitorWindow(drivelink::Link& link, QWidget* parent = nullptr);
    ~TrafficMonitorWindow() override;

    TrafficModel& model() { return *model_; }
    TrafficFilter& filter() { return *filter_; }
    QTableView& view() { return *view_; }
    void setPaused(bool paused);
    // Writes every row (filtered or not) as text, or as CSV when the name ends
    // in .csv. Atomic; on failure the message is left in *error.
    bool saveTo(const QString& path, QString* error) const;
    QString selectedRowsText() const;
    // Puts the window where it was last closed; false when it has no place
    // remembered (the caller then places it).
    bool restorePlace();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rememberPlace() const;
    void buildControls();
    void tick();
    void copySelectedRows();
    void saveRows();
    void applyRegisterFilter();
    void showDroppedNote(qint64 dropped);

    TrafficModel* model_;
    TrafficFilter* filter_;
    drivelink::TrafficRecorder* recorder_;
    QTableView* view_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QComboBox* registerBox_ = nullptr;
    QCheckBox* failuresOnlyBox_ = nullptr;
    QLabel* droppedNote_ = nullptr;
    QTimer* tick_ = nullptr;
};

} // namespace monitor
