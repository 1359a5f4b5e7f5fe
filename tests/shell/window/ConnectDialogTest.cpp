/*
 * Drives the connect dialog through a window rig with a simulated port, link, drive and clock:
 * loading, connecting with a probe, closing, reloading and pacing. Connecting opens the chosen
 * device, sends one probe frame and polls for its reply. On success it hides the dialog, turns
 * Connect into Close and locks the port list. On failure it shows a Communication Error box and
 * closes the port. The rig's records (frames, waits, boxes, open and close counts) are what each
 * test compares, so a test that reuses a rig clears them before the step it checks.
 */
#include "WindowRig.h"

#include "drive/Registers.h"
#include "ui/FormKit.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using drivelink::BoxIcon;
using window_testing::WindowRig;

namespace {

// Compared byte for byte with the first frame the drive receives on connecting.
const QByteArray kProbeFrame = QByteArray::fromHex("01 03 00 00 00 01 84 0A");
const QString kCommunicationErrorTitle = QStringLiteral("Communication Error");

} // namespace

TEST(ConnectDialogLoad, firstLoadSelectsCom1At38400)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    shell::ConnectDialog* dialog = w.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("Form2"));
    // The first load, with nothing remembered, selects port 1 with the fixed settings string and
    // places the dialog at a fixed twips position converted for the window.
    EXPECT_EQ(dialog->portNumber(), 1);
    EXPECT_EQ(dialog->portSettings(), QStringLiteral("38400,n,8,2"));
    EXPECT_EQ(dialog->pos(), ui::twipsToPixels(QPoint(4500, 1500), w.window.get()));
    EXPECT_EQ(dialog->widget()->size(), ui::twipsToPixels(QSize(5250, 2445), dialog)) << "the whole inside on show";
    EXPECT_TRUE(dialog->widget()->geometry().contains(w.openPort()->geometry()));

    QComboBox* ports = w.portList();
    // Twelve entries, COM1 to COM12, each carrying its 1-based port number as item data, so index
    // i holds port i + 1.
    ASSERT_EQ(ports->count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ports->itemText(i), QStringLiteral("COM%1").arg(i + 1));
        EXPECT_EQ(ports->itemData(i).toInt(), i + 1);
    }
    EXPECT_TRUE(ports->isEnabled());
    auto* baud = dialog->findChild<QComboBox*>(QStringLiteral("combo1(1)"));
    // The baud list is disabled, fixed at 38400 and placed below the visible height, so the rate
    // cannot be changed from the dialog.
    EXPECT_FALSE(baud->isEnabled());
    EXPECT_EQ(baud->currentText(), QStringLiteral("38400"));
    EXPECT_GE(baud->y(), dialog->widget()->height()) << "the baud list lies below the visible area";
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    // Connect is the default button; ConnectDialogKeys relies on Return from the port list
    // reaching it.
    EXPECT_TRUE(w.openPort()->isDefault());
}

// The baud list and its label lie below the dialog's edge: they keep their
// names, but neither Tab, a key nor the mouse reaches them.
TEST(ConnectDialogLoad, theBaudListBelowTheEdgeIsOutOfReach)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    for (const char* name : {"combo1(1)", "Label1(1)"}) {
        auto* control = w.dialog()->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << name;
        EXPECT_TRUE(control->testAttribute(Qt::WA_TransparentForMouseEvents)) << name;
        EXPECT_EQ(control->accessibleName(), QStringLiteral("Baud Rate")) << name;
    }
}

TEST(ConnectDialogLoad, everyControlHasAnAccessibleName)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    // At least seven controls are expected; unnamed widgets and those with another parent are
    // skipped rather than checked.
    const QList<QWidget*> controls = w.dialog()->widget()->findChildren<QWidget*>();
    ASSERT_GE(controls.size(), 7);
    for (const QWidget* control : controls) {
        if (control->objectName().isEmpty() || control->parentWidget() != w.dialog()->widget())
            continue;   // the parts Qt builds inside a combo box
        EXPECT_FALSE(control->accessibleName().isEmpty()) << qPrintable(control->objectName());
    }
    EXPECT_EQ(w.portList()->accessibleName(), QStringLiteral("Serial Port"));
    EXPECT_EQ(w.openPort()->accessibleName(), QStringLiteral("Connect"));
}

