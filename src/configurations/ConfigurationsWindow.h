#pragma once

#include "ConfigContext.h"

#include <QDialog>
#include <QSet>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace configurations {

class AntiResonance;
class InputSettings;
class OutputSettings;
class TestController;

// The Configurations window ("Form3"): the drive's configuration, read when
// the window opens and written back change by change. The areas own their
// controls and actions; the window owns the layout, the load and the close rule.
//
// Once the line to the drive is lost, the window says so, every control that
// talks to the drive is disabled, and the values the load never read are
// blanked rather than left at their initial texts. A load that fails does the
// same, with Read Again in a strip below the window's own controls; a Read
// Again that reads every register gives the controls back. The same strip
// names each value a write sent that the drive did not confirm, until a
// good read of its register.
class ConfigurationsWindow final : public QDialog {
    Q_OBJECT
public:
    // inputConfigWord is the main window's copy of register 255; it outlives the window.
    ConfigurationsWindow(ui::ToolContext& context, quint16& inputConfigWord, QWidget* owner = nullptr);
    ~ConfigurationsWindow() override;

    // The window's load: every value read from the drive, before the window is shown.
    void load();

    ConfigContext& context() { return context_; }
    bool lineLost() const { return lineLost_; }
    // The last load (or Read Again) read every register.
    bool loadComplete() const { return loadComplete_; }

signals:
    // The load has ended, however it ended: the loading window can go.
    void loadEnded();

public:
    TestController& testController() { return *testController_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildLayout();
    void setFocusOrder();
    void moveToOpeningPosition();
    bool readEachRegister();
    void showLoaded(quint16 registerNumber, quint16 value);
    bool readAll();
    void readAgain();
    void showLoadFailed(bool failed);
    void showStrip();
    void setDriveControlsEnabled(bool enabled);
    static void restoreNormalPointer();
    bool mayClose();
    void showLineLost();
    void forgetUnreadValues();

    ConfigContext context_;
    QTabWidget* tabs_ = nullptr;
    TestController* testController_ = nullptr;
    OutputSettings* outputSettings_ = nullptr;
    InputSettings* inputSettings_ = nullptr;
    AntiResonance* antiResonance_ = nullptr;
    QLabel* lineLostNotice_ = nullptr;
    QWidget* loadFailedStrip_ = nullptr;   // below the window's own size; shown after a failed load
    QLabel* loadFailedNotice_ = nullptr;
    QPushButton* readAgainButton_ = nullptr;
    QPushButton* lineSettingsButton_ = nullptr;   // in the strip: Line Settings… over this window
    QString loadFailedAdvice_;                    // the failed read's cause, as the error box gave it
    QSize ownSize_;
    QSet<quint16> registersRead_;   // by the load, so shown as the drive held them
    bool lineLost_ = false;
    bool loadComplete_ = false;
    bool loadFailed_ = false;   // the strip says so until a read of every register
};

// Loads the window, shows it modally over owner and returns once it has
// closed (ui::runWindowModal). The main window's command makes its own checks
// (port open, no other tool window) first. loadEnded runs once the load has
// ended, however it ended, before the window is shown.
void openConfigurationsWindow(ui::ToolContext& context, quint16& inputConfigWord, QWidget* owner,
                              const std::function<void()>& loadEnded = {});

} // namespace configurations
