/*
 * Checks the simulated drive against the behaviour the program relies on: its Modbus replies, the
 * requests it refuses without changing anything, its commands, the step response of its
 * current-loop model, and the faults its in-memory serial port can inject. The helpers build
 * request frames with frames::buildRequest and hand them straight to SimulatedDrive::respond with
 * a time in milliseconds. The PortFaults fixture instead feeds bytes one by one to a
 * SimulatedSerialPort, which reads its time from a VirtualClock. Most cases build a fresh drive,
 * so they start from factory values and empty logs.
 */
#include "sim/CurrentLoopModel.h"
#include "sim/DriveRegisters.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedSerialPort.h"
#include "support/VirtualClock.h"

#include "link/Crc16Modbus.h"
#include "link/Frames.h"
#include "link/ReplyCheck.h"
#include "drive/Registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace reg = drivelink::reg;
namespace frames = drivelink::frames;

namespace {

// The address defaults to the drive's own. Passing another address gives a frame meant for some
// other slave.
QByteArray request(quint8 function, quint16 number, quint16 value, quint8 address = reg::kDriveAddress)
{
    return frames::buildRequest(address, function, number, value);
}

// The count goes in the value field of the request. The time is 0 because none of the callers look
// at when a frame was logged.
QByteArray read(sim::SimulatedDrive& drive, quint16 number, quint16 count = 1)
{
    return drive.respond(request(reg::kReadHolding, number, count), 0);
}

// A one-register reply has the address, function and byte count in bytes 0 to 2, then the value
// big-endian in bytes 3 and 4. For example, 0x08 0x66 gives 2150.
quint16 readOne(sim::SimulatedDrive& drive, quint16 number)
{
    const QByteArray reply = read(drive, number);
    return quint16(quint8(reply.at(3)) << 8 | quint8(reply.at(4)));
}

// An accepted single write answers with an echo of the whole request frame.
QByteArray write(sim::SimulatedDrive& drive, quint16 number, quint16 value)
{
    return drive.respond(request(reg::kWriteSingle, number, value), 0);
}

// The CRC covers every byte but the last two, which hold it.
bool crcIsRight(const QByteArray& reply) { return frames::crcMatches(reply, int(reply.size()) - 2); }

// The index of the first sample at or above the fraction of the target.
int firstSampleReaching(const QList<qint16>& samples, double fraction, double target)
{
    // If no sample reaches the level, this returns samples.size(), so "never" compares as later
    // than any real index.
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [&](qint16 s) { return s >= fraction * target; });
    return int(it - samples.begin());
}

// Assumes samples is non-empty.
qint16 peak(const QList<qint16>& samples) { return *std::max_element(samples.begin(), samples.end()); }

// Each call uses a fresh drive, so nothing from earlier runs carries over. The gains and the
// current are written before the command because the command starts the step with whatever
// settings are in place.
QList<qint16> stepWith(quint16 kp, quint16 ki, quint16 current = 512)
{
    sim::SimulatedDrive drive;
    write(drive, reg::CurrentLoopProportionalGain, kp);
    write(drive, reg::CurrentLoopIntegralGain, ki);
    write(drive, reg::StepTestCurrent, current);
    write(drive, reg::StepTestCommand, 1);
    return drive.stepSamples();
}

// Every register the drive answers for, as the drive holds it, and the error records.
QList<quint16> everyRegister(const sim::SimulatedDrive& drive)
{
    // The order is fixed (table rows, then records 0 to 9), so two snapshots can be compared
    // element by element.
    QList<quint16> values;
    for (const auto& row : sim::registers::kRows)
        values.append(drive.reg(row.number));
    for (int k = 0; k < sim::registers::kErrorRecordCount; ++k)
        values.append(drive.errorRecord(k));
    return values;
}

} // namespace

// --- registers and replies --------------------------------------------------

