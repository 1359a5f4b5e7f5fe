#pragma once

#include "ConfigContext.h"
#include "ui/FormKit.h"

#include <QList>
#include <QObject>

#include <functional>

class QGroupBox;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace configurations {

namespace controls {
class ThreeStateBox;
}

// An option button of "Input Settings" and the bit of register 255 it sets or clears.
struct InputOption {
    int index;                 // of the Option1 array
    const char* caption;
    quint16 bit;
    bool set;                  // true: the button sets the bit; false: clears it
};
const QList<InputOption>& inputOptions();

// The frame "Input Settings" (four exclusive option groups) and the
// enable-and-filter frame Frame7 (ENA and phase-error boxes, filter switch and
// filter time). Every change is written at once; nothing is read back.
class InputSettings : public QObject {
    Q_OBJECT
public:
    // The option groups go on page, Frame7 on window (below its visible area).
    InputSettings(ConfigContext& context, QWidget* page, QWidget* window);

    // --- the load's reads, shown as the load shows them; setting a control
    // runs its action when the state changes, as a technician's change would.
    // False for a register this area does not show.
    bool showLoaded(quint16 reg, quint16 value);
    void showLoadedInputWord(quint16 word);
    void showLoadedFilterTime(quint16 microseconds);
    void showLoadedFilterEnable(quint16 value);
    void showLoadedPhaseErrorDetection(quint16 value);
    void showLoadedActiveEna(quint16 value);
    void showLoadedAlarmSignal(quint16 value);
    void showLoadedEnaReset(quint16 value);

    // The third tab, "Enable and Filter": the enable-and-filter frame's five
    // controls where the technician can see them. Each acts as its twin in the
    // frame does, on the same register, and both always show the same.
    void buildEnableAndFilterPage(QWidget* page);

    // What the test motion makes unavailable while it runs. The filter time
    // box is not among them: it follows the filter and the test itself.
    QList<QWidget*> lockedWhileTesting() const;
    // The filter time box is usable only while the filter is on and the test
    // motion is not running, whichever of the two commands ends last.
    void setTestRunning(bool running);

private:
    void buildOptionGroups(QWidget* page);
    void buildEnableAndFilter(QWidget* window);
    QGroupBox* optionGroup(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                           QRadioButton*& first, QRadioButton*& second,
                           const QString& firstName, const QString& firstCaption,
                           const QString& secondName, const QString& secondCaption);
    void watchOption(QRadioButton* button, std::function<void()> action);

    void inputOptionFocused(int index);
    void alarmOptionFocused(int index);
    void enaClicked(int index);
    void filterEnableClicked();
    void checkFilterTime();
    void commitFilterTime();
    QGroupBox* groupNamed(const char* name) const;
    static void showNoneSelected(QGroupBox* group);
    void showFilterOn(bool on);
    void showFilterTimeState();
    void setEnaBox(int index, bool set);
    void showPolarityCaption(bool activeHigh);
    controls::ThreeStateBox* twinOf(controls::ThreeStateBox* box, QWidget* page, const QString& name,
                                    ui::TwipsRect at, std::function<void()> action);
    void buildFilterTimeTwin(QWidget* page);

    ConfigContext& context_;
    QList<QGroupBox*> groups_;
    QList<QRadioButton*> inputButtons_;     // Option1(0..5), by index
    QList<QRadioButton*> alarmButtons_;     // Option2(0..1)
    QList<controls::ThreeStateBox*> enaBoxes_;  // Check2(0..2)
    controls::ThreeStateBox* filterEnable_ = nullptr;  // Check3
    QLineEdit* filterTime_ = nullptr;       // Text10
    // On the "Enable and Filter" tab: Check2(0..2), Check3 and Text10 as seen there.
    QList<controls::ThreeStateBox*> enaBoxesShown_;
    controls::ThreeStateBox* filterEnableShown_ = nullptr;
    QLineEdit* filterTimeShown_ = nullptr;
    bool filterOn_ = false;                 // as far as the window knows: Text10 takes input
    bool testRunning_ = false;
};

} // namespace configurations
