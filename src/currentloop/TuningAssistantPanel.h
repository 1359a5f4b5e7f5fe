#pragma once

#include "drivetasks/GainSearch.h"
#include "ui/ToolContext.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace currentloop {

// What the technician sets before a search.
struct SearchRequest {
    double maxOvershootPercent = 5;
    int maxTests = drivetasks::kDefaultMostTests;
};
// Asks for the overshoot limit and the number of step tests; empty on Cancel.
// Tests answer it themselves.
using SearchAsker = std::function<std::optional<SearchRequest>(QWidget* parent)>;

// The Current Loop window's tuning assistant, in a strip of its own under
// the figures: "Suggest Gains..." asks for the targets, runs the gain search
// under the window's command lease with its progress and Stop, and shows the
// recommendation beside the drive's present gains and Auto-Configuration's.
// The drive's own gains are back when the search ends; Apply writes the
// recommendation, reads it back and offers Store; Discard forgets it.
class TuningAssistantPanel : public QWidget {
    Q_OBJECT
public:
    // What the panel needs of its window.
    struct WindowHooks {
        std::function<float()> testCurrentA;           // limited and shown, as the step test takes it; negative: refused
        std::function<double()> samplePeriodUs;
        // false as the search starts, true once it has ended, however it ended:
        // in between, nothing may change the runs or the test conditions.
        std::function<void(bool)> setWindowControlsEnabled;
        std::function<void(const drivetasks::TriedGains&)> runMeasured;  // draw and list it
        // The search ended with these gains meeting the targets: mark their run.
        std::function<void(const drivetasks::TriedGains&)> recommended;
        std::function<void(drivetasks::Gains)> gainsHeld;  // the drive holds these now (read back)
        // Whether gains may go to the drive: its own were read and the line is
        // there. Until then no search starts and nothing is applied.
        std::function<bool()> driveReachable;
    };

    TuningAssistantPanel(ui::ToolContext& context, WindowHooks hooks, QWidget* parent = nullptr);

    void setSearchAsker(SearchAsker asker) { askSearch_ = std::move(asker); }
    // Auto-Configuration ran in the window and set these: the search's other start.
    void setAutoConfigured(drivetasks::Gains gains) { autoConfigured_ = gains; }
    // Stop a running search (the window is closing); nothing when none runs.
    void requestStop();
    bool searching() const { return searching_; }
    // The window's state changed (gains read, line lost): follow it.
    void refreshControls() { setIdleControls(); }
    const std::optional<drivetasks::SearchResult>& result() const { return result_; }

private:
    void buildControls();
    void suggestGains();
    void runSearch(const SearchRequest& request, float testCurrentA);
    void reportEnd(const drivetasks::SearchResult& result);
    void showResult(const drivetasks::SearchResult& result);
    void showGainsRow(int row, const QString& name, const drivetasks::TriedGains* run,
                      std::optional<drivetasks::Gains> gains);
    void applyRecommendation();
    void discardRecommendation();
    void setIdleControls();
    void warn(const QString& text, drivelink::BoxIcon icon);
    void showProgress();
    double elapsedSeconds() const;

    ui::ToolContext& context_;
    drivelink::Link& link_;
    WindowHooks hooks_;
    SearchAsker askSearch_;
    std::optional<drivetasks::Gains> autoConfigured_;
    std::optional<drivetasks::SearchResult> result_;
    bool searching_ = false;
    bool stopRequested_ = false;
    // The running search's start on the link's clock, and its progress line
    // without the elapsed time, which a timer keeps current beside it.
    qint64 searchStartMs_ = 0;
    QString progressText_;
    QTimer* elapsedTimer_ = nullptr;

    QPushButton* suggestButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* discardButton_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QTableWidget* gainsTable_ = nullptr;
};

// The production asker: a small dialog with the two settings.
SearchAsker searchRequestDialog();

} // namespace currentloop
