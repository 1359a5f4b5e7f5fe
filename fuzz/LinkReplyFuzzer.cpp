// The link's reply path: the real Link over a port that hands out the
// fuzzer's bytes one chunk per poll, on a virtual clock, for every kind of
// exchange the program makes. A reply the link accepts must be the reply to
// its request; anything else is a crash libFuzzer keeps.
//
// Input: a header (exchange kind, attempt count, function, register, count
// or value), then one step per poll: a control byte, a 16-bit length and
// that many bytes. The control byte's low two bits say how the step arrives:
//   0  before the poll looks;
//   1  and the next step arrives between that poll and the read;
//   2  and the read after it returns (control >> 2) + 1 bytes fewer than the
//      poll reported;
//   3  and then the device vanishes under the open port.

#include "FuzzCheck.h"
#include "link/Frames.h"
#include "link/Link.h"
#include "drive/Registers.h"
#include "sim/RtuFrame.h"
#include "support/LinkFakes.h"
#include "support/VirtualClock.h"

#include <array>

namespace {

using drivelink::ReplyVerdict;
using fuzzing::require;
namespace reg = drivelink::reg;

// A serial line whose far end is the fuzzer.
class FuzzPort final : public drivelink::SerialPort {
public:
    explicit FuzzPort(fuzzing::ByteReader& input) : input_(input) {}

