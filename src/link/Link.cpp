#include "Link.h"

#include "Frames.h"
#include "Registers.h"

#include <QTimer>
#include <QtDebug>

namespace drivelink {

namespace {
const QString kLinkFaultTitle = QStringLiteral("通讯故障！");
const QString kAddressOrFunctionFault = QStringLiteral("接收设备号功能码失败！");
const QString kCrcFault = QStringLiteral("接收CRC失败！");
const QString kHostFault = QStringLiteral("上位机故障！");

// ReceiveReply gives up once ReplyErrorCount has passed this: 12 polls, 11 waits.
constexpr int kLastPollCount = 10;
constexpr int kRetryWrapperAttempts = 4;
} // namespace

float AmpsToDriveUnits(float amps) { return amps * 1024.0f; }
float DriveUnitsToAmps(float driveUnits) { return driveUnits / 1024.0f; }

Link::Link(SerialPort& port, Clock& clock, MessageBoxes& boxes, StatusPanel& status)
    : port_(port), clock_(clock), boxes_(boxes), status_(status)
{
}

Link::~Link() = default;

void Link::WaitMs(int ms) { clock_.waitMs(ms); }

void Link::SendRequest(quint8 address, quint8 function, float reg, float value)
{
    replyErrorCount_ = 0;
    port_.clearBuffers();
    lastCount_ = 0;

    const auto regWord = frames::toRegisterValue(reg);
    const auto valueWord = frames::toRegisterValue(value);
    if (!regWord || !valueWord) {
        // Nothing outside 0..65535 ever goes on the wire; the attempt just fails.
        qWarning("SendRequest refused register %g value %g: outside 0..65535", double(reg), double(value));
        lastRequest_.clear();
        replyErrorCount_ = 1;
        return;
    }
    lastCount_ = *valueWord;

    const QByteArray frame = frames::buildRequest(address, function, *regWord, *valueWord);
    lastRequest_ = frame.first(6);

    if (function == 3 || function == 6)
        expectedReplyLength_ = frames::expectedReplyLength(function, *valueWord);
    else
        showLinkFault(kHostFault);

    exchangeInProgress_ = true;
    for (char byte : frame) {
        port_.writeByte(quint8(byte));
        WaitMs(1);
    }
}

void Link::ReceiveReply(quint8 address, quint8 function)
{
    if (lastRequest_.isEmpty()) { // the request was refused and never sent
        replyErrorCount_ = std::max<quint8>(replyErrorCount_, 1);
        exchangeInProgress_ = false;
        return;
    }
    const int expected = frames::replyByteCount(function, expectedReplyLength_);

    for (;;) {
        const int waiting = port_.bytesWaiting();
        if (waiting > expected) {
            ++replyErrorCount_;
            exchangeInProgress_ = false;
            return;
        }
        if (waiting == expected)
            break;
        if (replyErrorCount_ > kLastPollCount) {
            ++replyErrorCount_;
            exchangeInProgress_ = false;
            return;
        }
        ++replyErrorCount_;
        WaitMs(interFrameDelayMs_);
    }

    replyFrame_ = port_.readAll();
    WaitMs(interFrameDelayMs_);
    exchangeInProgress_ = false;

    if (replyFrame_.size() < expected) { // the line dropped between poll and read
        ++replyErrorCount_;
        return;
    }
    if (function == 6)
        checkWriteReply(address, function);
    else
        checkReadReply(address, function);
}

void Link::checkReadReply(quint8 address, quint8 function)
{
    const int count = lastCount_;
    if (quint8(replyFrame_.at(2)) != frames::byteCountField(count)) {
        ++replyErrorCount_;
    } else {
        // Decoded before the checks below: a reply that then fails them has
        // still replaced RegisterValues, as the drive tool always did.
        registerValues_ = frames::decodeRegisters(replyFrame_, count);
    }
    if (!checkAddressAndFunction(address, function))
        return;
    checkCrc(2 * count + 3);
}

void Link::checkWriteReply(quint8 address, quint8 function)
{
    if (replyFrame_.mid(2, 4) != lastRequest_.mid(2, 4))
        ++replyErrorCount_;
    if (!checkAddressAndFunction(address, function))
        return;
    checkCrc(6);
}

bool Link::checkAddressAndFunction(quint8 address, quint8 function)
{
    if (quint8(replyFrame_.at(0)) == address && quint8(replyFrame_.at(1)) == function)
        return true;
    ++replyErrorCount_;
    showLinkFault(kAddressOrFunctionFault);
    return false;
}

void Link::checkCrc(int payloadLength)
{
    if (frames::crcMatches(replyFrame_, payloadLength))
        return;
    ++replyErrorCount_;
    showLinkFault(kCrcFault);
}

void Link::showLinkFault(const QString& text)
{
    boxes_.show({text, kLinkFaultTitle, BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok, {}});
}

bool Link::exchange(const Exchange& e)
{
    for (int attempt = 0; attempt < e.attempts; ++attempt) {
        SendRequest(reg::kDriveAddress, e.function, e.reg, e.value);
        WaitMs(e.waitMs.value_or(interFrameDelayMs_));
        ReceiveReply(reg::kDriveAddress, e.function);
        if (replyErrorCount_ == 0) {
            if (e.waitAfterSuccess)
                WaitMs(interFrameDelayMs_);
            return true;
        }
    }
    return false;
}

bool Link::read(float reg, float count, int attempts)
{
    return exchange({reg::kReadHolding, reg, count, attempts, std::nullopt, true});
}

bool Link::write(float reg, float value, int attempts)
{
    return exchange({reg::kWriteSingle, reg, value, attempts, std::nullopt, true});
}

void Link::showCommunicationError() { boxes_.show(boxes::communicationError()); }

bool Link::retryWrapper(quint8 address, quint8 function, float reg, float value)
{
    for (int attempt = 0; attempt < kRetryWrapperAttempts; ++attempt) {
        status_.setStatusText(kStatusWait);
        SendRequest(address, function, reg, value);
        WaitMs(interFrameDelayMs_);
        ReceiveReply(address, function);
        if (replyErrorCount_ == 0) {
            WaitMs(interFrameDelayMs_);
            status_.setStatusText(kStatusReady);
            return true;
        }
    }
    showCommunicationError();
    linkIdle_ = true;
    return false;
}

bool Link::ReadRegistersWithRetry(quint8 address, float reg, float count)
{
    return retryWrapper(address, reg::kReadHolding, reg, count);
}

bool Link::WriteRegisterWithRetry(quint8 address, float reg, float value)
{
    return retryWrapper(address, reg::kWriteSingle, reg, value);
}

quint16 Link::firstRegisterUnsigned() const
{
    if (replyFrame_.size() < 5)
        return 0;
    return quint16(quint8(replyFrame_.at(3)) * 256 + quint8(replyFrame_.at(4)));
}

// --- commands ----------------------------------------------------------------

Link::Command::Command(Command&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}

Link::Command::~Command()
{
    if (link_)
        link_->endCommand();
}

std::optional<Link::Command> Link::tryBeginCommand()
{
    if (commandRunning_)
        return std::nullopt;
    commandRunning_ = true;
    return Command(this);
}

void Link::whenIdle(std::function<void()> fn)
{
    if (!commandRunning_ && queued_.empty()) {
        fn();
        return;
    }
    queued_.push_back(std::move(fn));
}

void Link::endCommand()
{
    commandRunning_ = false;
    if (!queued_.empty())
        QTimer::singleShot(0, this, &Link::runQueued);
}

void Link::runQueued()
{
    while (!commandRunning_ && !queued_.empty()) {
        auto fn = std::move(queued_.front());
        queued_.pop_front();
        fn();
    }
}

} // namespace drivelink
