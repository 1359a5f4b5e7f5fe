// The line in the technician's hands: Communication > Disconnect, Reconnect
// after a lost line, the port that connected last, and the line settings.

#include "WindowRig.h"

#include "drive/Registers.h"
#include "shell/LineSettingsDialog.h"
#include "shell/RememberedConnection.h"
#include "shell/StatusBar.h"
#include "support/WhenShown.h"
#include "support/WireLog.h"
#include "ui/UserSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using drivelink::BoxAnswer;
using drivelink::BoxButtons;
using window_testing::WindowRig;

namespace {

// Compared with the first frame a reconnection sends.
const QByteArray kProbeFrame = QByteArray::fromHex("01 03 00 00 00 01 84 0A");

// The system's ports as a test sets them.
struct ListedPorts final : drivelink::PortLister {
    // Returned as set, in order; tests reassign it between steps to model adapters plugged in and
    // pulled out.
    QStringList ports;
    QStringList systemPorts() const override { return ports; }
};

struct ListedRig {
    // listed is declared before w because members are built in declaration order: w's initializer
    // calls withPorts, which writes through listed, so it must already exist.
    std::shared_ptr<ListedPorts> listed = std::make_shared<ListedPorts>();
    WindowRig w;
    // The catalog has no explicit mappings and takes its devices from listed, which tests change
    // later through the same pointer.
    explicit ListedRig(const QStringList& ports) : w(drivelink::PortCatalog({}, withPorts(ports))) {}
    std::shared_ptr<ListedPorts> withPorts(const QStringList& ports)
    {
        listed->ports = ports;
        return listed;
    }
    QToolButton* reconnectButton() const { return w.find<QToolButton>(QStringLiteral("reconnectButton")); }
};

// Returns null when the dialog has no line edit of that name.
QLineEdit* box(QWidget* dialog, const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }

// Replaces the box's text as the keyboard does: select all, Backspace, type.
void typeInto(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

} // namespace

TEST(Disconnect, onWhileConnectedAndDoesWhatCloseDoes)
{
    WindowRig w;
    QAction* disconnect = w.action(QStringLiteral("mnuDisconnect"));
    ASSERT_NE(disconnect, nullptr);
    // Disconnect is off until a drive is connected and carries Ctrl+D.
    EXPECT_FALSE(disconnect->isEnabled());
    EXPECT_EQ(disconnect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

    w.connectDrive();
    EXPECT_TRUE(disconnect->isEnabled());
    // Ctrl+D as X11 delivers it: the text is the control character.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::sendKeyEvent(QTest::Press, w.window.get(), Qt::Key_D, QStringLiteral("\x04"), Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Release, w.window.get(), Qt::Key_D, QStringLiteral("\x04"), Qt::ControlModifier);
    // Ctrl+D must do what Close does: port closed, drive commands off, the dialog back to Connect
    // with an enabled port list.
    EXPECT_FALSE(w.rig.port.isOpen());
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    EXPECT_FALSE(disconnect->isEnabled());
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.portList()->isEnabled());
    EXPECT_TRUE(w.dialog()->isHidden()) << "as Close leaves it: hidden stays hidden";
    EXPECT_TRUE(w.rig.drive.frames().isEmpty()) << "nothing on the wire";
    EXPECT_FALSE(w.action(QStringLiteral("mnuReconnect"))->isEnabled()) << "a disconnect is no lost line";

    // Connecting again after a Disconnect works and shows no error box.
    w.openPort()->click();
    EXPECT_TRUE(w.rig.port.isOpen());
    QCoreApplication::processEvents();   // the toolbar's file buttons follow once the probe lets go of the line
    EXPECT_TRUE(w.driveCommandsEnabled(true));
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty()) << w.rig.boxes.texts().join(" | ").toStdString();
}

