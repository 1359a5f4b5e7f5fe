#include "SimulatedDrive.h"

#include "CurrentLoopModel.h"
#include "DriveRegisters.h"
#include "RtuFrame.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace regs = registers;
using rtu::appendCrc;
using rtu::appendWord;
using rtu::wordAt;

namespace {

// Modbus exception codes the drive sends back.
constexpr quint8 kIllegalFunction = 1;
constexpr quint8 kIllegalDataAddress = 2;
constexpr quint8 kIllegalDataValue = 3;
constexpr quint8 kExceptionFlag = 0x80;

constexpr int kRequestLength = 8;

bool isTestMotionParameter(quint16 number)
{
    const auto row = regs::row(number);
    return row && row->kind == regs::Kind::TestParameter;
}

// Replaces the CRC of a complete frame after one of its bytes was changed on
// purpose, so that only the intended check fails.
void recomputeCrc(QByteArray& frame)
{
    frame.chop(2);
    appendCrc(frame);
}

QByteArray exceptionReply(quint8 function, quint8 code)
{
    QByteArray reply;
    reply.append(char(regs::kSlaveAddress));
    reply.append(char(function | kExceptionFlag));
    reply.append(char(code));
    appendCrc(reply);
    return reply;
}

// A new drive: every setting at its factory value; the two settings without
// one start at 0, except the step-test current, which is 0.5 A (512) until the
// program writes its own.
QMap<quint16, quint16> factorySettings()
{
    QMap<quint16, quint16> values;
    for (const auto& row : regs::kRows)
        if (row.kind == regs::Kind::Setting)
            values[row.number] = row.factoryValue.value_or(0);
    values[regs::StepTestCurrent] = 512;
    return values;
}

// Test-motion parameters a drive leaves the factory with: 1 rev/s, 10 rev,
// 5 repeats, 50 ms apart, both directions.
QMap<quint16, quint16> factoryTestParameters()
{
    return {{regs::TestSpeed, 100},           {regs::TestDistance, 1000},
            {regs::TestRepeatTime, 5},        {regs::TestPositiveDirection, 1},
            {regs::TestIntervalTime, 50},     {regs::TestBothDirections, 1}};
}

// The blocks the drive serves: a count of 10 only from the error records' first
// register, 200 only from the step-response buffer's.
bool isServedBlock(quint16 start, quint16 count)
{
    if (count == regs::kErrorRecordCount)
        return start == regs::kErrorRecordsStart;
    if (count == regs::kStepSampleCount)
        return start == regs::kStepSamplesStart;
    const auto row = regs::row(start);
    return regs::isErrorRecord(start) || (row && row->readable);
}

} // namespace

bool Faults::any() const
{
    return silent || replyAfterPolls > 0 || replyDelayMs > 0 || strayBytes > 0 || corruptCrc
        || wrongAddress || wrongFunction || wrongByteCount || wrongEcho || dropLine;
}

SimulatedDrive::SimulatedDrive()
    : working_(factorySettings()), stored_(working_), testParameters_(factoryTestParameters()),
      samples_(regs::kStepSampleCount, 0)
{
}

QByteArray SimulatedDrive::respond(const QByteArray& request, qint64 nowMs)
{
    return answer(request, nowMs).bytes;
}

Answer SimulatedDrive::answer(const QByteArray& request, qint64 nowMs)
{
    FrameRecord record{nowMs, request, {}};
    // A frame that is not for this drive is not answered and changes nothing,
    // whatever the faults: on a Modbus line a slave keeps quiet when in doubt.
    const bool forThisDrive = request.size() == kRequestLength
        && rtu::crcIsRight(request)
        && quint8(request.at(0)) == regs::kSlaveAddress;
    // A drive that has stopped answering hears nothing: no reply, no effect.
    if (!forThisDrive || faults_.answersLeft == 0 || silenceLeft_ != 0) {
        if (forThisDrive && silenceLeft_ > 0)
            --silenceLeft_;
        frames_.append(record);
        return {};
    }
    if (faults_.answersLeft > 0)
        --faults_.answersLeft;

    // faultyReplies counts the requests the faults still spoil; at 0 the drive has healed.
    const bool faulty = faults_.any() && faults_.faultyReplies != 0;
    if (faulty && faults_.faultyReplies > 0)
        --faults_.faultyReplies;

    Answer result;
    if (!(faulty && faults_.silent)) {
        const quint8 function = quint8(request.at(1));
        QByteArray reply = wordAt(request, 2) == faults_.refuseRegister
                               ? exceptionReply(function, faults_.refuseCode)
                               : answerFrame(request, nowMs);
        if (silencedByWrite(request)) {
            frames_.append(record);
            return {};
        }
        if (faulty) {
            reply = applyFaults(std::move(reply), function == regs::kReadHolding);
            result.hiddenPolls = faults_.replyAfterPolls;
            result.delayMs = faults_.replyDelayMs;
        }
        if (function == regs::kReadHolding && wordAt(request, 2) == faults_.corruptReadsOf
            && faults_.corruptReadsLeft != 0) {
            reply[reply.size() - 1] = char(quint8(reply.at(reply.size() - 1)) ^ 0xFF);
            if (faults_.corruptReadsLeft > 0)
                --faults_.corruptReadsLeft;
        }
        result.bytes = reply;
        result.lateMs = lateReplyMs();
    }
    record.reply = result.bytes;
    frames_.append(record);
    return result;
}