TEST(SimulatedDrive, startsWithTheFactoryConfiguration)
{
    sim::SimulatedDrive drive;
    for (const auto& row : sim::registers::kRows) {
        if (!row.factoryValue)
            continue;
        EXPECT_EQ(drive.reg(row.number), *row.factoryValue) << "register " << row.number;
        if (row.readable) {
            EXPECT_EQ(readOne(drive, row.number), *row.factoryValue) << "register " << row.number;
        }
    }
    // Currents are counted in 1/1024 A here: 2150 is about 2.1 A, and 5120 is the 5 A step-test
    // limit further on.
    EXPECT_EQ(readOne(drive, reg::PeakCurrent), 2150) << "2.1 A";
    EXPECT_EQ(readOne(drive, reg::FilterTime), 0);
}

TEST(SimulatedDrive, answersTheThreeReadSizes)
{
    struct Case {
        quint16 start;
        quint16 count;
        int length;
        quint8 byteCount;
    };
    // A reply length is 3 header bytes plus 2 per register plus 2 CRC bytes: 7 for one register
    // and 25 for ten. For 200 registers it is 405 bytes, and the byte count of 400 cannot fit in a
    // byte, so it wraps to 400 − 256 = 144.
    for (const Case c : {Case{0, 1, 7, 2}, Case{16, 10, 25, 20}, Case{5, 200, 405, 144}}) {
        sim::SimulatedDrive drive;
        const QByteArray reply = read(drive, c.start, c.count);
        ASSERT_EQ(reply.size(), c.length) << c.count;
        EXPECT_EQ(quint8(reply.at(0)), reg::kDriveAddress);
        EXPECT_EQ(quint8(reply.at(1)), reg::kReadHolding);
        EXPECT_EQ(quint8(reply.at(2)), c.byteCount);
        EXPECT_TRUE(crcIsRight(reply)) << c.count;
    }
}

TEST(SimulatedDrive, refusesWhatTheDriveWouldRefuseAndChangesNothing)
{
    QByteArray badCrc = request(reg::kReadHolding, 0, 1);
    // Flipping the low bit of byte 7, the CRC's high byte, breaks the CRC and nothing else.
    badCrc[7] = char(badCrc.at(7) ^ 0x01);
    struct Case {
        const char* what;
        QByteArray frame;
        QByteArray reply; // empty: no answer at all
    };
    // An exception reply is the address, the function with its high bit set (0x83 for a read, 0x86
    // for a write, 0x90 for function 16), the code, and the CRC with its low byte first.
    const auto exception = [](quint8 function, quint8 code) {
        QByteArray frame;
        frame.append(char(reg::kDriveAddress)).append(char(function)).append(char(code));
        const auto crc = drivelink::crc16Modbus(frame);
        return frame + char(crc.low) + char(crc.high);
    };
    // Frames that are broken or meant for another slave get no reply at all. The exception codes
    // follow the Modbus meanings: 1 for an unsupported function, 2 for a register that cannot be
    // used this way, 3 for a count or value out of range. A read of 2 or 125 registers gets code
    // 3, while reading a write-only register gets code 2.
    const Case cases[] = {
        {"bad CRC", badCrc, {}},
        {"another slave", request(reg::kReadHolding, 0, 1, 2), {}},
        {"short frame", request(reg::kReadHolding, 0, 1).first(7), {}},
        {"function 16", request(16, 0, 1), exception(0x90, 1)},
        {"read of 2 registers", request(reg::kReadHolding, 0, 2), exception(0x83, 3)},
        {"read of 125 registers", request(reg::kReadHolding, 0, 125), exception(0x83, 3)},
        {"read of the resistance, written only", request(reg::kReadHolding, 74, 1), exception(0x83, 2)},
        {"read of stall detection, written only", request(reg::kReadHolding, 152, 1), exception(0x83, 2)},
        {"read of the store command", request(reg::kReadHolding, 12, 1), exception(0x83, 2)},
        {"read of one step sample", request(reg::kReadHolding, 5, 1), exception(0x83, 2)},
        {"read of an unknown register", request(reg::kReadHolding, 3, 1), exception(0x83, 2)},
        {"block of 10 not at the error records", request(reg::kReadHolding, 0, 10), exception(0x83, 2)},
        {"block of 200 not at the step samples", request(reg::kReadHolding, 16, 200), exception(0x83, 2)},
        {"write to an error record", request(reg::kWriteSingle, 17, 0), exception(0x86, 2)},
        {"write to an unknown register", request(reg::kWriteSingle, 3, 1), exception(0x86, 2)},
        {"output current above 8.2 A", request(reg::kWriteSingle, 31, 8398), exception(0x86, 3)},
        {"output current below 0.1 A", request(reg::kWriteSingle, 31, 101), exception(0x86, 3)},
        {"micro step 0", request(reg::kWriteSingle, 32, 0), exception(0x86, 3)},
        {"phase 1 above 1608", request(reg::kWriteSingle, 65, 1609), exception(0x86, 3)},
        {"filter time above 6.4 ms", request(reg::kWriteSingle, 81, 6401), exception(0x86, 3)},
        {"stall detection 2", request(reg::kWriteSingle, 152, 2), exception(0x86, 3)},
        {"step test current above 5 A", request(reg::kWriteSingle, 4, 5121), exception(0x86, 3)},
        {"test speed below 0.1 rev/s", request(reg::kWriteSingle, 22, 9), exception(0x86, 3)},
        {"store command 0", request(reg::kWriteSingle, 12, 0), exception(0x86, 3)},
    };
    for (const Case& c : cases) {
        sim::SimulatedDrive drive;
        const QList<quint16> before = everyRegister(drive);
        // Comparing hex strings makes a failure show the bytes themselves.
        EXPECT_EQ(drive.respond(c.frame, 0).toHex(' '), c.reply.toHex(' ')) << c.what;
        // Besides the reply, a refusal must log no write and must leave every register and error
        // record as it was.
        EXPECT_TRUE(drive.writes().isEmpty()) << c.what;
        EXPECT_EQ(everyRegister(drive), before) << c.what;
    }
}

