// The program's own classes (main window, Connect to Drive, the link over
// the network port) against kr7040-sim serving on a TCP port, as a drive
// behind a serial device server: connect, load Configurations, lose the
// connection when the simulator dies, and reconnect to the same address.
#include "ProgramRig.h"
#include "WhenShown.h"
#include "shell/RememberedConnection.h"
#include "support/Eventually.h"
#include "support/Fakes.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>


namespace {

// Each test starts and ends with no remembered connection, so one run's saved connection cannot
// prefill or reconnect the next; the rig shows its messages through the recording boxes, which the
// test reads back.
class NetworkProgram : public ::testing::Test {
protected:
    NetworkProgram() { shell::forgetConnection(); }
    ~NetworkProgram() override { shell::forgetConnection(); }

    QAction* action(const char* name) const { return program.window().findChild<QAction*>(QLatin1String(name)); }
    QComboBox* portList() const
    {
        return program.window().connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
    }

    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
};

TEST_F(NetworkProgram, connectsLoadsLosesTheConnectionAndReconnects)
{
    ASSERT_TRUE(program.sim.start({"--tcp", "0", "--register", "31=3072"})) << program.sim.errorText().toStdString();
    const QString address = program.sim.devicePath();
    drivelink::PortMap ports;
    ports.setExplicit(3, address);
    program.startWithoutSimulator(ports);

    program.window().connectToDriveCommand();
    EXPECT_EQ(portList()->itemText(2), QStringLiteral("COM3 (%1)").arg(address));
    portList()->setCurrentIndex(2);
    program.window().connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"))->click();
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(action("mnuConfigurations")->isEnabled());
    EXPECT_EQ(program.port().deviceName(), address);

    QString current;
    // The Configurations window is caught when it opens; its field then holds register 31, set to
    // 3072 at start, as "3.00".
    e2e::WhenShown configurations(QStringLiteral("Form3"), [&](QWidget* window) {
        current = window->findChild<QLineEdit*>(QStringLiteral("Text1(9)"))->text();
        window->close();
    });
    action("mnuConfigurations")->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(current, QStringLiteral("3.00"));

    program.sim.kill();
    // The simulator's death is noticed asynchronously, so the test waits for the lost-line
    // message, which must name the address.
    ASSERT_TRUE(testing_support::eventually([&] { return !boxes.shown().isEmpty(); })) << "the lost-line message";
    EXPECT_TRUE(boxes.shown().first().text.contains(address)) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(program.port().isOpen());
    EXPECT_FALSE(action("mnuConfigurations")->isEnabled());

    // The device server is back on the same address.
    const QString port = QString::number(QUrl(address).port());
    ASSERT_TRUE(program.sim.start({"--tcp", port, "--register", "31=3072"})) << program.sim.errorText().toStdString();
    // Reconnect is only enabled once the program sees the address again, so the test waits for it.
    ASSERT_TRUE(testing_support::eventually([&] { return action("mnuReconnect")->isEnabled(); }));
    // Cleared so the check below counts only messages from the reconnect, not the earlier
    // lost-line message.
    boxes.clear();
    action("mnuReconnect")->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(program.port().isOpen());
    EXPECT_EQ(program.port().deviceName(), address);
    EXPECT_TRUE(action("mnuConfigurations")->isEnabled());
}

} // namespace
