// The real link over the real serial port class, talking to kr7040-sim on a
// pseudo-terminal in real time.

#include "SimProcess.h"
#include "support/Fakes.h"
#include "link/Link.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "link/Registers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace drivelink;

class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start()) << sim.errorText().toStdString();
        QString reason;
        ASSERT_TRUE(port.open(sim.devicePath(), 38400, &reason)) << reason.toStdString();
        link.setKiloBaud(38);
        // Shorter than the program's 120 ms: a dead line costs eleven of these.
        link.setInterFrameDelayMs(20);
    }

    e2e::SimProcess sim;
    QtSerialPort port;
    QtClock clock;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeStatusPanel status;
    Link link{port, clock, boxes, status};
};

TEST_F(SimLine, readsTheFactoryProportionalGain)
{
    ASSERT_TRUE(link.read(reg::CurrentLoopProportionalGain));
    EXPECT_EQ(link.firstRegisterUnsigned(), 1000);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(SimLine, carriesTheWholeStepResponseBlock)
{
    ASSERT_TRUE(link.read(reg::StepResponseBuffer, reg::kStepSampleCount));
    EXPECT_EQ(link.ReplyFrame().size(), 405);
    EXPECT_EQ(link.RegisterValues().size(), reg::kStepSampleCount);
}

TEST_F(SimLine, aKilledSimulatorFailsTheNextExchangeWithoutACrash)
{
    ASSERT_TRUE(link.read(reg::CurrentLoopProportionalGain));
    sim.kill();

    // The event loop alone (no write, no poll) must notice the dead line and
    // close the port, or its read notifier would spin through every wait.
    for (int turn = 0; turn < 10 && port.isOpen(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(port.isOpen());

    EXPECT_FALSE(link.read(reg::CurrentLoopProportionalGain, 1, 2));
    EXPECT_FALSE(link.write(reg::CurrentLoopProportionalGain, 1200, 1));
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_TRUE(port.readAll().isEmpty());
}

TEST_F(SimLine, aCutLineIsSilentAndComesBack)
{
    sim.toggleLineCut();
    // The cut takes effect when the simulator handles the signal; until then
    // an attempt may still be answered, so allow it a few.
    bool silent = false;
    for (int attempt = 0; attempt < 5 && !silent; ++attempt)
        silent = !link.read(reg::CurrentLoopProportionalGain, 1, 1);
    EXPECT_TRUE(silent);
    EXPECT_TRUE(port.isOpen());

    sim.toggleLineCut();
    EXPECT_TRUE(link.read(reg::CurrentLoopProportionalGain));
}

TEST(QtSerialPortOpen, namesTheReasonWhenTheDeviceCannotBeOpened)
{
    e2e::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorText().toStdString();
    QtSerialPort first;
    QString reason;
    ASSERT_TRUE(first.open(sim.devicePath(), 38400, &reason)) << reason.toStdString();

    struct Case {
        const char* what;
        QString device;
        QString expected;
    };
    const Case cases[] = {
        {"missing device", QStringLiteral("/dev/kr7040-no-such-port"), QStringLiteral("No such device")},
        {"missing name under /dev", QStringLiteral("ttyKR7040none"), QStringLiteral("No such device")},
        {"port held by another program", sim.devicePath(), QStringLiteral("busy")},
    };
    for (const Case& c : cases) {
        QtSerialPort port;
        QString why;
        EXPECT_FALSE(port.open(c.device, 38400, &why)) << c.what;
        EXPECT_TRUE(why.contains(c.expected)) << c.what << ": " << why.toStdString();
        EXPECT_FALSE(port.isOpen()) << c.what;
    }
}

} // namespace