TEST(SimulatedDrive, takesTheEdgesOfEachRange)
{
    struct Case {
        quint16 number;
        quint16 value;
    };
    // Each value here is one step inside a refused value above, for example 102 and 8397 for
    // register 31, against 101 and 8398. The value 0xFFFF on register 255 checks that a full
    // 16-bit value is taken.
    for (const Case c : {Case{31, 102}, Case{31, 8397}, Case{32, 512}, Case{73, 256}, Case{74, 20480},
                         Case{79, 10000}, Case{81, 6400}, Case{153, 6000}, Case{255, 0xFFFF}}) {
        sim::SimulatedDrive drive;
        EXPECT_EQ(write(drive, c.number, c.value), request(reg::kWriteSingle, c.number, c.value)) << c.number;
        EXPECT_EQ(drive.reg(c.number), c.value) << c.number;
    }
}

TEST(SimulatedDrive, echoesAWriteAndLogsItWithItsTime)
{
    sim::SimulatedDrive drive;
    const QByteArray frame = request(reg::kWriteSingle, reg::PeakCurrent, 3072);
    // The second argument to respond is the time stamped on both the write log and the frame log.
    EXPECT_EQ(drive.respond(frame, 1234), frame);
    EXPECT_EQ(readOne(drive, reg::PeakCurrent), 3072);
    ASSERT_EQ(drive.writes().size(), 1);
    EXPECT_EQ(drive.writes().at(0).timeMs, 1234);
    EXPECT_EQ(drive.writes().at(0).value, 3072);
    EXPECT_EQ(drive.frames().first().timeMs, 1234);
    EXPECT_EQ(drive.frames().first().reply, frame);
}

// --- commands ---------------------------------------------------------------

