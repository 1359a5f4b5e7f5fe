#include "ConnectDialog.h"

#include "RememberedConnection.h"
#include "link/Pacing.h"
#include "drive/Registers.h"
#include "ui/FormKit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace shell {

namespace {

const QString kConnectCaption = QStringLiteral("Connect");
const QString kCloseCaption = QStringLiteral("Close");
const QString kErrorTitle = QStringLiteral("Communication Error");
const QString kCannotOpenText =
    QStringLiteral("Unable to open connection. Make sure you have chosen he correct serial port");
const QString kCannotReconnectText = QStringLiteral("Could not reconnect to %1: %2");
// The line settings after the baud rate: no parity, 8 data bits, 2 stop bits.
const QString kLineSettings = QStringLiteral(",n,8,2");
const QList<int> kBaudRates{9600, 19200, 38400};

// Layout in twips. The sizes given for the dialog are taken as its inside; the
// frame adds its own border and caption.
constexpr QSize kClientSize(5250, 2445);

void setFontSize(QWidget* widget, double pointSize, bool bold = false)
{
    QFont font = widget->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    widget->setFont(font);
}

// The dialog's inside. Enter or Return that no control takes presses the
// default button, as in a dialog box.
class DialogClient final : public QWidget {
public:
    explicit DialogClient(QWidget* parent) : QWidget(parent) {}
    QPushButton* defaultButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && defaultButton && defaultButton->isEnabled()) {
            defaultButton->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

template <typename Widget>
Widget* place(Widget* widget, const char* name, const QString& accessibleName, QRect twips)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
    widget->setGeometry(ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), widget));
    return widget;
}

} // namespace

ConnectDialog::ConnectDialog(drivelink::Link& link, drivelink::MessageBoxes& boxes,
                             const drivelink::PortCatalog& ports, TuningControls& tuning, QWidget* parent)
    : QMdiSubWindow(parent, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                | Qt::WindowCloseButtonHint),
      link_(link),
      boxes_(boxes),
      catalog_(ports),
      ports_(ports.current()),
      tuning_(tuning)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Connect to Drive"));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(buildControls());
    // The inside has a fixed size; the frame fits around it once it knows its style.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    fillLists();
    if (link_.port().isOpen()) {
        setOpenPortCaption(kCloseCaption);
        portList_->setEnabled(false);
    }
    portWatch_ = new QTimer(this);
    portWatch_->setObjectName(QStringLiteral("portWatch"));
    portWatch_->setInterval(kPortWatchIntervalMs);
    connect(portWatch_, &QTimer::timeout, this, &ConnectDialog::refreshPortList);
}

QWidget* ConnectDialog::buildControls()
{
    auto* client = new DialogClient(this);
    client->setObjectName(QStringLiteral("Form2.Client"));
    client->setFixedSize(ui::twipsToPixels(kClientSize, client));

    const QString prompt =
        QStringLiteral("Please select the correct serial port to connect the drive to your computer");
    auto* label3 = place(new QLabel(prompt, client), "Label3", prompt, QRect(600, 360, 3975, 495));
    label3->setWordWrap(true);
    label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* portLabel = place(new QLabel(QStringLiteral("Serial Port"), client), "Label1(0)",
                            QStringLiteral("Serial Port"), QRect(1320, 1200, 1095, 255));
    setFontSize(portLabel, 9.75);
    portList_ = place(new PortBox(client), "combo1(0)", QStringLiteral("Serial Port"),
                      QRect(2520, 1080, 1215, 360));
    setFontSize(portList_, 9.75);
    portLabel->setBuddy(portList_);

    openPort_ = place(new QPushButton(kConnectCaption, client), "openPort", kConnectCaption,
                      QRect(960, 1680, 1335, 395));
    setFontSize(openPort_, 9.75);
    openPort_->setDefault(true);
    client->defaultButton = openPort_;
    auto* cancel = place(new QPushButton(QStringLiteral("Cancel"), client), "Command1", QStringLiteral("Cancel"),
                         QRect(2760, 1680, 1335, 395));
    // With the focus on it, Enter presses Cancel rather than the default button.
    cancel->setAutoDefault(true);

    // Below the visible area: the baud rate is always 38400.
    auto* baudLabel = place(new QLabel(QStringLiteral("Baud Rate"), client), "Label1(1)",
                            QStringLiteral("Baud Rate"), QRect(840, 3000, 1095, 255));
    setFontSize(baudLabel, 9.75, true);
    baudList_ = place(new QComboBox(client), "combo1(1)", QStringLiteral("Baud Rate"),
                      QRect(2160, 3000, 1215, 360));
    setFontSize(baudList_, 9.75);
    baudLabel->setBuddy(baudList_);
    ui::putOutOfReach(baudLabel);
    ui::putOutOfReach(baudList_);

    connect(openPort_, &QPushButton::clicked, this, &ConnectDialog::openPortClicked);
    connect(cancel, &QPushButton::clicked, this, &ConnectDialog::cancelClicked);
    return client;
}

