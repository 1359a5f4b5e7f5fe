#include "SimulatedSerialPort.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {
constexpr int kRequestLength = 8;
const QString kLineDown = QStringLiteral("No such device: the line to the drive is down.");
} // namespace

SimulatedSerialPort::SimulatedSerialPort(SimulatedDrive& drive, std::function<qint64()> nowMs)
    : drive_(drive), nowMs_(std::move(nowMs))
{
}

bool SimulatedSerialPort::open(const QString& device, qint32 baudRate, QString* reason)
{
    QString refusal = refused_.value(device);
    if (refusal.isEmpty() && drive_.faults().dropLine)
        refusal = kLineDown;
    if (!refusal.isEmpty()) {
        if (reason)
            *reason = refusal;
        return false;
    }
    open_ = true;
    device_ = device;
    baud_ = baudRate;
    ++openCount_;
    clearBuffers();
    return true;
}

void SimulatedSerialPort::close()
{
    if (!open_)
        return;
    open_ = false;
    ++closeCount_;
    clearBuffers();
    inFlight_.clear();
}

// A reply still hidden counts as not yet arrived: each poll uncovers it a
// step further, and only the poll after the last hidden one sees all of it.
int SimulatedSerialPort::bytesWaiting()
{
    ++polls_;
    if (!open_ || drive_.faults().dropLine)
        return 0;
    takeLandedReplies();
    if (hiddenPolls_ > 0) {
        --hiddenPolls_;
        return 0;
    }
    if (replyOnItsWay())
        return 0;
    return int(rx_.size());
}

// Empties the receive buffer and the half-written request alike. A reply still
// hidden is dropped with them: the model has no "in flight" state.
void SimulatedSerialPort::clearBuffers()
{
    pendingRequest_.clear();
    rx_.clear();
    hiddenPolls_ = 0;
    replyDueMs_ = 0;
}

// A drive that answers late (replyDelayMs) holds its reply back until then.
bool SimulatedSerialPort::replyOnItsWay() const
{
    return replyDueMs_ > 0 && nowMs_() < replyDueMs_;
}

// What the next poll would count, left in the buffer.
QByteArray SimulatedSerialPort::peek(int maxBytes)
{
    if (!open_ || hiddenPolls_ > 0 || replyOnItsWay() || drive_.faults().dropLine)
        return {};
    takeLandedReplies();
    return rx_.first(std::min<qsizetype>(maxBytes, rx_.size()));
}

QByteArray SimulatedSerialPort::readAll()
{
    if (!open_ || hiddenPolls_ > 0 || replyOnItsWay() || drive_.faults().dropLine)
        return {};
    takeLandedReplies();
    return std::exchange(rx_, {});
}

void SimulatedSerialPort::writeByte(quint8 byte)
{
    if (!open_ || drive_.faults().dropLine)
        return;
    pendingRequest_.append(char(byte));
    if (pendingRequest_.size() < kRequestLength)
        return;
    const Answer answer = drive_.answer(std::exchange(pendingRequest_, {}), nowMs_());
    if (answer.lateMs > 0) {
        inFlight_.append({nowMs_() + answer.lateMs, answer.bytes});
        polls_ = 0;
        return;
    }
    rx_.append(answer.bytes);
    hiddenPolls_ = answer.hiddenPolls;
    replyDueMs_ = answer.delayMs > 0 ? nowMs_() + answer.delayMs : 0;
    polls_ = 0;
}

// Late replies whose time has come join the receive buffer, in the order they land.
void SimulatedSerialPort::takeLandedReplies()
{
    std::stable_sort(inFlight_.begin(), inFlight_.end(),
                     [](const InFlight& a, const InFlight& b) { return a.dueMs < b.dueMs; });
    while (!inFlight_.isEmpty() && inFlight_.constFirst().dueMs <= nowMs_())
        rx_.append(inFlight_.takeFirst().bytes);
}

void SimulatedSerialPort::vanish()
{
    if (!open_)
        return;
    close();
    reportLost();
}

void SimulatedSerialPort::refuseDevice(const QString& device, const QString& reason)
{
    refused_[device] = reason;
}

} // namespace sim