TEST(SimulatedDrive, storeKeepsTheWorkingSettingsThroughAPowerCycle)
{
    sim::SimulatedDrive drive;
    write(drive, reg::PeakCurrent, 3072);
    // Store saves the working values. The later writes are never stored, so after the power cycle
    // microstep goes back to its factory 1, peak current comes back as the stored 3072, and test
    // motion stops.
    write(drive, reg::StoreCommand, 1);
    write(drive, reg::PeakCurrent, 1024);
    write(drive, reg::MircoStep, 8);
    write(drive, reg::TestMotionCommand, 1);

    drive.powerCycle();

    EXPECT_EQ(drive.reg(reg::PeakCurrent), 3072);
    EXPECT_EQ(drive.reg(reg::MircoStep), 1);
    EXPECT_FALSE(drive.testMotionRunning());
}

// A backup written back and stored must stay for the rest of the run, whatever
// else the drive is asked to do meanwhile, and come back after a power cycle.
TEST(SimulatedDrive, everySettingWrittenAndStoredStaysForTheRun)
{
    sim::SimulatedDrive drive;
    QList<sim::registers::Row> settings;
    for (const auto& row : sim::registers::kRows)
        if (row.kind == sim::registers::Kind::Setting)
            settings.append(row);
    // This moves each setting to the far end of its range from its factory value, so a later reset
    // to factory would show.
    const auto changed = [](const sim::registers::Row& row) {
        return quint16(row.factoryValue == row.maximum ? row.minimum : row.maximum);
    };
    for (const auto& row : settings)
        ASSERT_EQ(write(drive, row.number, changed(row)).size(), 8) << row.number;
    write(drive, reg::StoreCommand, 1);
    // These commands and the block read are the "whatever else" that must not touch the stored
    // settings.
    write(drive, reg::ClearErrorsCommand, 1);
    write(drive, reg::TestMotionCommand, 1);
    write(drive, reg::TestMotionCommand, 0);
    read(drive, reg::ErrorRecords, reg::kErrorRecordCount);

    for (const auto& row : settings) {
        EXPECT_EQ(drive.reg(row.number), changed(row)) << row.number;
        if (row.readable) {
            EXPECT_EQ(readOne(drive, row.number), changed(row)) << row.number;
        }
    }
    drive.powerCycle();
    for (const auto& row : settings)
        EXPECT_EQ(drive.reg(row.number), changed(row)) << row.number << " after power-up";
}

TEST(SimulatedDrive, aPowerCycleWithoutStoreForgetsTheChanges)
{
    sim::SimulatedDrive drive;
    write(drive, reg::CurrentLoopProportionalGain, 5000);
    drive.powerCycle();
    // 1000 is the factory proportional gain, also used as "factory" in the step tests below.
    EXPECT_EQ(drive.reg(reg::CurrentLoopProportionalGain), 1000);
}

TEST(SimulatedDrive, testMotionStartsAndStops)
{
    sim::SimulatedDrive drive;
    write(drive, reg::TestMotionCommand, 1);
    EXPECT_TRUE(drive.testMotionRunning());
    write(drive, reg::TestMotionCommand, 0);
    EXPECT_FALSE(drive.testMotionRunning());
}

TEST(SimulatedDrive, clearCommandEmptiesTheErrorRecords)
{
    sim::SimulatedDrive drive;
    drive.setErrorRecord(0, 0x01);
    drive.setErrorRecord(9, 0x18);
    write(drive, reg::ClearErrorsCommand, 1);
    const QByteArray records = read(drive, reg::ErrorRecords, reg::kErrorRecordCount);
    // Ten records take 20 bytes starting after the 3-byte header, and all of them must be zero
    // after the clear command.
    EXPECT_EQ(records.mid(3, 20), QByteArray(20, 0));
}