void ConnectDialog::fillLists()
{
    for (int n = drivelink::PortMap::kFirstPort; n <= drivelink::PortMap::kLastPort; ++n)
        portList_->addItem(ports_.entryText(n), n);
    for (int baud : kBaudRates)
        baudList_->addItem(QString::number(baud), baud);

    // Both selections take effect as if the user had made them. The port
    // that connected last is preselected when it is there; else the one port
    // given on the command line; COM1 otherwise.
    portList_->setCurrentIndex(0);
    if (const int remembered = entryIndexOf(lastConnectedDevice()); remembered >= 0)
        portList_->setCurrentIndex(remembered);
    else if (const auto given = ports_.onlyExplicitPort(); given && portList_->findData(*given) >= 0)
        portList_->setCurrentIndex(portList_->findData(*given));
    portList_->entriesChanged();
    baudList_->setCurrentIndex(int(kBaudRates.indexOf(drivelink::kDefaultBaudRate)));
    listChanged(0);
    listChanged(1);
    connect(portList_, &QComboBox::currentIndexChanged, this, [this] { listChanged(0); });
    connect(baudList_, &QComboBox::currentIndexChanged, this, [this] { listChanged(1); });

    portList_->setEnabled(true);
    baudList_->setEnabled(false);
}

void ConnectDialog::listChanged(int index)
{
    if (index == 0)
        portNumber_ = quint8(portList_->currentData().toInt());
    else
        portSettings_ = baudList_->currentText() + kLineSettings;
}

void ConnectDialog::refreshPortList()
{
    // Only a closed port's list can change; the probe's waits may tick here.
    if (probing_ || link_.port().isOpen() || !portList_->isEnabled())
        return;
    const drivelink::PortMap now = catalog_.current();
    const QString selectedDevice = ports_.deviceFor(portNumber_);
    ports_ = now;
    showPortEntries();
    const int keep = entryIndexToKeep(selectedDevice);
    if (keep != portList_->currentIndex())
        portList_->setCurrentIndex(keep);   // the selection handler follows
}

void ConnectDialog::showPortEntries()
{
    bool changed = false;
    for (int i = 0; i < portList_->count(); ++i) {
        const QString text = ports_.entryText(portList_->itemData(i).toInt());
        if (portList_->itemText(i) != text) {
            portList_->setItemText(i, text);
            changed = true;
        }
    }
    if (changed)
        portList_->entriesChanged();
}

// The entry that opens this device while it is there, or -1.
int ConnectDialog::entryIndexOf(const QString& device) const
{
    if (device.isEmpty() || !catalog_.isPresent(device))
        return -1;
    for (int i = 0; i < portList_->count(); ++i) {
        if (ports_.deviceFor(portList_->itemData(i).toInt()) == device)
            return i;
    }
    return -1;
}

// The selected device where it still is (a port unplugged before it moves the
// ones after it up); when it has gone, the same COM number.
int ConnectDialog::entryIndexToKeep(const QString& selectedDevice) const
{
    const int selected = portList_->currentIndex();
    if (ports_.deviceFor(portNumber_) == selectedDevice)
        return selected;
    for (int i = 0; i < portList_->count(); ++i) {
        if (ports_.deviceFor(portList_->itemData(i).toInt()) == selectedDevice)
            return i;
    }
    return selected;
}

