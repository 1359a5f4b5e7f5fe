// The real link over the real serial port class, talking to kr7040-sim on a
// pseudo-terminal in real time.

#include "LineRig.h"
#include "drive/Registers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace drivelink;

class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shorter than the program's 120 ms: a dead line costs eleven of these.
        ASSERT_TRUE(rig.start({}, 20)) << rig.errorText().toStdString();
    }

    e2e::LineRig rig;
};

TEST_F(SimLine, readsTheFactoryProportionalGain)
{
    const auto gain = rig.link.read(reg::CurrentLoopProportionalGain);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain.unsignedRegister(), 1000);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

TEST_F(SimLine, carriesTheWholeStepResponseBlock)
{
    const auto block = rig.link.read(reg::StepResponseBuffer, reg::kStepSampleCount);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.reply.size(), 405);
    EXPECT_EQ(block.registers.size(), reg::kStepSampleCount);
}

TEST_F(SimLine, aKilledSimulatorFailsTheNextExchangeWithoutACrash)
{
    ASSERT_TRUE(rig.link.read(reg::CurrentLoopProportionalGain));
    rig.sim.kill();

    // The event loop alone (no write, no poll) must notice the dead line and
    // close the port, or its read notifier would spin through every wait.
    for (int turn = 0; turn < 10 && rig.port.isOpen(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(rig.port.isOpen());

    EXPECT_FALSE(rig.link.read(reg::CurrentLoopProportionalGain, 1, 2));
    EXPECT_FALSE(rig.link.write(reg::CurrentLoopProportionalGain, 1200, 1));
    EXPECT_EQ(rig.port.bytesWaiting(), 0);
    EXPECT_TRUE(rig.port.readAll().isEmpty());
}

TEST_F(SimLine, aCutLineIsSilentAndComesBack)
{
    rig.sim.toggleLineCut();
    // The cut takes effect when the simulator handles the signal; until then
    // an attempt may still be answered, so allow it a few.
    bool silent = false;
    for (int attempt = 0; attempt < 5 && !silent; ++attempt)
        silent = !rig.link.read(reg::CurrentLoopProportionalGain, 1, 1);
    EXPECT_TRUE(silent);
    EXPECT_TRUE(rig.port.isOpen());

    rig.sim.toggleLineCut();
    EXPECT_TRUE(rig.link.read(reg::CurrentLoopProportionalGain));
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