TEST(SimulatedDrive, testMotionParametersNeverDisturbTheErrorRecords)
{
    sim::SimulatedDrive drive;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        drive.setErrorRecord(k, quint16(0x0100 + k));
    write(drive, reg::TestSpeed, 6000);
    write(drive, reg::TestDistance, 65500);
    write(drive, reg::TestRepeatTime, 7);

    const QByteArray records = read(drive, reg::ErrorRecords, reg::kErrorRecordCount);
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        EXPECT_EQ(quint8(records.at(3 + 2 * k)) << 8 | quint8(records.at(4 + 2 * k)), 0x0100 + k) << k;
    EXPECT_EQ(drive.testParameter(reg::TestSpeed), 6000);
    EXPECT_EQ(drive.testParameter(reg::TestDistance), 65500);
    EXPECT_EQ(drive.testParameter(reg::TestRepeatTime), 7);
}

TEST(SimulatedDrive, stepCommandFillsTheSampleBlockAndZeroEndsTheTest)
{
    sim::SimulatedDrive drive;
    write(drive, reg::StepTestCurrent, 1024);
    write(drive, reg::StepTestCommand, 1);
    EXPECT_TRUE(drive.stepTestActive());

    // checkReply parses the block against the request it answers (address 1, read, start, count)
    // and checks it. The registers come back unsigned, so each is cast to qint16 to compare with
    // the signed samples.
    const auto block = drivelink::checkReply({1, reg::kReadHolding, reg::StepResponseBuffer, 200},
                                             read(drive, reg::StepResponseBuffer, 200));
    ASSERT_EQ(block.verdict, drivelink::ReplyVerdict::Good);
    ASSERT_EQ(drive.stepSamples().size(), 200);
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ(qint16(block.registers.at(k)), drive.stepSamples().at(k)) << k; // samples are signed

    write(drive, reg::StepTestCommand, 0);
    EXPECT_FALSE(drive.stepTestActive());
}

TEST(SimulatedDrive, autoConfigurationWritesFastWellDampedGains)
{
    sim::SimulatedDrive drive;
    write(drive, reg::AutoConfigurationCommand, 1);
    const quint16 kp = drive.reg(reg::CurrentLoopProportionalGain);
    const quint16 ki = drive.reg(reg::CurrentLoopIntegralGain);
    EXPECT_NE(kp, 1000);

    const QList<qint16> tuned = stepWith(kp, ki);
    const QList<qint16> factory = stepWith(1000, 200);
    // 90% of 512 is 460.8. The tuned gains must reach it in fewer samples than the factory gains,
    // and peak at no more than 512 × 1.03 ≈ 527.
    EXPECT_LT(firstSampleReaching(tuned, 0.9, 512), firstSampleReaching(factory, 0.9, 512));
    EXPECT_LE(peak(tuned), 512 * 1.03);
}

// --- the step response ------------------------------------------------------

TEST(StepResponse, factoryGainsRiseTowardTheTestCurrentWithoutOvershoot)
{
    const QList<qint16> samples = stepWith(1000, 200, 512);
    // The first sample is within 3 of zero. The last lies within 486.4 to 537.6, and the peak is
    // at most 522.24.
    EXPECT_LE(std::abs(samples.first()), 3);
    EXPECT_NEAR(samples.last(), 512, 512 * 0.05);
    EXPECT_LE(peak(samples), 512 * 1.02);
    EXPECT_GT(firstSampleReaching(samples, 0.9, 512), 20); // not instant: slightly slow
}

TEST(StepResponse, moreProportionalGainRisesFaster)
{
    const int factory = firstSampleReaching(stepWith(1000, 200), 0.5, 512);
    const int doubled = firstSampleReaching(stepWith(2000, 200), 0.5, 512);
    EXPECT_LT(doubled, factory);
}

TEST(StepResponse, veryHighGainOvershootsVisibly)
{
    // The limits work out to 563.2 and 716.8, so overshoot must grow with the gain.
    EXPECT_GT(peak(stepWith(20000, 200)), 512 * 1.1);
    EXPECT_GT(peak(stepWith(30000, 200)), 512 * 1.4);
}