// 0, or how late this reply comes when it is one of the late share.
int SimulatedDrive::lateReplyMs()
{
    if (faults_.lateRepliesPercent <= 0)
        return 0;
    if (!lateRandom_)
        lateRandom_.emplace(faults_.lateSeed);
    if (std::uniform_int_distribution<int>(0, 99)(*lateRandom_) >= faults_.lateRepliesPercent)
        return 0;
    return std::uniform_int_distribution<int>(faults_.lateMinMs, std::max(faults_.lateMinMs, faults_.lateMaxMs))(*lateRandom_);
}

// A frame for this drive that it cannot serve gets a Modbus exception reply
// (function code with 0x80 set, then the exception code), as a drive does:
// an unknown function is code 1; a read of any count but 1, 10 or 200 is code
// 3, since those are the only block sizes the drive keeps; a read of a register
// or block the drive does not serve (a write-only register such as 74 or 152,
// a block of 10 anywhere but at 16) is code 2.
QByteArray SimulatedDrive::answerFrame(const QByteArray& request, qint64 nowMs)
{
    const quint8 function = quint8(request.at(1));
    const quint16 start = wordAt(request, 2);
    const quint16 countOrValue = wordAt(request, 4);
    if (function == regs::kWriteSingle)
        return answerWrite(request, start, countOrValue, nowMs);
    if (function != regs::kReadHolding)
        return exceptionReply(function, kIllegalFunction);
    if (countOrValue != 1 && countOrValue != regs::kErrorRecordCount && countOrValue != regs::kStepSampleCount)
        return exceptionReply(function, kIllegalDataValue);
    if (!isServedBlock(start, countOrValue))
        return exceptionReply(function, kIllegalDataAddress);
    return answerRead(start, countOrValue);
}

// Which store a read is served from depends on the block size, as in the drive:
// the 200-register block is the step-response buffer (registers 5 to 204 also
// hold settings such as the output current at 31, which single reads return),
// a 10-register block at 16 is the error records, a single read is the register
// itself.
QByteArray SimulatedDrive::answerRead(quint16 start, quint16 count)
{
    QByteArray reply;
    reply.append(char(regs::kSlaveAddress));
    reply.append(char(regs::kReadHolding));
    reply.append(char((2 * count) & 0xFF)); // 400 data bytes go with a count field of 144
    for (int i = 0; i < count; ++i) {
        if (count == regs::kStepSampleCount)
            appendWord(reply, quint16(samples_.at(i)));
        else
            appendWord(reply, readRegister(quint16(start + i)));
    }
    appendCrc(reply);
    return reply;
}

// A write the drive does not take is answered with an exception and changes
// nothing: a register it has no use for, or one it only reads (the error
// records 17 to 21 and 23), is code 2; a value outside the register's range is
// code 3.
QByteArray SimulatedDrive::answerWrite(const QByteArray& request, quint16 number, quint16 value, qint64 nowMs)
{
    const auto row = regs::row(number);
    if (!row)
        return exceptionReply(regs::kWriteSingle, kIllegalDataAddress);
    if (value < row->minimum || value > row->maximum)
        return exceptionReply(regs::kWriteSingle, kIllegalDataValue);
    writes_.append({nowMs, number, value});
    switch (row->kind) {
    case regs::Kind::Setting:
        working_[number] = value;
        break;
    case regs::Kind::TestParameter:
        // Registers 22, 24 and 25 are error records when read; what the
        // program writes there are test-motion parameters, kept apart.
        testParameters_[number] = value;
        break;
    case regs::Kind::Command:
        runCommand(number, value);
        break;
    }
    return request.first(kRequestLength);
}

