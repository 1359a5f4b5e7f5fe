#pragma once

#include "TuningControls.h"
#include "link/Link.h"
#include "link/PortMap.h"

#include <QMdiSubWindow>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace shell {

// Form2, the Connect to Drive dialog: a child window of the main window that
// opens the chosen COM port, proves with one read that a drive answers and
// switches the drive commands on; its Close button shuts the port again.
// Each construction is one load of the dialog; Cancel unloads (deletes) it.
class ConnectDialog final : public QMdiSubWindow {
    Q_OBJECT
public:
    ConnectDialog(drivelink::Link& link, const drivelink::PortMap& ports, TuningControls& tuning,
                  QWidget* parent = nullptr);

    // The connection settings: the chosen entry's COM number and "38400,n,8,2".
    quint8 PortNumber() const { return portNumber_; }
    const QString& PortSettings() const { return portSettings_; }

    // The selection handler of the two lists, combo1(0) ports and combo1(1) baud rates.
    void combo1_Click(int index);
    void openPort_Click();
    void Command1_Click();
    // The device vanished and closed the port: back to "Connect".
    void lineLost();

    // A probe that ends above this many failed polls finds no drive: the reply
    // must be complete within ten waits of interFrameDelayMs.
    static constexpr int kMostProbeErrors = 10;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildControls();
    void fillLists();
    void openConnection();
    void closeConnection();
    bool probeDrive();
    void setOpenPortCaption(const QString& caption);
    void showCommunicationError(const QString& text, const QString& detail = {});

    drivelink::Link& link_;
    const drivelink::PortMap& ports_;
    TuningControls& tuning_;

    quint8 portNumber_ = 0;
    QString portSettings_;
    bool probing_ = false;

    QComboBox* portList_ = nullptr;   // combo1(0)
    QComboBox* baudList_ = nullptr;   // combo1(1)
    QPushButton* openPort_ = nullptr;
};

} // namespace shell