TEST(StepResponse, outputVoltageIsLimitedByTheSupply)
{
    sim::Winding winding;
    // 5 A in 2 ohm needs 10 V; with a 12 V supply the step can only creep up.
    const QList<qint16> full = sim::loop::simulateStep(winding, 65535, 200, 5120);
    winding.supplyV = 12.0;
    const QList<qint16> limited = sim::loop::simulateStep(winding, 65535, 200, 5120);
    EXPECT_GT(firstSampleReaching(limited, 0.5, 5120), firstSampleReaching(full, 0.5, 5120));
}

TEST(StepResponse, isTheSameEveryRun)
{
    // The model has nothing random in it, so two runs with the same gains give identical samples.
    EXPECT_EQ(stepWith(1000, 200), stepWith(1000, 200));
}

// --- faults as the in-memory port shows them --------------------------------

class PortFaults : public ::testing::Test {
protected:
    // If the port does not open, the failed ASSERT in SetUp stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(port.open(QStringLiteral("COM1"), 38400, nullptr)); }

    void send(const QByteArray& frame)
    {
        // Bytes go in one at a time, as over a serial line, so the port has to assemble frames
        // itself.
        for (char byte : frame)
            port.writeByte(quint8(byte));
    }
    // Sends a read of register 0 and returns what is waiting at the first poll.
    QByteArray readRegisterZero()
    {
        send(request(reg::kReadHolding, reg::CurrentLoopProportionalGain, 1));
        // bytesWaiting counts as a poll, and a late-reply fault hides the reply until enough polls
        // have passed. readAll is called only when something shows at this first poll.
        return port.bytesWaiting() > 0 ? port.readAll() : QByteArray();
    }

    testing_support::VirtualClock clock;
    sim::SimulatedDrive drive;
    // Members are built in the order they are declared, so clock and drive exist before port takes
    // its reference to the drive and its lambda over the clock.
    sim::SimulatedSerialPort port{drive, [this] { return clock.nowMs(); }};
};

TEST_F(PortFaults, eachReplyFaultSpoilsOneThing)
{
    struct Case {
        const char* what;
        std::function<void(sim::Faults&)> set;
        std::function<bool(const QByteArray&)> seen;
    };
    // In each case the reply is to a one-register read. With 2 stray bytes the reply grows to 9
    // bytes, with a valid frame in bytes 0 to 6 and the extra bytes after it. A wrong echo on a
    // read keeps the frame's shape and a right CRC, so only the value differs.
    const Case cases[] = {
        {"none", [](sim::Faults&) {}, [](const QByteArray& r) { return r.size() == 7 && crcIsRight(r); }},
        {"silent", [](sim::Faults& f) { f.silent = true; }, [](const QByteArray& r) { return r.isEmpty(); }},
        {"stray bytes", [](sim::Faults& f) { f.strayBytes = 2; },
         [](const QByteArray& r) { return r.size() == 9 && frames::crcMatches(r, 5); }},
        {"corrupt CRC", [](sim::Faults& f) { f.corruptCrc = true; },
         [](const QByteArray& r) { return r.size() == 7 && !crcIsRight(r); }},
        {"wrong address", [](sim::Faults& f) { f.wrongAddress = true; },
         [](const QByteArray& r) { return r.at(0) != 1 && r.at(1) == 3 && crcIsRight(r); }},
        {"wrong function", [](sim::Faults& f) { f.wrongFunction = true; },
         [](const QByteArray& r) { return r.at(0) == 1 && r.at(1) != 3 && crcIsRight(r); }},
        {"wrong byte count", [](sim::Faults& f) { f.wrongByteCount = true; },
         [](const QByteArray& r) { return r.size() == 7 && r.at(2) != 2 && crcIsRight(r); }},
        {"wrong echo on a read", [](sim::Faults& f) { f.wrongEcho = true; },
         [](const QByteArray& r) { return r.size() == 7 && r.at(2) == 2 && crcIsRight(r); }},
    };
    for (const Case& c : cases) {
        // Resetting the faults before each case leaves exactly one fault active at a time.
        drive.faults() = {};
        c.set(drive.faults());
        EXPECT_TRUE(c.seen(readRegisterZero())) << c.what;
    }
}