    bool open(const QString& device, qint32, QString*) override
    {
        device_ = device;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    QString deviceName() const override { return device_; }

    int bytesWaiting() override
    {
        if (open_ && !input_.atEnd())
            arrive();
        return open_ ? int(rx_.size()) : 0;
    }
    QByteArray peek(int maxBytes) override { return open_ ? rx_.first(std::min<qsizetype>(maxBytes, rx_.size())) : QByteArray(); }
    void clearBuffers() override
    {
        rx_.clear();
        lateArrival_.clear();
        readShortBy_ = 0;
    }
    QByteArray readAll() override
    {
        if (!open_)
            return {};
        rx_.append(std::exchange(lateArrival_, {}));
        const qsizetype handed = std::max<qsizetype>(0, rx_.size() - std::exchange(readShortBy_, 0));
        const QByteArray read = rx_.first(handed);
        rx_.remove(0, handed);
        return read;
    }
    void writeByte(quint8 byte) override { written_.append(char(byte)); }

private:
    QByteArray step()
    {
        return input_.bytes(input_.word());
    }

    void arrive()
    {
        const quint8 control = input_.byte();
        rx_.append(step());
        switch (control & 3) {
        case 1:
            lateArrival_.append(step());
            break;
        case 2:
            readShortBy_ = (control >> 2) + 1;
            break;
        case 3:
            open_ = false;
            rx_.clear();
            reportLost();
            break;
        default:
            break;
        }
    }

    fuzzing::ByteReader& input_;
    QString device_;
    bool open_ = false;
    QByteArray rx_;
    QByteArray lateArrival_;
    int readShortBy_ = 0;
    QByteArray written_;
};

quint16 wordAt(const QByteArray& frame, int index)
{
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

// What a good verdict promises about the reply to the request that went out.
void checkAccepted(const QByteArray& request, const QByteArray& reply)
{
    require(request.size() == 8, "a reply is accepted only after a whole request", reply);
    const quint8 function = quint8(request.at(1));
    require(function == reg::kReadHolding || function == reg::kWriteSingle,
            "only reads and writes are ever accepted", reply);
    const int count = wordAt(request, 4);
    const int length = function == reg::kReadHolding ? 2 * count + 5 : 8;
    require(reply.size() >= length, "an accepted reply is whole", reply);
    const QByteArray frame = reply.first(length);
    require(sim::rtu::crcIsRight(frame), "an accepted reply has a valid CRC", reply);
    require(quint8(frame.at(0)) == reg::kDriveAddress, "an accepted reply comes from address 1", reply);
    require(frame.at(1) == request.at(1), "an accepted reply has the request's function", reply);
    if (function == reg::kWriteSingle)
        require(frame == request, "a write's reply is the exact echo", reply);
    else
        require(quint8(frame.at(2)) == quint8(2 * count), "an accepted read has its request's byte count", reply);
}

// A good result's registers are the words of its own reply, all of them.
void checkResult(const drivelink::ExchangeResult& result, const QByteArray& request, int attempts)
{
    require(result.attempts >= 1 && result.attempts <= attempts, "attempts stay within the exchange's count",
            result.reply);
    if (!result.ok()) {
        require(result.registers.isEmpty(), "a failed exchange hands out no registers", result.reply);
        return;
    }
    checkAccepted(request, result.reply);
    if (quint8(request.at(1)) != reg::kReadHolding) {
        require(result.registers.isEmpty(), "a write hands out no registers", result.reply);
        return;
    }
    const int count = wordAt(request, 4);
    require(result.registers.size() == count, "a good read hands out every register", result.reply);
    for (int i = 0; i < count; ++i)
        require(result.registers.at(i) == wordAt(result.reply, 3 + 2 * i), "a register is its reply's word",
                result.reply);
}

// The exchanges the program makes, each as its caller builds it.
enum class Kind : quint8 {
    ReadOne, ReadErrorRecords, ReadStepBlock, Write, StepCommand, Store,
    ReadWithRetry, WriteWithRetry, CallersOwnFunction, Count
};
constexpr std::array<int, 4> kAttemptCounts{1, 4, 5, 12};  // the connect probe, the retry wrappers, Error Log and sliders, the rest

struct Header {
    Kind kind;
    int attempts;
    quint8 function;
    quint16 reg;
    quint16 value;
};

Header readHeader(fuzzing::ByteReader& input)
{
    Header h;
    h.kind = Kind(input.byte() % quint8(Kind::Count));
    h.attempts = kAttemptCounts[input.byte() % kAttemptCounts.size()];
    h.function = input.byte();
    h.reg = input.word();
    h.value = input.word();
    return h;
}

drivelink::Exchange exchangeFor(const Header& h)
{
    drivelink::Exchange e;
    e.attempts = h.attempts;
    e.reg = h.reg;
    switch (h.kind) {
    case Kind::ReadOne:
        e.value = reg::kSingleCount;
        break;
    case Kind::ReadErrorRecords:
        e.reg = reg::ErrorRecords;
        e.value = reg::kErrorRecordCount;
        break;
    case Kind::ReadStepBlock:
        e.reg = reg::StepResponseBuffer;
        e.value = reg::kStepSampleCount;
        e.waitAfterSuccess = false;
        break;
    case Kind::StepCommand:
        e.function = reg::kWriteSingle;
        e.reg = reg::StepTestCommand;
        e.value = 1;
        e.waitMs = 502;
        e.waitAfterSuccess = false;
        break;
    case Kind::Store:
        e.function = reg::kWriteSingle;
        e.reg = reg::StoreCommand;
        e.value = 1;
        e.settleMs = 1000;
        break;
    default:
        e.function = reg::kWriteSingle;
        e.value = h.value;
        break;
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    fuzzing::ByteReader input(data, size);
    const Header header = readHeader(input);

    testing_support::VirtualClock clock;
    FuzzPort port(input);
    drivelink::Link link(port, clock);
    port.open(QStringLiteral("COM1"), 38400, nullptr);
    link.setKiloBaud(38);
    link.setInterFrameDelayMs(120);

    QByteArray request;
    bool attemptOpen = false;
    QObject::connect(&link, &drivelink::Link::requestSent, [&](const QByteArray& frame) {
        require(!attemptOpen, "a request begins only after the previous attempt ended", frame);
        attemptOpen = true;
        request = frame;
    });
    QObject::connect(&link, &drivelink::Link::replyChecked, [&](const QByteArray& reply, ReplyVerdict verdict) {
        attemptOpen = false;
        if (verdict == ReplyVerdict::Good)
            checkAccepted(request, reply);
    });

    switch (header.kind) {
    case Kind::ReadWithRetry:
        checkResult(link.readRegistersWithRetry(reg::kDriveAddress, header.reg, reg::kSingleCount), request, 4);
        break;
    case Kind::WriteWithRetry:
        checkResult(link.writeRegisterWithRetry(reg::kDriveAddress, header.reg, header.value), request, 4);
        break;
    case Kind::CallersOwnFunction: {
        // A function the link does not know: reported, sent, never accepted
        // (once decoded as a read of value registers from an 8-byte frame).
        link.sendRequest(reg::kDriveAddress, header.function, header.reg, header.value);
        const auto result = link.receiveReply(reg::kDriveAddress, header.function);
        checkResult(result, request, 1);
        break;
    }
    default: {
        const drivelink::Exchange exchange = exchangeFor(header);
        checkResult(link.run(exchange), request, exchange.attempts);
        break;
    }
    }
    require(!attemptOpen && !link.exchangeInProgress(), "every attempt ends", request);
    return 0;
}