TEST(ConnectDialogConnect, firstConnectionPacesAt120AndProbesRegisterZero)
{
    WindowRig w;
    w.clickConnect();
    // The first connection paces at 120 ms, before any reply length is known; kiloBaud reports 38
    // for 38400.
    EXPECT_EQ(w.rig.link.kiloBaud(), 38);
    EXPECT_EQ(w.rig.link.interFrameDelayMs(), 120);
    EXPECT_EQ(w.rig.port.openedDevice(), QStringLiteral("COM1"));
    EXPECT_EQ(w.rig.port.baudRate(), 38400);
    ASSERT_EQ(w.rig.drive.frames().size(), 1);
    EXPECT_EQ(w.rig.drive.frames().first().request, kProbeFrame);
    // Polled at once: eight byte waits, then only the wait after the reply.
    EXPECT_EQ(w.rig.clock.waits(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 120}));
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(w.portList()->isEnabled());
    EXPECT_TRUE(w.dialog()->isHidden());
    EXPECT_FALSE(w.rig.link.commandRunning());
}

// The probe is looser than an exchange: a reply complete within ten waits is a drive.
TEST(ConnectDialogConnect, probeAcceptsAReplyCompleteWithinTenWaits)
{
    struct Case {
        bool silent;
        int replyAfterPolls;
        bool connected;
        int replyErrorCount;
        int waitsOf120;   // the polls' waits, plus one after a reply that was read
    };
    // Reading the table: a reply after 10 polls is still a drive, with 10 reply errors and 10 poll
    // waits plus one after the reply, 11. After 11 polls it is too late, so the port closes with
    // 11 errors and 12 waits. A silent drive runs out all 12 polls, 12 errors, but waits only 11
    // times because no reply is ever read.
    const Case cases[] = {
        {false, 0, true, 0, 1},  {false, 1, true, 1, 2},   {false, 2, true, 2, 3},
        {false, 10, true, 10, 11}, {false, 11, false, 11, 12}, {true, 0, false, 12, 11},
    };
    for (const Case& c : cases) {
        WindowRig w;
        w.rig.drive.faults().silent = c.silent;
        w.rig.drive.faults().replyAfterPolls = c.replyAfterPolls;
        w.clickConnect();
        QCoreApplication::processEvents(); // the probe lets go of the line
        SCOPED_TRACE(testing::Message() << "silent " << c.silent << ", reply after " << c.replyAfterPolls);
        EXPECT_EQ(w.rig.link.replyErrorCount(), c.replyErrorCount);
        EXPECT_EQ(w.rig.clock.waitsOf(120), c.waitsOf120);
        EXPECT_EQ(w.rig.port.isOpen(), c.connected);
        EXPECT_TRUE(w.driveCommandsEnabled(c.connected));
        EXPECT_EQ(w.dialog()->isHidden(), c.connected);
        EXPECT_EQ(w.openPort()->text(), c.connected ? QStringLiteral("Close") : QStringLiteral("Connect"));
        EXPECT_EQ(w.portList()->isEnabled(), !c.connected);
        if (c.connected) {
            EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
        } else {
            ASSERT_EQ(w.rig.boxes.shown().size(), 1);
            const auto& box = w.rig.boxes.shown().first();
            EXPECT_EQ(box.text, drivelink::boxes::kCommunicationErrorText);
            EXPECT_EQ(box.title, kCommunicationErrorTitle);
            EXPECT_EQ(box.icon, BoxIcon::Critical);
            // A failed probe closes the port exactly once.
            EXPECT_EQ(w.rig.port.closeCount(), 1);
        }
    }
}

TEST(ConnectDialogConnect, silentDriveCostsTwelvePolls)
{
    WindowRig w;
    w.rig.drive.faults().silent = true;
    int pollsAtBox = -1;
    // whileShown runs while the error box is up, so pollsAtBox records how many polls came before
    // it: all twelve.
    w.rig.boxes.whileShown = [&](const auto&) { pollsAtBox = w.rig.port.polls(); };
    w.clickConnect();
    EXPECT_EQ(pollsAtBox, 12);
    EXPECT_EQ(w.rig.clock.waitsOf(120), 11);
    EXPECT_FALSE(w.rig.port.isOpen());
}

