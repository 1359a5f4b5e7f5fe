// The program's own classes end to end: main window, Connect to Drive dialog,
// link, QtSerialPort and QtClock, against kr7040-sim on a pseudo-terminal, in
// real time.

#include "SimProcess.h"
#include "link/Link.h"
#include "link/PortMap.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/ConnectDialog.h"
#include "shell/MainWindow.h"
#include "shell/StatusBar.h"
#include "support/Fakes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using drivelink::BoxIcon;

const QString kCannotOpenText =
    QStringLiteral("Unable to open connection. Make sure you have chosen he correct serial port");
const QString kNoDriveText = QStringLiteral("Unable to communicate with the connected KR7040 stepper drive");

class ConnectLine : public ::testing::Test {
protected:
    // COM1 is the simulator's pseudo-terminal; other entries as the test maps them.
    void startProgram(const QStringList& simArguments = {}, drivelink::PortMap ports = {})
    {
        ASSERT_TRUE(sim.start(simArguments)) << sim.errorText().toStdString();
        ports.setExplicit(1, sim.devicePath());
        // As the program builds itself: the status bar first, the link reports into it.
        auto* statusBar = new shell::StatusBar;
        link = std::make_unique<drivelink::Link>(port, clock, boxes, *statusBar);
        window = std::make_unique<shell::MainWindow>(*link, urls, std::move(ports), statusBar);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        link.reset();
    }

    void connectTo(int portNumber)
    {
        window->mnuConnectToDrive_Click();
        window->connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"))->setCurrentIndex(portNumber - 1);
        openPort()->click();
    }
    QPushButton* openPort() const
    {
        return window->connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"));
    }
    bool driveCommandsEnabled() const
    {
        for (const char* name : {"I_test", "mnuConfigurations", "mnuDownloadToDrive", "mnuReset", "Button(5)"}) {
            if (!window->findChild<QAction*>(QLatin1String(name))->isEnabled())
                return false;
        }
        return true;
    }
    // Services the event loop until the port notices its line has gone, within a bound.
    bool portClosesWithin(int ms)
    {
        for (int waited = 0; waited < ms && port.isOpen(); waited += 20)
            clock.waitMs(20);
        return !port.isOpen();
    }

    e2e::SimProcess sim;
    drivelink::QtSerialPort port;
    drivelink::QtClock clock;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    std::unique_ptr<drivelink::Link> link;
    std::unique_ptr<shell::MainWindow> window;
};

TEST_F(ConnectLine, connectProbesTheDriveAndEnablesTheDriveMenu)
{
    startProgram();
    EXPECT_FALSE(driveCommandsEnabled());
    connectTo(1);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(driveCommandsEnabled());
    EXPECT_LE(link->ReplyErrorCount(), shell::ConnectDialog::kMostProbeErrors);
    EXPECT_EQ(link->KiloBaud(), 38);
    EXPECT_EQ(link->InterFrameDelayMs(), 120);
    EXPECT_TRUE(window->connectDialog()->isHidden());
    EXPECT_EQ(link->ReplyFrame().left(3), QByteArray::fromHex("01 03 02"));
}

TEST_F(ConnectLine, aSilentDriveIsReportedAndThePortClosedAgain)
{
    startProgram({QStringLiteral("--silent")});
    connectTo(1);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, drivelink::boxes::kCommunicationErrorText);
    EXPECT_EQ(boxes.shown().first().title, QStringLiteral("Communication Error"));
    EXPECT_EQ(link->ReplyErrorCount(), 12);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_EQ(openPort()->text(), QStringLiteral("Connect"));
}

TEST_F(ConnectLine, aSimulatorStoppedMidRunEndsInTheMessagesWithoutACrash)
{
    startProgram();
    connectTo(1);
    ASSERT_TRUE(driveCommandsEnabled());
    sim.kill();
    ASSERT_TRUE(portClosesWithin(2000)) << "the port notices the vanished line";

    // The commands are still on; the tool commands find the port closed.
    window->findChild<QAction*>(QStringLiteral("I_test"))->trigger();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, kNoDriveText);

    // Close, then Connect again: the pseudo-terminal has gone with the simulator.
    boxes.clear();
    window->mnuConnectToDrive_Click();
    openPort()->click();
    EXPECT_FALSE(driveCommandsEnabled());
    openPort()->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, kCannotOpenText);
    EXPECT_FALSE(boxes.shown().first().detailedText.isEmpty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(driveCommandsEnabled());
}

TEST_F(ConnectLine, aPortThatDoesNotExistGivesTheReason)
{
    drivelink::PortMap ports;
    ports.setExplicit(2, QStringLiteral("/dev/kr7040-no-such-port"));
    startProgram({}, ports);
    connectTo(2);
    ASSERT_EQ(boxes.shown().size(), 1);
    const auto& box = boxes.shown().first();
    EXPECT_EQ(box.text, kCannotOpenText);
    EXPECT_EQ(box.title, QStringLiteral("Communication Error"));
    EXPECT_EQ(box.icon, BoxIcon::Critical);
    EXPECT_TRUE(box.detailedText.contains(QStringLiteral("No such device"))) << box.detailedText.toStdString();
    EXPECT_FALSE(driveCommandsEnabled());
}

TEST_F(ConnectLine, aPortWithoutPermissionGivesTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where the system grants every open: no permission to refuse";
    e2e::SimProcess locked;
    ASSERT_TRUE(locked.start()) << locked.errorText().toStdString();
    QFile device(locked.devicePath());
    const QFile::Permissions before = device.permissions();
    ASSERT_TRUE(device.setPermissions({}));
    drivelink::PortMap ports;
    ports.setExplicit(3, locked.devicePath());
    startProgram({}, ports);
    connectTo(3);
    device.setPermissions(before);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, kCannotOpenText);
    EXPECT_TRUE(boxes.shown().first().detailedText.contains(QStringLiteral("Permission denied")))
        << boxes.shown().first().detailedText.toStdString();
    EXPECT_FALSE(driveCommandsEnabled());
}

} // namespace
