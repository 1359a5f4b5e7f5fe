#pragma once

#include "PortBox.h"
#include "TuningControls.h"
#include "link/Link.h"
#include "ui/MessageBoxes.h"
#include "link/PortMap.h"

#include <QMdiSubWindow>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace shell {

// Form2, the Connect to Drive dialog: a child window of the main window that
// opens the chosen COM port, proves with one read that a drive answers and
// switches the drive commands on; its Close button shuts the port again.
// Each construction is one load of the dialog; Cancel unloads (deletes) it.
// A load preselects the port that last connected (remembered across runs)
// when it is there, COM1 otherwise.
// The port entries are the system's ports at the moment of loading; while the
// dialog is on show with the port closed, it looks again every second and
// follows ports that come and go.
class ConnectDialog final : public QMdiSubWindow {
    Q_OBJECT
public:
    ConnectDialog(drivelink::Link& link, drivelink::MessageBoxes& boxes, const drivelink::PortCatalog& ports,
                  TuningControls& tuning, QWidget* parent = nullptr);

    // The connection settings: the chosen entry's COM number and "38400,n,8,2".
    quint8 portNumber() const { return portNumber_; }
    const QString& portSettings() const { return portSettings_; }

    // The selection handler of the two lists, combo1(0) ports and combo1(1) baud rates.
    void listChanged(int index);
    void openPortClicked();
    void cancelClicked();
    // The device vanished and closed the port: back to "Connect".
    void lineLost();
    // What Close does, from the Communication menu: false while another
    // command holds the line.
    bool disconnectDrive();
    // Selects the entry of this device and connects as Connect does, the
    // dialog left as it is (hidden, if it was). False when the port is open
    // already, the device is not among the entries, the line is busy or the
    // connection failed (whose box has been shown then).
    bool reconnectTo(const QString& device);

    // How often the port entries are looked at again while the port is closed:
    // a port plugged in shows within a second, at the cost of one enumeration.
    static constexpr int kPortWatchIntervalMs = 1000;
    // Looks at the system's ports now (the watch's tick).
    void refreshPortList();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildControls();
    void fillLists();
    void showPortEntries();
    int entryIndexToKeep(const QString& selectedDevice) const;
    int entryIndexOf(const QString& device) const;
    void updatePortWatch();
    // Connect (the dialog's button) or Reconnect (the lost line's device again).
    enum class Opening { Connect, Reconnect };
    void openConnection(Opening opening = Opening::Connect);
    void closeConnection();
    bool probeDrive();
    void setOpenPortCaption(const QString& caption);
    void showCommunicationError(const QString& text, const QString& detail = {});

    drivelink::Link& link_;
    drivelink::MessageBoxes& boxes_;
    const drivelink::PortCatalog& catalog_;
    drivelink::PortMap ports_;   // the entries as the list shows them
    TuningControls& tuning_;

    quint8 portNumber_ = 0;
    QString portSettings_;
    bool probing_ = false;

    PortBox* portList_ = nullptr;     // combo1(0)
    QComboBox* baudList_ = nullptr;   // combo1(1)
    QPushButton* openPort_ = nullptr;
    QTimer* portWatch_ = nullptr;
};

} // namespace shell