TEST(ConnectDialogConnect, aPortThatDoesNotExistLeavesTheDialogAsItWas)
{
    WindowRig w;
    // The open of COM5 fails with the given reason, which the box must carry as its detailed text.
    w.rig.port.refuseDevice(QStringLiteral("COM5"), QStringLiteral("No such file or directory"));
    w.window->connectToDriveCommand();
    // Index 4 is the fifth entry, port 5.
    w.portList()->setCurrentIndex(4);
    EXPECT_EQ(w.dialog()->portNumber(), 5);
    w.openPort()->click();

    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    const auto& box = w.rig.boxes.shown().first();
    EXPECT_EQ(box.text, QStringLiteral("Unable to open connection. Make sure you have chosen he correct serial port"));
    EXPECT_EQ(box.title, kCommunicationErrorTitle);
    EXPECT_EQ(box.icon, BoxIcon::Critical);
    EXPECT_EQ(box.detailedText, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(w.rig.port.isOpen());
    // A failed open sends nothing, leaves drive commands off and keeps the dialog showing with
    // Connect and an enabled port list, so another port can be chosen.
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    EXPECT_FALSE(w.dialog()->isHidden());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.portList()->isEnabled());
    EXPECT_FALSE(w.rig.link.commandRunning());
}

TEST(ConnectDialogConnect, portNumberOpensTheDeviceMappedToIt)
{
    // From the system list COM1 is shown with /dev/ttyUSB0. The explicit mapping for 3 sends COM3,
    // index 2, to /dev/pts/7. COM4, unmapped, is listed without a device.
    drivelink::PortMap ports = drivelink::PortMap::fromSystemPorts({"/dev/ttyS0", "/dev/ttyUSB0"});
    ports.setExplicit(3, QStringLiteral("/dev/pts/7"));
    WindowRig w(ports);
    w.window->connectToDriveCommand();
    EXPECT_EQ(w.portList()->itemText(0), QStringLiteral("COM1 (/dev/ttyUSB0)"));
    EXPECT_EQ(w.portList()->itemText(3), QStringLiteral("COM4"));
    w.portList()->setCurrentIndex(2);
    w.openPort()->click();
    EXPECT_EQ(w.rig.port.openedDevice(), QStringLiteral("/dev/pts/7"));
}

TEST(ConnectDialogReload, connectToDriveWhileConnectedShowsCloseAndCancelKeepsTheLink)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    w.portList()->setCurrentIndex(2);
    w.openPort()->click();
    shell::ConnectDialog* first = w.dialog();

    // A second load while connected must reuse the same dialog object and show Close.
    w.window->connectToDriveCommand();
    EXPECT_EQ(w.dialog(), first) << "shown again, not loaded again";
    EXPECT_FALSE(w.dialog()->isHidden());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Close"));

    // Command1 unloads the dialog; its deletion is deferred, so posted deferred deletes are sent
    // before checking that the rig no longer finds it. Unloading leaves the port open.
    w.dialog()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.dialog(), nullptr);
    EXPECT_TRUE(w.rig.port.isOpen());
    QCoreApplication::processEvents(); // the probe lets go of the line
    EXPECT_TRUE(w.driveCommandsEnabled(true));

    w.window->connectToDriveCommand();
    ASSERT_NE(w.dialog(), nullptr);
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(w.portList()->isEnabled());
    EXPECT_EQ(w.portList()->currentText(), QStringLiteral("COM3")) << "the port that connected last";
    EXPECT_EQ(w.rig.port.openedDevice(), QStringLiteral("COM3"));
}

TEST(ConnectDialogReload, closeKeepsTheDialogOnShowWithThePortListBack)
{
    WindowRig w;
    w.connectDrive();
    w.window->connectToDriveCommand();
    // Clicking Close closes without sending a frame and keeps the dialog on show for another
    // choice.
    w.openPort()->click();
    EXPECT_FALSE(w.dialog()->isHidden());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.portList()->isEnabled());
    EXPECT_TRUE(w.rig.drive.frames().isEmpty()) << "closing sends nothing";
}

