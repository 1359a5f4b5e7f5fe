#pragma once

#include "PlotReadout.h"
#include "RunExport.h"
#include "RunHistory.h"

#include <QWidget>

#include <memory>

class QDoubleSpinBox;
class QPushButton;
class QTableWidget;

namespace drivelink {
class MessageBoxes;
}
namespace ui {
class FileDialogs;
}

namespace currentloop {

class ResponsePlot;

// The sampling period kept in the user's settings, which the strip starts with.
double savedSamplePeriodUs();

// The strip under the Current Loop window's buttons: the readout of the plot
// (the numbers at the pointer and the range shown), the step-response
// figures of the latest run and of up to three earlier ones (the table is
// also the legend of the faded earlier curves), the drive's sampling period,
// a control that clears the earlier runs, "Export..." (every sample) and
// "Export Visible Range..." (what the plot's zoom shows), and the runs file:
// "Save Runs..." keeps every run shown, "Open Runs..." brings the newest runs
// of a file back as earlier runs, to compare with today's.
//
// The sampling period is not reported by the drive; it is kept between runs
// of the program in the user's settings.
class FiguresStrip : public QWidget {
    Q_OBJECT
public:
    // runs outlive the strip: they are the program session's, shown again
    // when the window opens anew.
    FiguresStrip(ResponsePlot& plot, drivelink::MessageBoxes& boxes, RunHistory& runs, QWidget* parent = nullptr);
    ~FiguresStrip() override;

    // After a successful step test: the run becomes the latest, the one before
    // it joins the earlier runs drawn behind it.
    void addRun(StepRun run);
    // A gain search recommended the gains of one of its runs.
    void markRecommended(double kp, double ki, const std::vector<float>& samplesA);
    const RunHistory& runs() const { return runs_; }
    double samplePeriodUs() const;
    // While a gain search draws and lists its runs, nothing here may change
    // them, file them half-done or change the sampling period under it.
    void setRunsLocked(bool locked);

    // Tests answer the save dialog themselves.
    void setExportAsker(ExportAsker asker) { askExport_ = std::move(asker); }
    // Told the path of each file Export or Save Runs… has written.
    void setFileWritten(std::function<void(const QString&)> told) { fileWritten_ = std::move(told); }
    void setRunsFileDialogs(ui::FileDialogs& dialogs) { runsDialogs_ = &dialogs; }
    // The connected drive's line ("COM2 (/dev/ttyUSB1)") and session: each
    // new run keeps them, a saved runs file names the line, and a run from
    // another line or session is marked.
    void setSession(const QString& port, const QString& session);

private:
    QString originMark(const StepRun& run) const;
    void buildControls();
    void clearEarlierRuns();
    void samplePeriodChanged(double us);
    void exportRuns(ExportExtent extent);
    void saveRuns();
    void openRuns();
    void warn(const QString& title, const QString& text);
    files::SaveOutcome exportTo(const ExportTarget& target, ExportExtent extent);
    std::vector<ReadoutCurve> readoutCurves() const;
    void showRuns();
    void updateControls();
    void showRunRow(int row, const StepRun& run, const QColor& color);

    ResponsePlot& plot_;
    drivelink::MessageBoxes& boxes_;
    RunHistory& runs_;
    ExportAsker askExport_;
    std::function<void(const QString&)> fileWritten_;
    QDoubleSpinBox* samplePeriodBox_ = nullptr;
    QPushButton* clearEarlierButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* exportVisibleButton_ = nullptr;
    PlotReadout* readout_ = nullptr;
    QPushButton* saveRunsButton_ = nullptr;
    QPushButton* openRunsButton_ = nullptr;
    std::unique_ptr<ui::FileDialogs> ownDialogs_;
    ui::FileDialogs* runsDialogs_ = nullptr;
    QString port_;
    QString session_;
    QTableWidget* figuresTable_ = nullptr;
    bool runsLocked_ = false;
};

} // namespace currentloop
