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
// newest at the bottom. A tool window with no owner, so the modal tool windows
// neither block it nor are blocked by it; shown with showAbove(), the window
// manager keeps it above the main window all the same, and it raises itself
// over a tool window that takes the focus. It remembers its place
// and size. Rows join the view once per tick of a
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
    // Shows (or raises) the window above owner: the window manager learns
    // that it belongs to owner as it is mapped (WM_TRANSIENT_FOR on X11), while
    // the program's own modality is left thinking it has no owner, so a modal
    // window of owner does not block it.
    void showAbove(QWidget* owner);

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