// A pulled adapter closes the port by itself; the dialog still says "Close".
TEST(ConnectDialogReload, closeAfterTheLineVanishedClosesRatherThanReopens)
{
    WindowRig w;
    w.connectDrive();
    w.rig.port.close();
    // Taken after the loss, so the check below sees whether Close opened the port again.
    const int opens = w.rig.port.openCount();
    w.window->connectToDriveCommand();
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Close"));
    w.openPort()->click();
    EXPECT_EQ(w.rig.port.openCount(), opens);
    EXPECT_FALSE(w.rig.port.isOpen());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

// InterFrameDelayMs follows the last request's reply length at each connection.
TEST(ConnectDialogReconnect, pacingComesFromTheLastRequest)
{
    struct Case {
        const char* what;
        quint8 function;
        quint16 reg;
        quint16 value;
        int delay;
    };
    // The first connect paces at 120; each later connect paces from the last request's reply
    // length. The one-register probe and a write both give 122, a ten-register read 126 and a
    // 200-register read 226.
    const Case cases[] = {
        {"probe only", 0, 0, 0, 122},
        {"a write", 6, drivelink::reg::StoreCommand, 1, 122},
        {"a ten-register read", 3, drivelink::reg::ErrorRecords, 10, 126},
        {"a 200-register read", 3, drivelink::reg::StepResponseBuffer, 200, 226},
    };
    for (const Case& c : cases) {
        WindowRig w;
        w.connectDrive();
        if (c.function != 0) {
            // The exchange runs while this guard holds the link, as a drive command would; one
            // attempt and no wait after success add nothing to pacing but the request itself.
            auto command = w.rig.link.tryBeginCommand();
            const drivelink::Exchange exchange{
                .function = c.function, .reg = c.reg, .value = c.value, .attempts = 1, .waitAfterSuccess = false};
            w.rig.link.run(exchange);
        }
        w.window->connectToDriveCommand();
        w.openPort()->click();   // Close
        // Cleared between Close and Connect so that waits().last() is the wait after the new
        // probe's reply.
        w.rig.clearRecords();
        w.openPort()->click();   // Connect
        EXPECT_EQ(w.rig.link.interFrameDelayMs(), c.delay) << c.what;
        EXPECT_EQ(w.rig.clock.waits().last(), c.delay) << c.what;
        EXPECT_TRUE(w.rig.port.isOpen());
    }
}

TEST(ConnectDialogNoInterleaving, clicksDuringTheProbeAreIgnored)
{
    WindowRig w;
    w.rig.drive.faults().silent = true;
    // duringWait calls the lambda from within a 120 ms wait of the silent probe. Close/Connect,
    // Command1 and closing the dialog are all tried there and must be ignored.
    w.rig.clock.duringWait(120, 2, [&] {
        w.openPort()->click();
        w.dialog()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        w.dialog()->close();
    });
    w.clickConnect();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Even after deferred deletes are flushed the dialog still exists, only the one probe frame
    // went out and only one error box appeared.
    ASSERT_NE(w.dialog(), nullptr) << "not unloaded under the probe";
    EXPECT_EQ(w.rig.drive.frames().size(), 1);
    EXPECT_EQ(w.rig.boxes.shown().size(), 1);

    // Nor does the dialog talk to the drive while another command holds the link.
    w.rig.drive.faults().silent = false;
    w.rig.clearRecords();
    {
        // While this guard holds the link, Connect must neither open the port nor send; the guard
        // ends with the block.
        auto running = w.rig.link.tryBeginCommand();
        w.openPort()->click();
    }
    EXPECT_FALSE(w.rig.port.isOpen());
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
}

TEST(ConnectDialogKeys, enterPressesConnect)
{
    WindowRig w;
    w.window->connectToDriveCommand();
    w.window->activateWindow();
    w.portList()->setFocus();
    // Return in the port list reaches the default button, Connect.
    QTest::keyClick(w.portList(), Qt::Key_Return);
    EXPECT_TRUE(w.rig.port.isOpen());
}