TEST(Disconnect, withTheDialogUnloadedTheNextLoadOffersConnect)
{
    WindowRig w;
    w.connectDrive();
    // Command1 unloads the dialog and the deferred delete is flushed, so Disconnect runs with no
    // dialog loaded.
    w.dialog()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(w.dialog(), nullptr);

    w.action(QStringLiteral("mnuDisconnect"))->trigger();
    EXPECT_FALSE(w.rig.port.isOpen());
    EXPECT_TRUE(w.driveCommandsEnabled(false));
    // Loading again after the disconnect must offer Connect, not the Close the earlier dialog
    // showed.
    w.window->connectToDriveCommand();
    EXPECT_EQ(w.openPort()->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.portList()->isEnabled());
}

// The adapter is pulled and plugged back: Reconnect waits for the same device,
// then connects to it with the usual probe, wherever it now sits in the list.
TEST(Reconnect, offeredOnceTheLostDeviceIsBackThenConnectsToIt)
{
    ListedRig r({"/dev/ttyUSB0", "/dev/ttyUSB1"});
    r.w.window->connectToDriveCommand();
    // Index 1 opens /dev/ttyUSB1, the device lost below.
    r.w.portList()->setCurrentIndex(1);
    r.w.openPort()->click();
    ASSERT_EQ(r.w.rig.port.openedDevice(), QStringLiteral("/dev/ttyUSB1"));
    QAction* reconnect = r.w.action(QStringLiteral("mnuReconnect"));
    EXPECT_FALSE(reconnect->isEnabled());
    EXPECT_TRUE(r.reconnectButton()->isHidden());

    // The lost device is taken off the system list before the port vanishes, so at the loss it is
    // not there to reconnect to.
    r.listed->ports = QStringList{"/dev/ttyUSB0"};
    r.w.rig.port.vanish();
    QCoreApplication::processEvents();   // the queued loss: its message and the offer
    EXPECT_EQ(r.w.window->lostDevice(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_FALSE(r.reconnectButton()->isHidden());
    EXPECT_FALSE(reconnect->isEnabled()) << "not while the device is away";
    EXPECT_EQ(r.reconnectButton()->toolTip(), QStringLiteral("Waiting for /dev/ttyUSB1 to come back"));
    // The watch checks the port list once a second while the device is away.
    auto* watch = r.w.window->findChild<QTimer*>(QStringLiteral("reconnectWatch"));
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isActive());
    EXPECT_EQ(watch->interval(), 1000);

    // Plugged back before the other adapter: it is COM1 now.
    r.listed->ports = QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0"};
    // Emitting timeout directly runs one tick without waiting the 1000 ms.
    QMetaObject::invokeMethod(watch, "timeout");   // the watch's next tick
    // The device is matched by name, not by port number: it is first in the list now, yet
    // Reconnect is offered for it and opens it.
    EXPECT_TRUE(reconnect->isEnabled());
    EXPECT_TRUE(r.reconnectButton()->isEnabled());
    EXPECT_TRUE(r.reconnectButton()->toolTip().startsWith("/dev/ttyUSB1 is there again"));

    // Cleared so that frames and waits below hold only the reconnection.
    r.w.rig.clearRecords();
    QTest::mouseClick(r.reconnectButton(), Qt::LeftButton);
    EXPECT_TRUE(r.w.rig.port.isOpen());
    EXPECT_EQ(r.w.rig.port.openedDevice(), QStringLiteral("/dev/ttyUSB1"));
    ASSERT_EQ(r.w.rig.drive.frames().size(), 1);
    EXPECT_EQ(r.w.rig.drive.frames().first().request, kProbeFrame);
    EXPECT_EQ(r.w.rig.link.interFrameDelayMs(), 122) << "paced after the last request, as Connect paces";
    QCoreApplication::processEvents();   // the toolbar's file buttons follow once the probe lets go of the line
    EXPECT_TRUE(r.w.driveCommandsEnabled(true));
    EXPECT_EQ(r.w.openPort()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(r.w.rig.boxes.shown().isEmpty()) << r.w.rig.boxes.texts().join(" | ").toStdString();
    // A successful reconnection ends the offer: button hidden, menu item off, watch stopped and no
    // lost device.
    EXPECT_TRUE(r.reconnectButton()->isHidden());
    EXPECT_FALSE(reconnect->isEnabled());
    EXPECT_FALSE(watch->isActive());
    EXPECT_TRUE(r.w.window->lostDevice().isEmpty());
}

TEST(Reconnect, aDriveThatDoesNotAnswerKeepsTheOfferAndConnectWithdrawsIt)
{
    ListedRig r({"/dev/ttyUSB0"});
    r.w.connectDrive();
    // The loss is handled from a queued event, hence processEvents before acting on it.
    r.w.rig.port.vanish();
    QCoreApplication::processEvents();
    r.w.rig.clearRecords();
    // A silent drive fails Reconnect's probe; the usual communication error is shown, but the
    // offer stays.
    r.w.rig.drive.faults().silent = true;
    r.w.action(QStringLiteral("mnuReconnect"))->trigger();
    EXPECT_FALSE(r.w.rig.port.isOpen());
    EXPECT_EQ(r.w.rig.boxes.texts(), QStringList{drivelink::boxes::kCommunicationErrorText});
    EXPECT_TRUE(r.w.action(QStringLiteral("mnuReconnect"))->isEnabled()) << "the technician may try again";

    // Connecting through the dialog ends the offer as well.
    r.w.rig.drive.faults().silent = false;
    r.w.clickConnect();
    EXPECT_TRUE(r.w.rig.port.isOpen());
    EXPECT_TRUE(r.reconnectButton()->isHidden());
    EXPECT_FALSE(r.w.action(QStringLiteral("mnuReconnect"))->isEnabled());
}

// Another drive behind the same adapter: after Reconnect the program reads what
// the session had read or written, names each register that now differs, and
// the technician chooses to go on as the same drive or to start a new session.
TEST(Reconnect, toAnotherDriveBehindTheSameDeviceNamesTheRegistersThatDiffer)
{
    namespace reg = drivelink::reg;
    // Runs once answering Yes and once No to the question the reconnect check asks.
    for (const BoxAnswer answer : {BoxAnswer::Yes, BoxAnswer::No}) {
        ListedRig r({"/dev/ttyUSB0"});
        // The first drive's values; the session reads both and writes the gain, so three registers
        // are known to it.
        r.w.rig.drive.setReg(reg::PeakCurrent, 3072);
        r.w.rig.drive.setReg(reg::IdleCurrent, 50);
        r.w.connectDrive();
        const driveconfig::DriveSession* first = r.w.window->driveSession();
        ASSERT_NE(first, nullptr);
        const QString firstId = first->id();
        {
            // The guard lets the test read and write on the link as a command would; these become
            // what the session had read or written.
            auto command = r.w.rig.link.tryBeginCommand();
            r.w.rig.link.read(reg::PeakCurrent);
            r.w.rig.link.read(reg::IdleCurrent);
            r.w.rig.link.write(reg::CurrentLoopProportionalGain, quint16(1200));
        }
        r.w.rig.port.vanish();
        QCoreApplication::processEvents();
        // Boxes and records from the loss are dropped so that the first box shown below is the
        // question.
        r.w.rig.boxes.clear();
        r.w.rig.clearRecords();
        // The other drive holds another peak current and Kp; its idle current is the same.
        r.w.rig.drive.setReg(reg::PeakCurrent, 2150);
        r.w.rig.drive.setReg(reg::CurrentLoopProportionalGain, 1000);
        // answerNext supplies the answer to the next box, so the question returns with Yes or No
        // at once.
        r.w.rig.boxes.answerNext(answer);
        r.w.action(QStringLiteral("mnuReconnect"))->trigger();
        // The question may come after queued events, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !r.w.rig.boxes.shown().isEmpty(); }));
        const drivelink::MessageBoxRequest& box = r.w.rig.boxes.shown().first();
        EXPECT_EQ(box.buttons, BoxButtons::YesNo);
        // Yes keeps the session and No starts a new one; No is the default.
        EXPECT_EQ(box.defaultAnswer, BoxAnswer::No);
        EXPECT_TRUE(box.text.contains(
            QStringLiteral("%1 (0): 1000 now, 1200 before").arg(driveconfig::registerName(reg::CurrentLoopProportionalGain))))
            << box.text.toStdString();
        // Both amp figures fit 1024 counts per ampere: 3072 / 1024 = 3.00 and 2150 / 1024 ≈ 2.10.
        EXPECT_TRUE(box.text.contains(QStringLiteral("PeakCurrent (31): 2150 (2.10 A) now, 3072 (3.00 A) before")))
            << box.text.toStdString();
        // The idle current, 50 on both drives, must not be named.
        EXPECT_FALSE(box.text.contains(QStringLiteral("(78)"))) << "what did not change is not named";
        EXPECT_TRUE(r.w.rig.drive.writes().isEmpty()) << "the check only reads";
        const driveconfig::DriveSession* now = r.w.window->driveSession();
        ASSERT_NE(now, nullptr);
        // Yes goes on with the first session and keeps its start value of 3072; No opens a session
        // with a new id and no start configuration.
        if (answer == BoxAnswer::Yes) {
            EXPECT_EQ(now->id(), firstId);
            EXPECT_EQ(now->startValue(reg::PeakCurrent), 3072) << "the session's start is kept";
        } else {
            EXPECT_NE(now->id(), firstId) << "a new session";
            EXPECT_FALSE(now->startConfiguration().has_value());
        }
    }
}

// The same drive after Reconnect: nothing to ask.
TEST(Reconnect, toTheSameDriveGoesOnWithTheSessionWithoutAWord)
{
    ListedRig r({"/dev/ttyUSB0"});
    r.w.connectDrive();
    {
        auto command = r.w.rig.link.tryBeginCommand();
        // The session now knows one register, PeakCurrent.
        r.w.rig.link.write(drivelink::reg::PeakCurrent, quint16(2150));
    }
    const QString firstId = r.w.window->driveSession()->id();
    r.w.rig.port.vanish();
    QCoreApplication::processEvents();
    r.w.rig.boxes.clear();
    r.w.rig.clearRecords();
    r.w.action(QStringLiteral("mnuReconnect"))->trigger();
    // Waits until the probe and the check's read have both reached the drive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.w.rig.drive.frames().size() >= 2; }));
    // R31x1 reads back PeakCurrent, register 31 as the other reconnect test names it. The drive
    // still holds what was written, so no box is shown and the session id stays.
    EXPECT_EQ(testing_support::wire(r.w.rig.drive), (std::vector<std::string>{"R0x1", "R31x1"}))
        << "the probe, then what the session knew";
    EXPECT_TRUE(r.w.rig.boxes.shown().isEmpty()) << r.w.rig.boxes.texts().join(" | ").toStdString();
    ASSERT_NE(r.w.window->driveSession(), nullptr);
    EXPECT_EQ(r.w.window->driveSession()->id(), firstId);
}

// A device server that refuses the connection on Reconnect: the box names
// the device and the reason in its text, not a serial port to choose.
TEST(Reconnect, aRefusedConnectionPutsTheReasonInTheText)
{
    ListedRig r({"/dev/ttyUSB0"});
    r.w.connectDrive();
    r.w.rig.port.vanish();
    QCoreApplication::processEvents();
    r.w.rig.clearRecords();
    // The refusal is set after the loss, so only the Reconnect attempt meets it.
    r.w.rig.port.refuseDevice(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Connection refused"));
    r.w.action(QStringLiteral("mnuReconnect"))->trigger();
    EXPECT_FALSE(r.w.rig.port.isOpen());
    ASSERT_EQ(r.w.rig.boxes.shown().size(), 1);
    EXPECT_EQ(r.w.rig.boxes.shown().first().text,
              QStringLiteral("Could not reconnect to /dev/ttyUSB0: Connection refused"));
    EXPECT_TRUE(r.w.action(QStringLiteral("mnuReconnect"))->isEnabled()) << "the technician may try again";
}

// The Current Loop window leaves its idle lamp (green) in panel 2. With the
// line gone, closed or lost, there is no lamp, even from a command that ends
// after the loss; connected again, by Reconnect too, a command shows it again.
struct LampCase {
    // Each case pairs a way to end the line with a way to connect again; PrintTo gives gtest the
    // case name for its messages.
    const char* name;
    void (*endLine)(ListedRig&);
    void (*connectAgain)(ListedRig&);
    friend void PrintTo(const LampCase& c, std::ostream* os) { *os << c.name; }
};

class LampFollowsTheLine : public ::testing::TestWithParam<LampCase> {};

TEST_P(LampFollowsTheLine, noLampWithoutALine)
{
    ListedRig r({"/dev/ttyUSB0"});
    auto* bar = r.w.window->findChild<shell::StatusBar*>();
    // The lamp counts as shown when panel 2's picture label holds a non-null pixmap.
    const auto lampShown = [bar] {
        return !bar->findChild<QLabel*>(QStringLiteral("Panel(2).Picture"))->pixmap().isNull();
    };
    r.w.connectDrive();
    // showLamp plays the part of a command finishing while connected.
    bar->showLamp(QStringLiteral("lamp01.bmp"));
    ASSERT_TRUE(lampShown());

    GetParam().endLine(r);
    QCoreApplication::processEvents();   // a lost line's queued handling
    EXPECT_FALSE(lampShown());
    bar->showLamp(QStringLiteral("lamp01.bmp"));   // a command that ends after the loss
    EXPECT_FALSE(lampShown());
    // Only the lost-line case leaves lostDevice set to the device, and only then must panel 2 show
    // kStatusLineLost; after Disconnect it must not.
    const bool lost = r.w.window->lostDevice() == QStringLiteral("/dev/ttyUSB0");
    EXPECT_EQ(bar->statusText() == drivelink::kStatusLineLost, lost) << "panel 2 says a lost line is lost";

    GetParam().connectAgain(r);
    ASSERT_TRUE(r.w.rig.port.isOpen());
    EXPECT_FALSE(lampShown()) << "as after the first connect: no command has run";
    EXPECT_NE(bar->statusText(), drivelink::kStatusLineLost);
    bar->showLamp(QStringLiteral("Lamp02.bmp"));
    EXPECT_TRUE(lampShown());
}

// Names the two instantiations Disconnect and LostThenReconnect.
INSTANTIATE_TEST_SUITE_P(
    Lines, LampFollowsTheLine,
    ::testing::Values(
        LampCase{"Disconnect", [](ListedRig& r) { r.w.action(QStringLiteral("mnuDisconnect"))->trigger(); },
                 [](ListedRig& r) { r.w.clickConnect(); }},
        LampCase{"LostThenReconnect", [](ListedRig& r) { r.w.rig.port.vanish(); },
                 [](ListedRig& r) { r.w.action(QStringLiteral("mnuReconnect"))->trigger(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Departs from "COM1 on every load": the port that connected last, when it is
// there, remembered across runs.
TEST(ConnectDialogMemory, preselectsThePortThatConnectedLastWhenItIsThere)
{
    {
        // A first run connects to /dev/ttyACM0, the second entry, and remembers it; the block
        // destroys that rig before the cases run.
        ListedRig r({"/dev/ttyUSB0", "/dev/ttyACM0"});
        r.w.window->connectToDriveCommand();
        r.w.portList()->setCurrentIndex(1);
        r.w.openPort()->click();
        ASSERT_TRUE(r.w.rig.port.isOpen());
        EXPECT_EQ(shell::lastConnectedDevice(), QStringLiteral("/dev/ttyACM0"));
    }
    struct Case {
        const char* what;
        QStringList ports;
        int expectedPort;
    };
    // The expected port is the remembered device's 1-based place in the list: second gives 2,
    // alone gives 1, third gives 3. When it is absent, port 1.
    const Case cases[] = {
        {"where it was", {"/dev/ttyUSB0", "/dev/ttyACM0"}, 2},
        {"moved up", {"/dev/ttyACM0"}, 1},
        {"gone: COM1", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 1},
        {"another before it", {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto listed = std::make_shared<ListedPorts>();
        listed->ports = c.ports;
        WindowRig w{drivelink::PortCatalog({}, listed)};   // starts from a clean slate
        // Set after the rig is built for each case, so every case sees /dev/ttyACM0 remembered.
        shell::rememberConnectedDevice(QStringLiteral("/dev/ttyACM0"));
        w.window->connectToDriveCommand();
        EXPECT_EQ(w.dialog()->portNumber(), c.expectedPort);
        EXPECT_EQ(w.portList()->currentIndex(), c.expectedPort - 1);
    }
}

// With nothing remembered, the one port mapped with --port is the one the
// technician came for; with two or none, COM1 as ever; a remembered port wins.
TEST(ConnectDialogMemory, theOnlyPortGivenOnTheCommandLineIsPreselected)
{
    struct Case {
        const char* what;
        QList<int> given;
        QString remembered;
        int expectedPort;
    };
    // One explicit mapping picks that port; two or none fall back to port 1; a remembered COM2
    // beats the single mapping.
    const Case cases[] = {
        {"one given", {3}, {}, 3},
        {"two given", {3, 5}, {}, 1},
        {"none given", {}, {}, 1},
        {"remembered wins", {3}, QStringLiteral("COM2"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drivelink::PortMap ports = drivelink::PortMap::windowsNames();
        for (int n : c.given)
            ports.setExplicit(n, QStringLiteral("/dev/ttyUSB%1").arg(n));
        WindowRig w{drivelink::PortCatalog(ports)};
        if (!c.remembered.isEmpty())
            shell::rememberConnectedDevice(c.remembered);
        w.window->connectToDriveCommand();
        EXPECT_EQ(w.dialog()->portNumber(), c.expectedPort);
    }
}

TEST(LineSettings, okTakesValuesWithinTheirLimitsAndTheyAreKept)
{
    WindowRig w;
    // Starts with default settings and no tooltip on the status panel.
    EXPECT_TRUE(w.rig.link.lineSettings().isDefault());
    EXPECT_TRUE(w.window->statusPanel().toolTip().isEmpty());

    // The handler answers the dialog while trigger below runs; the checks after trigger rely on it
    // having pressed OK with 1000 and 4.
    testing_support::WhenShown typing(QStringLiteral("lineSettingsDialog"), [&](QWidget* dialog) {
        // Defaults are shown: a 120 ms reply wait and 12 attempts.
        EXPECT_EQ(box(dialog, "replyWaitBox")->text(), QStringLiteral("120"));
        EXPECT_EQ(box(dialog, "attemptsBox")->text(), QStringLiteral("12"));
        struct Refused {
            const char* replyWait;
            const char* attempts;
            const char* message;
        };
        // Reply wait limits are 120 to 5000 inclusive and attempts 1 to 30. An empty box is
        // refused like an out-of-range one, and the message quotes the text as typed.
        const Refused refused[] = {
            {"119", "12", "The reply wait must be from 120 to 5000 ms, not \"119\"."},
            {"5001", "12", "The reply wait must be from 120 to 5000 ms, not \"5001\"."},
            {"", "12", "The reply wait must be from 120 to 5000 ms, not \"\"."},
            {"1000", "0", "The number of attempts must be from 1 to 30, not \"0\"."},
            {"1000", "31", "The number of attempts must be from 1 to 30, not \"31\"."},
        };
        for (const Refused& r : refused) {
            w.rig.boxes.clear();
            typeInto(box(dialog, "replyWaitBox"), QLatin1String(r.replyWait));
            typeInto(box(dialog, "attemptsBox"), QLatin1String(r.attempts));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
            EXPECT_EQ(w.rig.boxes.texts(), QStringList{QLatin1String(r.message)});
            // A refused OK shows one box and leaves the dialog open for the next try.
            EXPECT_TRUE(dialog->isVisible()) << "refused: " << r.replyWait << " " << r.attempts;
        }
        typeInto(box(dialog, "replyWaitBox"), QStringLiteral("1000"));
        typeInto(box(dialog, "attemptsBox"), QStringLiteral("4"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    w.action(QStringLiteral("mnuLineSettings"))->trigger();
    // Accepted values reach the link, the status panel's tooltip and the remembered settings.
    EXPECT_EQ(w.rig.link.lineSettings(), (drivelink::LineSettings{1000, 4}));
    EXPECT_EQ(w.window->statusPanel().toolTip(), QStringLiteral("Line settings: Reply wait 1000 ms, 4 attempts"));
    EXPECT_EQ(shell::rememberedLineSettings(), (drivelink::LineSettings{1000, 4}));

    // The next run takes them up; Defaults there brings the tooltip back to none.
    w.window.reset();
    drivelink::Link& link = w.rig.link;
    link.setLineSettings({});
    shell::MainWindow next(link, w.rig.boxes, w.urls, drivelink::PortMap::windowsNames(), w.recorders());
    EXPECT_EQ(link.lineSettings(), (drivelink::LineSettings{1000, 4}));
    EXPECT_FALSE(next.statusPanel().toolTip().isEmpty());
    testing_support::WhenShown defaults(QStringLiteral("lineSettingsDialog"), [](QWidget* dialog) {
        // Defaults refills the reply wait with 120 before OK.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("defaultsButton")), Qt::LeftButton);
        EXPECT_EQ(box(dialog, "replyWaitBox")->text(), QStringLiteral("120"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    next.lineSettingsCommand();
    EXPECT_TRUE(link.lineSettings().isDefault());
    EXPECT_TRUE(next.statusPanel().toolTip().isEmpty());
    // Back at defaults, the stored reply wait key is removed rather than written with 120.
    EXPECT_FALSE(ui::userSettings().contains("Connection/replyWaitMs"));
}

// While a command holds the line the settings stay as the command began
// with them; the dialog opens once the line is free.
TEST(LineSettings, waitForTheLineToBeFree)
{
    WindowRig w;
    w.connectDrive();
    int shown = 0;
    // Counts how often the dialog appears; each appearance is cancelled.
    testing_support::WhenShown cancel(QStringLiteral("lineSettingsDialog"), [&](QWidget* dialog) {
        ++shown;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    QAction* item = w.action(QStringLiteral("mnuLineSettings"));
    {
        auto command = w.rig.link.tryBeginCommand();
        ASSERT_TRUE(command);
        // Emitting aboutToShow updates the menu's items as opening the menu would.
        w.find<QMenu>(QStringLiteral("mnuCommunication"))->aboutToShow();
        EXPECT_FALSE(item->isEnabled());
        // Called while the guard holds the line, the command shows nothing yet.
        w.window->lineSettingsCommand();
        EXPECT_EQ(shown, 0);
    }
    // After the guard ends, queued events run before the item is checked again.
    QCoreApplication::processEvents();
    w.find<QMenu>(QStringLiteral("mnuCommunication"))->aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    // With the line free the dialog appears exactly once.
    w.window->lineSettingsCommand();
    EXPECT_EQ(shown, 1);
}

TEST(LineSettings, cancelAndAHandEditedFileChangeNothing)
{
    WindowRig w;
    testing_support::WhenShown cancel(QStringLiteral("lineSettingsDialog"), [](QWidget* dialog) {
        // Cancel after typing 2000 must leave the link at defaults.
        typeInto(box(dialog, "replyWaitBox"), QStringLiteral("2000"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    w.window->lineSettingsCommand();
    EXPECT_TRUE(w.rig.link.lineSettings().isDefault());

    // Hand-written values: 50 is below the 120 minimum, 99 is above 30 attempts and soon is not a
    // number. Each makes rememberedLineSettings fall back to defaults.
    for (const auto& [wait, attempts] : {std::pair{"50", "12"}, std::pair{"1000", "99"}, std::pair{"soon", "3"}}) {
        QSettings settings = ui::userSettings();
        settings.setValue("Connection/replyWaitMs", wait);
        settings.setValue("Connection/attempts", attempts);
        settings.sync();
        EXPECT_TRUE(shell::rememberedLineSettings().isDefault()) << wait << " " << attempts;
    }
    shell::forgetConnection();
}
