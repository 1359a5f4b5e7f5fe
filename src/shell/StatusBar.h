#pragma once

#include "link/LineSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/StatusPanel.h"
#include "ui/ToolContext.h"

#include <QStatusBar>
#include <QString>

class QAction;
class QLabel;
class QTimer;
class QToolButton;

namespace shell {

// StatusBar1: nine panels along the bottom of the main window. Panel 2 is the
// status panel (a text and a lamp picture); panels 7 and 9 show the date and
// the time, kept current by a one-second timer. The panels are QLabels named
// "Panel(1)" to "Panel(9)"; the lamp is "Panel(2).Picture".
// Where the lamp bitmaps are for a program in programFolder: that folder itself
// in a build (where they are copied beside the executables), else the
// installed data folder, ../share/axivane from the program's bin folder.
QString lampBitmapFolder(const QString& programFolder);

class StatusBar final : public QStatusBar, public drivelink::StatusPanel, public ui::StatusLamp {
    Q_OBJECT
public:
    // Lamp bitmaps are looked up in bitmapFolder (lampBitmapFolder() of the
    // executable's folder when empty).
    explicit StatusBar(QString bitmapFolder = {}, QWidget* parent = nullptr);

    // "Wait..." and "Ready..." say what the program does, whoever asks for
    // which: "Wait..." while the drive is waited for, "Ready..." while a line
    // is open and it is not. Other texts show as given.
    void setStatusText(const QString& text) override;
    void showFileWritten(const QString& path) override;
    QString statusText() const override;
    // A command holds the line and its exchanges run.
    void setWaitingForDrive(bool waiting);
    // A message box waits for the technician (nested boxes count each).
    void setBoxShown(bool shown);

    // Finds fileName in the bitmap folder whatever the case of its letters
    // ("Lamp02.bmp" and "lamp02.bmp" find the same file); a missing or
    // unreadable bitmap leaves the picture as it was.
    // Nothing while no line is open.
    void showLamp(const QString& fileName) override;
    // With no line open (closed, or lost) the panel shows no lamp, as at
    // start: a command's lamp, the idle one above all, would claim a line
    // that is not there. Open again, the next command shows its lamp. While
    // a lamp is on show it agrees with the text: the busy lamp beside
    // "Wait...", the idle one beside "Ready...".
    // Closed (or lost) after a line was open, panel 3 says that no drive is
    // connected (empty before, as laid out); panel 2 keeps only "Line lost".
    void setLineOpen(bool open);
    // Panel 3 names the open line as the Connect dialog's entry reads:
    // "COM1 (/dev/ttyUSB0)".
    void showLine(const QString& entry);

    // Brings panels 7 and 9 up to date (the timer calls it every second).
    void refreshClock();

    // After a lost line, a "Reconnect" button at the right end for this action;
    // its tooltip says whether the device is back.
    void offerReconnect(QAction* reconnect, const QString& device, bool deviceBack);
    void withdrawReconnect();
    // The bar's tooltip names line settings that differ from the defaults.
    void showLineSettings(const drivelink::LineSettings& settings);

    static const QString kNoDriveText;

private:
    QLabel* addPanel(int number, const QString& text, int stretch);
    void showStatus();
    void showLampPicture(const QString& fileName);
    QString findBitmap(const QString& fileName) const;

    QString bitmapFolder_;
    QLabel* statusText_ = nullptr;
    QLabel* lamp_ = nullptr;
    QLabel* line_ = nullptr;  // panel 3
    QLabel* date_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* fileWritten_ = nullptr;   // "Saved <path>": the last file written
    QTimer* clockTimer_ = nullptr;
    QToolButton* reconnect_ = nullptr;
    bool lineOpen_ = true;
    QString askedText_;
    QString lampFile_;  // the lamp a command showed; empty: none on show
    bool waitingForDrive_ = false;
    bool lineShown_ = false;  // a line has been open
    int boxesShown_ = 0;
};

// The message boxes as the status bar sees them: while one is up the program
// waits for the technician, not for the drive.
class StatusWatchedBoxes final : public drivelink::MessageBoxes {
public:
    explicit StatusWatchedBoxes(drivelink::MessageBoxes& boxes) : boxes_(boxes) {}
    void watchWith(StatusBar* bar) { bar_ = bar; }
    drivelink::BoxAnswer show(const drivelink::MessageBoxRequest& box) override;

private:
    drivelink::MessageBoxes& boxes_;
    StatusBar* bar_ = nullptr;
};

} // namespace shell