TEST_F(PortFaults, wrongEchoChangesTheValueOfAWrite)
{
    drive.faults().wrongEcho = true;
    const QByteArray frame = request(reg::kWriteSingle, reg::PeakCurrent, 3072);
    send(frame);
    const QByteArray reply = port.readAll();
    // The address, function and register number stay the same, the value changes, and the CRC is
    // recomputed to match, so only comparing the value against the request shows the fault.
    EXPECT_EQ(reply.first(4), frame.first(4));
    EXPECT_NE(reply.mid(4, 2), frame.mid(4, 2));
    EXPECT_TRUE(crcIsRight(reply));
}

TEST_F(PortFaults, aSilentDriveHearsNothingButTheFrameIsLogged)
{
    drive.faults().silent = true;
    send(request(reg::kWriteSingle, reg::PeakCurrent, 3072));
    EXPECT_EQ(drive.frames().size(), 1);
    EXPECT_TRUE(drive.writes().isEmpty());
    // 2150 is the factory peak current, so the unheard write was never applied.
    EXPECT_EQ(drive.reg(reg::PeakCurrent), 2150);
}

TEST_F(PortFaults, aLateReplyIsHiddenFromTheFirstPolls)
{
    // The reply is hidden from the first two polls and shows in full at the third. polls() counts
    // every call to bytesWaiting.
    drive.faults().replyAfterPolls = 2;
    send(request(reg::kReadHolding, 0, 1));
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_EQ(port.bytesWaiting(), 7);
    EXPECT_EQ(port.polls(), 3);
}

TEST_F(PortFaults, faultyRepliesHealAfterTheirCount)
{
    drive.faults().corruptCrc = true;
    drive.faults().faultyReplies = 2;
    // Each spoilt reply uses up one of the two. The third reply comes back right.
    EXPECT_FALSE(crcIsRight(readRegisterZero()));
    EXPECT_FALSE(crcIsRight(readRegisterZero()));
    EXPECT_TRUE(crcIsRight(readRegisterZero()));
}

// Only reads of the named register are spoilt, and only so many times; its
// writes and other registers' reads are answered right throughout.
TEST_F(PortFaults, corruptReadsOfOneRegisterSpoilOnlyThoseReadsForTheirCount)
{
    drive.faults().corruptReadsOf = reg::CurrentLoopIntegralGain;
    drive.faults().corruptReadsLeft = 2;
    auto reply = [this](quint8 function, quint16 number, quint16 value) {
        send(request(function, number, value));
        return port.readAll();
    };
    // The count drops only on reads of the named register. The write to it and the reads of
    // register 0 leave the count alone, so the spoilt replies are the first two reads of register
    // 1 and the third read heals.
    EXPECT_TRUE(crcIsRight(readRegisterZero()));
    EXPECT_TRUE(crcIsRight(reply(reg::kWriteSingle, reg::CurrentLoopIntegralGain, 90)));
    EXPECT_FALSE(crcIsRight(reply(reg::kReadHolding, reg::CurrentLoopIntegralGain, 1)));
    EXPECT_TRUE(crcIsRight(readRegisterZero()));
    EXPECT_FALSE(crcIsRight(reply(reg::kReadHolding, reg::CurrentLoopIntegralGain, 1)));
    const QByteArray healed = reply(reg::kReadHolding, reg::CurrentLoopIntegralGain, 1);
    EXPECT_TRUE(crcIsRight(healed));
    EXPECT_EQ(healed.mid(3, 2), QByteArray::fromHex("005a"));   // the value written, 90
}