void ConnectDialog::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    updatePortWatch();
}

void ConnectDialog::hideEvent(QHideEvent* event)
{
    QMdiSubWindow::hideEvent(event);
    updatePortWatch();
}

// The watch runs only while the dialog is on show with the port closed, and
// only when the entries follow the system's ports at all.
void ConnectDialog::updatePortWatch()
{
    const bool watch = catalog_.followsSystem() && isVisible() && !link_.port().isOpen();
    if (watch && !portWatch_->isActive())
        portWatch_->start();
    else if (!watch)
        portWatch_->stop();
}

void ConnectDialog::openPortClicked()
{
    // Connecting and closing are drive commands: neither may cut into another.
    auto command = link_.tryBeginCommand();
    if (!command)
        return;
    // The caption says what the button does. A line that vanished has closed
    // the port by itself while the dialog still offers "Close": that click
    // closes, it does not open the port again behind the user's back.
    if (link_.port().isOpen() || openPort_->text() == kCloseCaption)
        closeConnection();
    else
        openConnection();
}

void ConnectDialog::lineLost()
{
    closeConnection();
}

bool ConnectDialog::disconnectDrive()
{
    auto command = link_.tryBeginCommand();
    if (!command)
        return false;
    closeConnection();
    return true;
}

bool ConnectDialog::reconnectTo(const QString& device)
{
    if (link_.port().isOpen())
        return false;
    refreshPortList();
    const int entry = entryIndexOf(device);
    if (entry < 0)
        return false;
    auto command = link_.tryBeginCommand();
    if (!command)
        return false;
    portList_->setCurrentIndex(entry);   // the selection handler follows
    openConnection(Opening::Reconnect);
    return link_.port().isOpen();
}

void ConnectDialog::cancelClicked()
{
    close();
}

void ConnectDialog::closeEvent(QCloseEvent* event)
{
    // Unloading while the probe waits would pull the dialog from under it.
    if (probing_) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

void ConnectDialog::openConnection(Opening opening)
{
    drivelink::paceForOpening(link_, portSettings_);

    QString reason;
    const int baudRate = portSettings_.section(QLatin1Char(','), 0, 0).toInt();
    const QString device = ports_.deviceFor(portNumber_);
    if (!link_.openPort(device, baudRate, &reason)) {
        // Reconnect names no port choice: the device is the one that was
        // lost, so the reason itself is what the technician needs to see.
        if (opening == Opening::Reconnect)
            showCommunicationError(kCannotReconnectText.arg(device, reason), reason);
        else
            showCommunicationError(kCannotOpenText, reason);
        return;
    }
    if (!probeDrive()) {
        showCommunicationError(drivelink::boxes::kCommunicationErrorText);
        link_.closePort();
        return;
    }
    rememberConnectedDevice(ports_.deviceFor(portNumber_));
    setOpenPortCaption(kCloseCaption);
    portList_->setEnabled(false);
    tuning_.enableControlsForTuning();
    hide();
    updatePortWatch();
}

bool ConnectDialog::probeDrive()
{
    probing_ = true;
    const auto result = link_.run(drivelink::pacing::connectProbe());
    probing_ = false;
    return drivelink::pacing::probeFoundDrive(result);
}

void ConnectDialog::closeConnection()
{
    link_.closePort();
    setOpenPortCaption(kConnectCaption);
    tuning_.disableControlsForTuning();
    portList_->setEnabled(true);
    // The ports may have changed while it was open.
    refreshPortList();
    updatePortWatch();
}

void ConnectDialog::setOpenPortCaption(const QString& caption)
{
    openPort_->setText(caption);
    openPort_->setAccessibleName(caption);
}

void ConnectDialog::showCommunicationError(const QString& text, const QString& detail)
{
    boxes_.show({text, kErrorTitle, drivelink::BoxIcon::Critical, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok,
                 detail});
}

} // namespace shell