void SimulatedDrive::runCommand(quint16 number, quint16 value)
{
    switch (number) {
    case regs::StepTestCommand:
        stepTestActive_ = value == 1;
        if (value == 1)
            runStepTest();
        break;
    case regs::TestMotionCommand:
        testMotionRunning_ = value == 1;
        break;
    case regs::StoreCommand:
        stored_ = working_;
        break;
    case regs::ClearErrorsCommand:
        errorRecords_.fill(0);
        break;
    case regs::AutoConfigurationCommand:
        runAutoConfiguration();
        break;
    default:
        break;
    }
}

void SimulatedDrive::runStepTest()
{
    samples_ = loop::simulateStep(winding_, reg(regs::ProportionalGain),
                                  reg(regs::IntegralGain), reg(regs::StepTestCurrent));
}

// The drive measures its winding and sets the gains itself; the model knows
// the winding, so the "measurement" is exact.
void SimulatedDrive::runAutoConfiguration()
{
    const auto gains = loop::autoTunedGains(winding_);
    working_[regs::ProportionalGain] = gains.kp;
    working_[regs::IntegralGain] = gains.ki;
}

// The write that silences the drive has been taken; its echo is lost, and so
// are the answers to the requests after it.
bool SimulatedDrive::silencedByWrite(const QByteArray& request)
{
    if (quint8(request.at(1)) != regs::kWriteSingle || wordAt(request, 2) != faults_.silentAfterWriteTo
        || faults_.silentAfterWrites <= 0 || --faults_.silentAfterWrites > 0)
        return false;
    silenceLeft_ = faults_.silentRequests;
    return true;
}

// Each fault spoils exactly one thing and leaves the rest of the reply right
// (the CRC is recomputed), so a test sees the check it aims at fail alone.
QByteArray SimulatedDrive::applyFaults(QByteArray reply, bool isRead)
{
    const bool isException = quint8(reply.at(1)) & kExceptionFlag;
    if (faults_.wrongAddress) {
        reply[0] = char(regs::kSlaveAddress + 1);
        recomputeCrc(reply);
    }
    if (faults_.wrongFunction) {
        reply[1] = char(quint8(reply.at(1)) ^ 0x10); // 3 -> 0x13, 6 -> 0x16
        recomputeCrc(reply);
    }
    if (faults_.wrongByteCount && isRead && !isException) {
        reply[2] = char(quint8(reply.at(2)) + 2);
        recomputeCrc(reply);
    }
    if (faults_.wrongEcho && !isRead && !isException) {
        reply[5] = char(quint8(reply.at(5)) ^ 0x01);
        recomputeCrc(reply);
    }
    if (faults_.corruptCrc)
        reply[reply.size() - 1] = char(quint8(reply.at(reply.size() - 1)) ^ 0xFF);
    for (int i = 0; i < faults_.strayBytes; ++i)
        reply.append(char(0x5A));
    return reply;
}

quint16 SimulatedDrive::readRegister(quint16 number) const
{
    if (regs::isErrorRecord(number))
        return errorRecords_[number - regs::kErrorRecordsStart];
    if (isTestMotionParameter(number))
        return testParameters_.value(number);
    return working_.value(number);
}

quint16 SimulatedDrive::reg(quint16 number) const { return readRegister(number); }

void SimulatedDrive::setReg(quint16 number, quint16 value)
{
    if (regs::isErrorRecord(number))
        errorRecords_[number - regs::kErrorRecordsStart] = value;
    else if (isTestMotionParameter(number))
        testParameters_[number] = value;
    else
        working_[number] = value;
}

quint16 SimulatedDrive::testParameter(quint16 number) const { return testParameters_.value(number); }

quint16 SimulatedDrive::errorRecord(int k) const { return errorRecords_.at(std::size_t(k)); }

void SimulatedDrive::setErrorRecord(int k, quint16 value) { errorRecords_.at(std::size_t(k)) = value; }

bool SimulatedDrive::testMotionRunning() const { return testMotionRunning_; }

bool SimulatedDrive::stepTestActive() const { return stepTestActive_; }

// Power off and on: the working registers come back from non-volatile memory,
// the motor stands still and the sample buffer (RAM) is empty. Error records
// and test-motion parameters survive, as the drive keeps them with the settings.
void SimulatedDrive::powerCycle()
{
    working_ = stored_;
    testMotionRunning_ = false;
    stepTestActive_ = false;
    samples_.fill(0);
}

const QList<qint16>& SimulatedDrive::stepSamples() const { return samples_; }

void SimulatedDrive::setStepSample(int k, qint16 value) { samples_[k] = value; }

QList<quint16> SimulatedDrive::writtenRegisters() const
{
    QList<quint16> numbers;
    for (const auto& write : writes_)
        numbers.append(write.reg);
    return numbers;
}

void SimulatedDrive::clearLogs()
{
    frames_.clear();
    writes_.clear();
}

} // namespace sim