TEST_F(PortFaults, aDriveThatStopsAnsweringHearsNothingMore)
{
    // Exactly two requests are answered. The third is a write that goes unheard and so is not
    // applied, the fourth gets nothing either, and all four still appear in the frame log.
    drive.faults().answersLeft = 2;
    EXPECT_FALSE(readRegisterZero().isEmpty());
    send(request(reg::kWriteSingle, reg::PeakCurrent, 3072));
    EXPECT_FALSE(port.readAll().isEmpty());
    send(request(reg::kWriteSingle, reg::PeakCurrent, 4000));
    EXPECT_TRUE(port.readAll().isEmpty());
    EXPECT_EQ(drive.reg(reg::PeakCurrent), 3072);  // the unanswered write changed nothing
    EXPECT_TRUE(readRegisterZero().isEmpty());
    EXPECT_EQ(drive.frames().size(), 4);           // but every frame is logged
}

// The second write to register 0 is taken but not echoed; then one request
// goes unheard and the drive answers again.
TEST_F(PortFaults, aDriveSilentAfterTheNthWriteToARegisterTakesThatWrite)
{
    drive.faults().silentAfterWriteTo = reg::CurrentLoopProportionalGain;
    drive.faults().silentAfterWrites = 2;
    drive.faults().silentRequests = 1;
    // Only writes to register 0 count toward silentAfterWrites. The second of them is applied but
    // not echoed, and then silentRequests makes the next request, of whatever kind, go unheard and
    // not applied.
    send(request(reg::kWriteSingle, reg::CurrentLoopProportionalGain, 1111));
    EXPECT_FALSE(port.readAll().isEmpty());
    send(request(reg::kWriteSingle, reg::CurrentLoopIntegralGain, 222));
    EXPECT_FALSE(port.readAll().isEmpty()) << "another register's write counts for nothing";
    send(request(reg::kWriteSingle, reg::CurrentLoopProportionalGain, 3333));
    EXPECT_TRUE(port.readAll().isEmpty());
    EXPECT_EQ(drive.reg(reg::CurrentLoopProportionalGain), 3333);
    send(request(reg::kWriteSingle, reg::CurrentLoopIntegralGain, 444));
    EXPECT_TRUE(port.readAll().isEmpty());
    EXPECT_EQ(drive.reg(reg::CurrentLoopIntegralGain), 222);  // unheard, so not taken
    EXPECT_FALSE(readRegisterZero().isEmpty());
}

TEST_F(PortFaults, aDroppedLineCarriesNothingAndCannotBeOpened)
{
    drive.faults().dropLine = true;
    // With the line dropped, nothing reaches the drive, so not even the frame is logged. Reopening
    // fails with a reason that is not empty.
    EXPECT_TRUE(readRegisterZero().isEmpty());
    EXPECT_TRUE(drive.frames().isEmpty());

    port.close();
    QString reason;
    EXPECT_FALSE(port.open(QStringLiteral("COM1"), 38400, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(PortFaults, aRefusedDeviceGivesItsReason)
{
    // A second port over the same drive. The refusal applies only to the device name given, so
    // COM4 still opens.
    sim::SimulatedSerialPort other{drive, [this] { return clock.nowMs(); }};
    other.refuseDevice(QStringLiteral("COM3"), QStringLiteral("busy"));
    QString reason;
    EXPECT_FALSE(other.open(QStringLiteral("COM3"), 38400, &reason));
    EXPECT_EQ(reason, QStringLiteral("busy"));
    EXPECT_TRUE(other.open(QStringLiteral("COM4"), 38400, &reason));
}

TEST_F(PortFaults, clearBuffersDropsTheReplyAndAHalfSentRequest)
{
    send(request(reg::kReadHolding, 0, 1));
    // One full request, whose reply is now waiting, and the first 3 bytes of another are both in
    // the buffers when they are cleared.
    send(request(reg::kReadHolding, 0, 1).first(3));
    port.clearBuffers();
    EXPECT_EQ(port.bytesWaiting(), 0);

    // Had the three bytes stayed, this frame would be misread from the middle.
    clock.advance(500);
    send(request(reg::kReadHolding, 0, 1));
    EXPECT_EQ(port.bytesWaiting(), 7);
    // The logged time equals the clock after the advance, which shows this frame was taken whole
    // as it arrived after the clear.
    EXPECT_EQ(drive.frames().last().timeMs, clock.nowMs());
}
