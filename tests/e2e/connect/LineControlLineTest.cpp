// The line in the technician's hands, end to end against kr7040-sim on a
// pseudo-terminal in real time: Disconnect and connect again, an adapter that
// vanishes and comes back under the same name, and a drive that answers 400 ms
// late, worked with a reply wait of 1000 ms.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "shell/RememberedConnection.h"
#include "support/Eventually.h"
#include "support/Fakes.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using drivelink::ReplyVerdict;

// The system's ports through the seam QtPortLister fills in production: the
// system does not list pseudo-terminals, so the test lists its own name.
struct ListedPorts final : drivelink::PortLister {
    QStringList ports;
    QStringList systemPorts() const override { return ports; }
};

class LineControl : public ::testing::Test {
protected:
    // As on a computer the program has never run on (the settings of this
    // test program's run; a test may remember some before the program starts).
    LineControl() { shell::forgetConnection(); }
    ~LineControl() override { shell::forgetConnection(); }

    QPushButton* openPort() const
    {
        return program.window().connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"));
    }
    QAction* action(const char* name) const
    {
        return program.window().findChild<QAction*>(QLatin1String(name));
    }
    bool driveCommandsEnabled() const
    {
        for (const char* name : {"I_test", "mnuConfigurations", "mnuDownloadToDrive", "mnuReset", "Button(5)"}) {
            if (!action(name)->isEnabled())
                return false;
        }
        return true;
    }
    void connectCom1()
    {
        program.window().connectToDriveCommand();
        openPort()->click();
    }

    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
};

TEST_F(LineControl, disconnectThenConnectAgain)
{
    ASSERT_TRUE(program.start()) << program.errorText().toStdString();
    connectCom1();
    ASSERT_TRUE(driveCommandsEnabled()) << boxes.texts().join(" | ").toStdString();

    action("mnuDisconnect")->trigger();
    EXPECT_FALSE(program.port().isOpen());
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_FALSE(action("mnuDisconnect")->isEnabled());
    EXPECT_EQ(openPort()->text(), QStringLiteral("Connect"));

    connectCom1();
    EXPECT_TRUE(program.port().isOpen());
    EXPECT_TRUE(driveCommandsEnabled());
    EXPECT_EQ(program.link().interFrameDelayMs(), 122) << "paced after the probe's one-register read";
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
}

// The adapter's name stays (as /dev/ttyUSB0 does when it is plugged back, or a
// /dev/serial/by-id link): here a symbolic link to each simulator's terminal.
TEST_F(LineControl, aDeviceThatVanishesAndComesBackIsReconnected)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString adapter = dir.filePath(QStringLiteral("ttyKR7040"));
    auto listed = std::make_shared<ListedPorts>();
    ASSERT_TRUE(program.sim.start()) << program.sim.errorText().toStdString();
    ASSERT_TRUE(QFile::link(program.sim.devicePath(), adapter));
    listed->ports = QStringList{adapter};
    program.startWithoutSimulator({drivelink::PortMap(), listed});
    connectCom1();
    ASSERT_TRUE(driveCommandsEnabled()) << boxes.texts().join(" | ").toStdString();

    program.sim.kill();   // pulled
    QFile::remove(adapter);
    listed->ports.clear();
    ASSERT_TRUE(testing_support::eventually([&] { return !boxes.shown().isEmpty(); })) << "the lost-line message";
    EXPECT_TRUE(boxes.shown().first().text.contains(adapter));
    EXPECT_FALSE(driveCommandsEnabled());
    EXPECT_FALSE(action("mnuReconnect")->isEnabled());

    ASSERT_TRUE(program.sim.start()) << program.sim.errorText().toStdString();   // plugged back
    ASSERT_TRUE(QFile::link(program.sim.devicePath(), adapter));
    listed->ports = QStringList{adapter};
    // Offered at the port watch's next look (its one-second interval is
    // PortWatchTest's to check).
    ASSERT_TRUE(testing_support::eventually([&] { return action("mnuReconnect")->isEnabled(); }));

    boxes.clear();
    action("mnuReconnect")->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(program.port().isOpen());
    EXPECT_EQ(program.port().deviceName(), adapter);
    EXPECT_TRUE(driveCommandsEnabled());
    EXPECT_EQ(program.events().lastReply().left(3), QByteArray::fromHex("01 03 02"));
    EXPECT_FALSE(action("mnuReconnect")->isEnabled());
}

// Every exchange then costs about 1.25 s: the request, the 1000 ms before the
// first look, and the two pauses of 120 ms after the reply.
TEST_F(LineControl, aDriveAnswering400msLateWorksWithAReplyWaitOf1000ms)
{
    shell::rememberLineSettings({1000, 12});   // as a technician left them last time
    ASSERT_TRUE(program.start({QStringLiteral("--reply-delay-ms=400"), QStringLiteral("--register=31=3072"),
                               QStringLiteral("--register=64=350")}))
        << program.errorText().toStdString();
    EXPECT_EQ(program.link().lineSettings(), (drivelink::LineSettings{1000, 12}));
    int lateOrFailed = 0;
    QByteArray stepResponse;
    QObject::connect(&program.link(), &drivelink::Link::replyChecked, &program.link(),
                     [&](const QByteArray& reply, ReplyVerdict verdict) {
                         if (verdict != ReplyVerdict::Good)
                             ++lateOrFailed;
                         else if (reply.size() == 405)
                             stepResponse = reply;
                     });
    connectCom1();
    ASSERT_TRUE(driveCommandsEnabled()) << boxes.texts().join(" | ").toStdString();

    QElapsedTimer elapsed;
    elapsed.start();
    QString current;
    QString amplitude;
    e2e::WhenShown configurations(QStringLiteral("Form3"), [&](QWidget* window) {
        current = window->findChild<QLineEdit*>(QStringLiteral("Text1(9)"))->text();
        amplitude = window->findChild<QLineEdit*>(QStringLiteral("Text2(3)"))->text();
        window->close();
    });
    action("mnuConfigurations")->trigger();
    const qint64 loadMs = elapsed.elapsed();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(current, QStringLiteral("3.00"));
    EXPECT_EQ(amplitude, QStringLiteral("350"));

    elapsed.restart();
    e2e::WhenShown currentLoop(QStringLiteral("Form1"), [&](QWidget* window) {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        window->close();
    });
    action("I_test")->trigger();
    const qint64 stepMs = elapsed.elapsed();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(stepResponse.size(), 405) << "the step test's 200 samples came back";
    EXPECT_EQ(lateOrFailed, 0) << "every attempt good at the first look";
    std::printf("[ timing ] Configurations load %.1f s, Current Loop window with one step test %.1f s\n",
                double(loadMs) / 1000, double(stepMs) / 1000);
}

} // namespace
