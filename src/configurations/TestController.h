#pragma once

#include "ConfigContext.h"

#include <QList>
#include <QObject>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace configurations {

// The frame "Build-in Controller for Test": the drive's own test-motion
// generator. Start writes the parameters and the start command, Stop the stop
// command; the speed slider writes the speed at once, running or not.
class TestController : public QObject {
    Q_OBJECT
public:
    // The test motion's state, shown by which of the two stacked buttons is
    // visible: "Start" while idle, "Stop" while running.
    enum class Motion { Idle, Running };

    TestController(ConfigContext& context, QWidget* window);

    Motion motion() const { return motion_; }
    // Controls of the other areas that Start makes unavailable and Stop gives back.
    void setLockedWhileRunning(QList<QWidget*> controls);

    // The end of a good load: both buttons usable, the speed shown.
    void enableButtons();
    void showSpeed();

signals:
    // The motion has just turned running (Start) or idle (Stop), before any
    // drive traffic of the click.
    void runningChanged(bool running);

private:
    void build(QWidget* window);
    void setMotion(Motion motion);
    void lockControls();
    void unlockControls();

    void speedMoved();
    void writeSpeed();
    void checkDistance();
    void limitToRegister(QLineEdit* box, const QString& message);
    void start();
    void stop();
    void sendStart();
    void sendStop();

    ConfigContext& context_;
    Motion motion_ = Motion::Idle;
    QSlider* speed_ = nullptr;          // Slider4
    QLineEdit* speedShown_ = nullptr;   // Text5
    QLineEdit* interval_ = nullptr;     // Text4(6)
    QLineEdit* repeat_ = nullptr;       // Text4(5)
    QLineEdit* distance_ = nullptr;     // Text4(4)
    QGroupBox* directions_ = nullptr;   // Frame3
    QCheckBox* bothDirections_ = nullptr;  // Check1(0)
    QCheckBox* positive_ = nullptr;        // Check1(1)
    QPushButton* startButton_ = nullptr;   // Command4(0)
    QPushButton* stopButton_ = nullptr;    // Command4(1)
    QList<QWidget*> lockedElsewhere_;
    QList<QWidget*> locked_;            // what the running Start actually made unavailable
    bool speedWriteQueued_ = false;
};

} // namespace configurations
