// The program's own classes end to end: main window, Connect to Drive dialog,
// link, QtSerialPort and QtClock, against kr7040-sim on a pseudo-terminal, in
// real time.

#include "ProgramRig.h"
#include "link/Pacing.h"
#include "shell/ConnectDialog.h"
#include "support/Eventually.h"
#include "support/Fakes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>
#include <utility>

namespace {

using drivelink::BoxIcon;

const QString kCannotOpenText =
    QStringLiteral("Unable to open connection. Make sure you have chosen he correct serial port");
const QString kLineLostText = QStringLiteral("The line to the drive was lost");

// The system's ports through the seam QtPortLister fills in production: the
// system does not list pseudo-terminals, so the test lists kr7040-sim's.
struct ListedPorts final : drivelink::PortLister {
    QStringList ports;
    QStringList systemPorts() const override { return ports; }
};

class ConnectLine : public ::testing::Test {
protected:
    // COM1 is the simulator's pseudo-terminal; other entries as the test maps them.
    void startProgram(const QStringList& simArguments = {}, drivelink::PortMap ports = {})
    {
        ASSERT_TRUE(program.start(simArguments, std::move(ports))) << program.errorText().toStdString();
    }

    void connectTo(int portNumber)
    {
        program.window().connectToDriveCommand();
        auto* portList = program.window().connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
        portList->setCurrentIndex(portNumber - 1);
        openPort()->click();
    }
    QPushButton* openPort() const
    {
        return program.window().connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"));
    }
    bool driveCommandsEnabled() const
    {
        for (const char* name : {"I_test", "mnuConfigurations", "mnuDownloadToDrive", "mnuReset", "Button(5)"}) {
            if (!program.window().findChild<QAction*>(QLatin1String(name))->isEnabled())
                return false;
        }
        return true;
    }
    QComboBox* portList() const
    {
        return program.window().connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
    }
    // Services the event loop until the port notices its line has gone.
    bool portCloses()
    {
        return testing_support::eventually([this] { return !program.port().isOpen(); });
    }

    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
};

TEST_F(ConnectLine, connectProbesTheDriveAndEnablesTheDriveMenu)
{
    startProgram();
    EXPECT_FALSE(driveCommandsEnabled());
    connectTo(1);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(program.port().isOpen());
    EXPECT_TRUE(driveCommandsEnabled());
    EXPECT_LE(program.link().replyErrorCount(), drivelink::pacing::kMostProbeErrors);
    EXPECT_EQ(program.link().kiloBaud(), 38);
    EXPECT_EQ(program.link().interFrameDelayMs(), 120);
    EXPECT_TRUE(program.window().connectDialog()->isHidden());
    EXPECT_EQ(program.events().lastReply().left(3), QByteArray::fromHex("01 03 02"));
}

TEST_F(ConnectLine, aSilentDriveIsReportedAndThePortClosedAgain)
{
    startProgram({QStringLiteral("--silent")});
    connectTo(1);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, drivelink::boxes::kCommunicationErrorText);
    EXPECT_EQ(boxes.shown().first().title, QStringLiteral("Communication Error"));
    EXPECT_EQ(program.link().replyErrorCount(), 12);
    EXPECT_FALSE(program.port().isOpen());
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_EQ(openPort()->text(), QStringLiteral("Connect"));
}

TEST_F(ConnectLine, aSimulatorStoppedEndsInOneMessageAndTheStateAfterClose)
{
    startProgram();
    connectTo(1);
    ASSERT_TRUE(driveCommandsEnabled());
    program.sim.kill();
    ASSERT_TRUE(portCloses()) << "the port notices the vanished line";
    // The main window takes the news at a later turn of the event loop.
    ASSERT_TRUE(testing_support::eventually([this] { return !boxes.shown().isEmpty(); }));

    ASSERT_EQ(boxes.shown().size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.shown().first().text.startsWith(kLineLostText)) << boxes.texts().join("").toStdString();
    EXPECT_TRUE(boxes.shown().first().text.contains(program.sim.devicePath()));
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_EQ(openPort()->text(), QStringLiteral("Connect"));

    // Connect again: the pseudo-terminal has gone with the simulator.
    boxes.clear();
    program.window().connectToDriveCommand();
    openPort()->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, kCannotOpenText);
    EXPECT_FALSE(boxes.shown().first().detailedText.isEmpty());
    EXPECT_FALSE(program.port().isOpen());
    EXPECT_FALSE(driveCommandsEnabled());
}

// A Reset writes 21 rows: the simulator goes once the second row's write is
// answered. The Reset stops at the loss, with the one message: no exchange
// after it is tried to its end in silence, as one would be on a line nobody
// noticed was gone.
TEST_F(ConnectLine, aLineLostDuringAResetStopsItAtOnce)
{
    startProgram();
    connectTo(1);
    ASSERT_TRUE(driveCommandsEnabled());
    bool killed = false;
    int writesAnswered = 0;
    int silentAfterLoss = 0;
    QObject::connect(&program.link(), &drivelink::Link::replyChecked, &program.link(),
                     [&](const QByteArray& reply, drivelink::ReplyVerdict verdict) {
                         if (killed) {
                             silentAfterLoss += verdict == drivelink::ReplyVerdict::Silent ? 1 : 0;
                         } else if (verdict == drivelink::ReplyVerdict::Good && reply.size() > 1 && reply.at(1) == 0x06
                                    && ++writesAnswered == 2) {
                             program.sim.kill();
                             killed = true;
                         }
                     });
    program.window().findChild<QAction*>(QStringLiteral("mnuReset"))->trigger();
    ASSERT_TRUE(killed) << "the Reset ended before the simulator was stopped";
    ASSERT_TRUE(testing_support::eventually([&] { return boxes.shown().size() >= 2; }));

    EXPECT_LT(silentAfterLoss, 12) << "an exchange ran its twelve attempts on a lost line";
    // The confirmation, then the lost line: no failure box per row, no "successfully".
    ASSERT_EQ(boxes.shown().size(), 2) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.shown().last().text.startsWith(kLineLostText));
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_EQ(program.window().connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"))->text(),
              QStringLiteral("Connect"));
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

// Nothing mapped at start-up; a line that appears while the dialog is open
// shows up in its list within about a second and connects, no restart needed.
TEST_F(ConnectLine, aLineThatAppearsAfterStartUpIsListedAndConnects)
{
    auto listed = std::make_shared<ListedPorts>();
    program.startWithoutSimulator({drivelink::PortMap(), listed});
    program.window().connectToDriveCommand();
    ASSERT_EQ(portList()->itemText(0), QStringLiteral("COM1")) << "no serial device mapped";

    ASSERT_TRUE(program.sim.start()) << program.sim.errorText().toStdString();
    listed->ports = QStringList{program.sim.devicePath()};
    const QString entry = QStringLiteral("COM1 (%1)").arg(program.sim.devicePath());
    // Listed at the port watch's next look (its one-second interval is
    // PortWatchTest's to check).
    ASSERT_TRUE(testing_support::eventually([&] { return portList()->itemText(0) == entry; }))
        << portList()->itemText(0).toStdString();
    EXPECT_EQ(portList()->currentIndex(), 0);

    openPort()->click();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(program.port().isOpen());
    EXPECT_TRUE(driveCommandsEnabled());
    EXPECT_EQ(program.events().lastReply().left(3), QByteArray::fromHex("01 03 02"));
}

} // namespace
