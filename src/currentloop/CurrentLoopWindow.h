#pragma once

#include "RunHistory.h"
#include "report/TuningRuns.h"
#include "ui/Session.h"
#include "ui/ToolContext.h"

#include <QDialog>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace drivetasks {
struct TriedGains;
}

namespace currentloop {

class FiguresStrip;
class ResponsePlot;
class TuningAssistantPanel;

// The Current Loop window ("Form1"): the drive's current-loop gains Kp and Ki,
// the step test ("Manual Tuning") with its response plot, and the drive's own
// gain search ("Auto-Configuration").
//
// Every drive command of the window holds the link's command lease from its
// first exchange to its last. Input that would start a second command while
// one runs (a click, Enter in a box) is ignored; a close request is deferred
// until the running command has ended, and only then is the closing write sent.
//
// No gain goes to the drive that the technician neither saw read from it nor
// typed: until both gains have been read, Manual Tuning stays disabled and
// "Read Gains Again" offers the read. Once the line to the drive is lost, the
// window says so and every control that talks to the drive is disabled.
class CurrentLoopWindow : public QDialog {
    Q_OBJECT
public:
    // sessionRuns: the step tests of the program session, kept when the
    // window closes; without it the window keeps its own.
    CurrentLoopWindow(ui::ToolContext& context, QWidget* owner = nullptr, RunHistory* sessionRuns = nullptr);
    ~CurrentLoopWindow() override;

    TuningAssistantPanel& tuningAssistant() { return *tuningPanel_; }

    // The load event: places the window and reads Kp and Ki from the drive.
    void load();

    // Both gains have been read from the drive since the window opened (by
    // the load, Read Gains Again or Auto-Configuration).
    bool gainsRead() const { return gains_ == Gains::Read; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Closing { Open, Unloading, Closed };
    // The boxes of the row below the plot, by their index in "Text1(i)".
    enum Box { kpBox = 0, kiBox = 1, testCurrentBox = 2 };

    void buildControls();
    void putSheetInScrollArea();
    void addTuningAssistant();
    void showSearchRun(const drivetasks::TriedGains& run, float testCurrentA);
    QLineEdit* addBox(Box index, int leftTwips, int heightTwips, const QString& label, int labelLeftTwips);
    QPushButton* addButton(const QString& objectName, const QString& caption, int leftTwips, const QColor& back);

    // Event handlers.
    void keyTyped();
    void enterPressed(Box index);
    void manualTuningClicked();
    void autoConfigurationClicked();
    void readGainsClicked();
    void lineLost();

    // Commands; the caller holds the lease.
    void enterCommand(Box index);
    void runStepTest();
    bool readBackGains();
    bool readGains();
    void unload();

    float limitedBoxValue(Box index, float lowest);
    float limitedTestCurrent();
    float boxTestCurrent() const;  // limited, the box left as it is
    // A value above a box's range could harm the motor: it is refused with a
    // message naming the range, and the box shows what the drive holds again.
    bool refuseAboveRange(Box index, float lowest);
    bool refuseAnyAboveRange(float lowestKi);
    // A test current above the drive's Out Current is run only when the
    // technician agrees, asked with both values; false when refused or when
    // the Out Current could not be read (the error already shown). The caller
    // holds the lease.
    bool agreedToTestCurrent(float testCurrentA, const QString& what);
    bool readOutCurrent();
    void showHeld(Box index);
    void noteGainWrite(Box index, std::optional<float> sent, bool confirmed);
    void commandFailed();
    void setBusy();
    void setReady();
    void setControlsEnabled(bool enabled);
    void showGainsState();
    void buildNoticeRow(int top);
    void showSessionRuns();
    bool readyToClose();
    bool mayEscape();

    ui::ToolContext& context_;
    drivelink::Link& link_;
    QWidget* controlsSheet_ = nullptr;                  // every control, in a scroll area filling the window
    ResponsePlot* responsePlot_ = nullptr;              // "Picture1"
    std::array<QLineEdit*, 3> boxes_{};                 // "Text1(i)", by Box
    QPushButton* manualTuningButton_ = nullptr;         // "Command1"
    QPushButton* autoConfigurationButton_ = nullptr;    // "Command2"
    QTimer* redrawTimer_ = nullptr;                     // "DataSource"
    QLabel* notice_ = nullptr;                          // what the drive's state is, when not as usual
    QPushButton* readGainsButton_ = nullptr;            // "Read Gains Again", after a failed read
    RunHistory ownRuns_;
    RunHistory& runs_;
    FiguresStrip* figuresStrip_ = nullptr; // figures, earlier runs, export: below the buttons
    TuningAssistantPanel* tuningPanel_ = nullptr; // "Suggest Gains...": below the figures

    float testCurrent_ = 0.5f;   // amperes, as last confirmed or sent; the box's initial text
    // The drive's Out Current (register 31, A x 1024), read after the gains;
    // no other window can change it while this modal one is open.
    std::optional<quint16> outCurrent_;
    // A test current above it that the technician agreed to run.
    std::optional<float> agreedAboveOutCurrentA_;
    // Kp and Ki as the drive was last seen to hold them (read, or a write it
    // echoed), by Box; unknown after a write that did not get through.
    std::array<std::optional<quint16>, 2> gainsHeld_{};
    enum class Gains { NotYetRead, Read, ReadFailed };
    Gains gains_ = Gains::NotYetRead;
    bool lineLost_ = false;
    Closing closing_ = Closing::Open;
    ui::CloseDeferral closeDeferral_;
};

// The step tests of a session (DriveSession::id), which every opening of the
// window in that session shows; asked for another session, the runs start afresh.
RunHistory& sessionRuns(const QString& session);
// The session of the drive connected on link (empty: none).
QString sessionOf(const drivelink::Link& link);
// The connected drive's session's runs as the runs file and the report know
// them, newest first; the window's own runs with the sampling period kept in
// the user's settings.
std::vector<report::TuningRun> sessionTuningRuns(const drivelink::Link& link);

// Loads the window, shows it modally over owner and returns once it has
// closed (ui::runWindowModal). The main window's command makes its own checks
// (port open, no other tool window) first. The window shows and adds to
// sessionRuns().
void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner);

} // namespace currentloop
