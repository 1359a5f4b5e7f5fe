#include "Link.h"

#include "Frames.h"
#include "Pacing.h"
#include "drive/Registers.h"
#include "StatusTexts.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QtDebug>

namespace drivelink {

namespace {
// receiveReply gives up once the error count has passed this: 12 polls, 11 waits.
constexpr int kLastPollCount = 10;
constexpr int kRetryWrapperAttempts = 4;
constexpr int kAfterRequestByteMs = 1;
// Letting the line go quiet gives up after this many silences broken by
// bytes: a line that never stops talking fails the attempts that follow.
constexpr int kMostQuietTries = 12;

// An attempt that ended without a whole answer: its reply may still be on the way.
bool leftNoWholeAnswer(ReplyVerdict verdict)
{
    return verdict == ReplyVerdict::Silent || verdict == ReplyVerdict::TooLong || verdict == ReplyVerdict::Short;
}

// An attempt whose reply may not have been its own, or whose own may come later.
bool castsDoubtOnReplies(ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::Good:
    case ReplyVerdict::Refused:
    case ReplyVerdict::LineLost:
    case ReplyVerdict::DriveRefused:
    case ReplyVerdict::Disagreed: return false;
    default: return true;
    }
}
} // namespace

QList<qint16> ExchangeResult::signedRegisters() const
{
    QList<qint16> values;
    values.reserve(registers.size());
    for (quint16 raw : registers)
        values.append(qint16(raw));
    return values;
}

Link::Link(SerialPort& port, Clock& clock) : port_(port), clock_(clock)
{
    qRegisterMetaType<ReplyVerdict>();
    qRegisterMetaType<LinkFault>();
    port_.setLostHandler([this] { onPortLost(); });
    sincePortOpened_.start();
}

Link::~Link() { port_.setLostHandler({}); }

bool Link::openPort(const QString& device, qint32 baudRate, QString* reason)
{
    port_.setConnectTimeoutMs(pacing::connectTimeoutMs(lineSettings_));
    if (!port_.open(device, baudRate, reason))
        return false;
    lineUnsettled_ = false;
    repliesInDoubt_ = false;
    sincePortOpened_.restart();
    emit portOpened(device, baudRate);
    return true;
}

void Link::closePort()
{
    port_.close();
    emit portClosed(port_.deviceName());
}

void Link::waitMs(int ms) { clock_.waitMs(ms); }

// --- one attempt ---------------------------------------------------------------

void Link::sendRequest(quint8 address, quint8 function, quint16 reg, quint16 value)
{
    if (lineUnsettled_)
        letLineGoQuiet();
    else
        discardWaitingBytes();
    replyErrorCount_ = 0;
    port_.clearBuffers();
    lastRequest_ = Request{address, function, reg, value};

    const QByteArray frame = frames::buildRequest(address, function, reg, value);
    if (function == reg::kReadHolding || function == reg::kWriteSingle)
        expectedReplyLength_ = frames::expectedReplyLength(function, value);
    else
        emit linkFault(LinkFault::HostFunction);

    exchangeInProgress_ = true;
    if (port_.writesWholeFrames()) {
        // The same pauses as on the serial line follow the whole frame, so a
        // drive behind a device server is paced as one on a cable.
        port_.writeFrame(frame);
        requestSentAtMs_ = clock_.nowMs();
        for (qsizetype i = 0; i < frame.size(); ++i)
            waitMs(kAfterRequestByteMs);
    } else {
        // One byte, then a millisecond: at 38400 baud a gap of 1.5 characters
        // (0.4 ms) ends a frame by the letter of Modbus RTU, but the drive
        // collects a request until it has eight bytes and tolerates these gaps.
        for (char byte : frame) {
            port_.writeByte(quint8(byte));
            requestSentAtMs_ = clock_.nowMs();
            waitMs(kAfterRequestByteMs);
        }
    }
    lastIncompleteLookMs_ = -1;
    wholeLookMs_ = -1;
    emit requestSent(frame);
}

// Whatever waits before a request answers nothing asked now: a late reply
// to an earlier attempt, or noise. It goes, and is reported.
void Link::discardWaitingBytes()
{
    if (port_.bytesWaiting() <= 0)
        return;
    const QByteArray bytes = port_.readAll();
    port_.clearBuffers();
    if (bytes.isEmpty())
        return;
    repliesInDoubt_ = true;
    emit bytesDiscarded(bytes);
}

// After an attempt with no whole answer its reply may still be on the way:
// wait until the line has been silent for the time a reply is given (the
// reply wait with the line time), discarding what comes meanwhile.
void Link::letLineGoQuiet()
{
    lineUnsettled_ = false;
    const int silenceMs = std::max(1, interFrameDelayMs_ + lineSettings_.extraReplyWaitMs());
    discardWaitingBytes();
    for (int tries = 0; tries < kMostQuietTries && !lineIsLost(); ++tries) {
        waitMs(silenceMs);
        if (port_.bytesWaiting() <= 0)
            return;
        discardWaitingBytes();
    }
}

void Link::noteUnansweredAttempts(ReplyVerdict verdict)
{
    if (leftNoWholeAnswer(verdict))
        lineUnsettled_ = true;
    if (castsDoubtOnReplies(verdict))
        repliesInDoubt_ = true;
}

// Polls until the whole reply waits (nullopt), a refusal waits (DriveRefused)
// or the attempt has failed: too many bytes, twelve polls without a whole
// reply, or the line gone.
std::optional<ReplyVerdict> Link::pollForReply(const Request& request, int expected)
{
    for (;;) {
        const int waiting = port_.bytesWaiting();
        const qint64 lookMs = clock_.nowMs() - requestSentAtMs_;
        if (lineIsLost())
            return ReplyVerdict::LineLost;
        if (waiting > expected) {
            ++replyErrorCount_;
            return ReplyVerdict::TooLong;
        }
        if (waiting == expected) {
            wholeLookMs_ = lookMs;
            return std::nullopt;
        }
        // Every reply the drive gives is longer than a refusal, so only a
        // drive that refuses ever costs this look at the bytes.
        if (waiting == kRefusalLength && refusalCode(request, port_.peek(kRefusalLength)))
            return ReplyVerdict::DriveRefused;
        lastIncompleteLookMs_ = lookMs;
        if (replyErrorCount_ > kLastPollCount) {
            ++replyErrorCount_;
            return ReplyVerdict::Silent;
        }
        ++replyErrorCount_;
        waitMs(interFrameDelayMs_);
    }
}

ExchangeResult Link::receiveReply(quint8 address, quint8 function)
{
    if (lineIsLost())
        return lostAttempt();
    if (!lastRequest_ || lastRequest_->address != address || lastRequest_->function != function)
        return refusedAttempt();
    const Request request = *lastRequest_;
    const int expected = frames::replyByteCount(function, expectedReplyLength_);

    const auto failure = pollForReply(request, expected);
    if (failure == ReplyVerdict::DriveRefused)
        return takeRefusal(request);
    if (failure) {
        // Nothing is read as the reply, but what came is shown as it came: a
        // part of one, another slave's, a refusal with a bad CRC, too many
        // bytes. It answers nothing now, so it goes.
        QByteArray came;
        if (*failure != ReplyVerdict::LineLost) {
            came = port_.peek(SerialPort::kMostBufferedBytes);
            port_.clearBuffers();
        }
        return endAttempt({*failure, 1, replyErrorCount_, {}, {}}, came);
    }

    replyFrame_ = port_.readAll();
    waitMs(interFrameDelayMs_);

    const ReplyCheck check = checkReply(request, replyFrame_);
    replyErrorCount_ += check.faults;
    ExchangeResult result{check.verdict, 1, replyErrorCount_, replyFrame_, check.registers};
    if (check.verdict == ReplyVerdict::Good && replyErrorCount_ != 0) {
        result.verdict = ReplyVerdict::Late;
        result.late = lateReplyFrom(lastIncompleteLookMs_, wholeLookMs_);
    }
    if (!result.ok())
        result.registers.clear();
    if (function == reg::kReadHolding || function == reg::kWriteSingle)
        reportReplyFault(check.verdict); // any other code was reported when it was sent
    return endAttempt(result, replyFrame_);
}

// Read and paced as any reply; a failed attempt that brings no registers.
ExchangeResult Link::takeRefusal(const Request& request)
{
    replyFrame_ = port_.readAll();
    waitMs(interFrameDelayMs_);
    ++replyErrorCount_;
    ExchangeResult result{ReplyVerdict::DriveRefused, 1, replyErrorCount_, replyFrame_, {}};
    result.exceptionCode = refusalCode(request, replyFrame_);
    return endAttempt(result, replyFrame_);
}

ExchangeResult Link::endAttempt(ExchangeResult result, const QByteArray& bytes)
{
    exchangeInProgress_ = false;
    lastRequest_.reset();
    noteUnansweredAttempts(result.verdict);
    emit replyChecked(bytes, result.verdict);
    return result;
}

// Nothing outside 0..65535 ever goes on the wire; the attempt just fails.
ExchangeResult Link::refusedAttempt()
{
    replyErrorCount_ = std::max<quint8>(replyErrorCount_, 1);
    return endAttempt({ReplyVerdict::Refused, 1, replyErrorCount_, {}, {}}, {});
}

ExchangeResult Link::lostAttempt()
{
    replyErrorCount_ = std::max<quint8>(replyErrorCount_, 1);
    return endAttempt({ReplyVerdict::LineLost, 1, replyErrorCount_, {}, {}}, {});
}

void Link::reportReplyFault(ReplyVerdict verdict)
{
    if (verdict == ReplyVerdict::WrongAddress || verdict == ReplyVerdict::WrongFunction)
        emit linkFault(LinkFault::AddressOrFunction);
    else if (verdict == ReplyVerdict::BadCrc)
        emit linkFault(LinkFault::Crc);
}

// --- the engine ------------------------------------------------------------------

ExchangeResult Link::attempt(const Exchange& e, std::optional<quint16> value)
{
    if (lineIsLost())
        return lostAttempt();
    if (!value) {
        // As a sent request would: the buffers are emptied and the count reset,
        // the pause still taken, but no byte goes out.
        replyErrorCount_ = 0;
        port_.clearBuffers();
        qWarning("refused a request to register %u: the value has no 16-bit form", unsigned(e.reg));
        pauseBeforeReply(e);
        return refusedAttempt();
    }
    sendRequest(e.address, e.function, e.reg, *value);
    pauseBeforeReply(e);
    ExchangeResult result = receiveReply(e.address, e.function);
    if (e.settleMs > 0 && result.verdict != ReplyVerdict::LineLost)
        waitMs(e.settleMs);
    return result;
}

// The exchange's own pause, then the technician's extra reply wait. No extra
// call at all by default: even waitMs(0) would take a millisecond.
void Link::pauseBeforeReply(const Exchange& e)
{
    if (e.waitBeforeReply)
        e.waitBeforeReply();
    else
        waitMs(e.waitMs.value_or(interFrameDelayMs_));
    if (const int extra = lineSettings_.extraReplyWaitMs(); extra > 0)
        waitMs(extra);
}

ExchangeResult Link::run(const Exchange& e)
{
    if (e.function == reg::kWriteSingle && beforeWrite_ && !inBeforeWrite_) {
        const QScopedValueRollback inHook(inBeforeWrite_, true);
        beforeWrite_(e.reg);
    }
    ExchangeResult result = runAttempts(e);
    lastFailureCause_ = result.ok() ? FailureCause{}
                                    : FailureCause{e.function, e.reg, result.exceptionCode, result.late};
    return result;
}

ExchangeResult Link::runAttempts(const Exchange& e)
{
    ExchangeResult result;
    const int attempts = lineSettings_.attemptsFor(e.attempts);
    for (int n = 0; n < attempts; ++n) {
        if (e.beforeAttempt)
            e.beforeAttempt();
        result = attempt(e, e.valueNow ? e.valueNow() : e.value);
        result.attempts = n + 1;
        if (result.ok()) {
            if (e.waitAfterSuccess)
                waitMs(interFrameDelayMs_);
            return result;
        }
        if (result.verdict == ReplyVerdict::LineLost)
            return result; // no further attempts on a line that is gone
        // A refusal is an answer: asking again gets the same one, unless the
        // drive said to ask later (acknowledge, busy).
        if (result.exceptionCode && !refusalAsksToTryAgain(*result.exceptionCode))
            return result;
    }
    return result;
}

ExchangeResult Link::read(quint16 reg, quint16 count, int attempts)
{
    return run({.function = reg::kReadHolding, .reg = reg, .value = count, .attempts = attempts});
}

ExchangeResult Link::write(quint16 reg, std::optional<quint16> value, int attempts)
{
    return run({.function = reg::kWriteSingle, .reg = reg, .value = value, .attempts = attempts});
}

void Link::reportCommunicationFailure()
{
    if (!lineIsLost())
        emit communicationFailed();
}

ExchangeResult Link::retryWrapper(quint8 address, quint8 function, quint16 reg, std::optional<quint16> value)
{
    ExchangeResult result = run({.address = address,
                                 .function = function,
                                 .reg = reg,
                                 .value = value,
                                 .attempts = kRetryWrapperAttempts,
                                 .beforeAttempt = [this] { emit statusChanged(kStatusWait); }});
    if (result.ok()) {
        emit statusChanged(kStatusReady);
        return result;
    }
    reportCommunicationFailure();
    linkIdle_ = true;
    return result;
}

ExchangeResult Link::readRegistersWithRetry(quint8 address, quint16 reg, quint16 count)
{
    return retryWrapper(address, reg::kReadHolding, reg, count);
}

ExchangeResult Link::writeRegisterWithRetry(quint8 address, quint16 reg, std::optional<quint16> value)
{
    return retryWrapper(address, reg::kWriteSingle, reg, value);
}

ExchangeResult Link::readRegistersConfirmed(quint8 address, quint16 reg, quint16 count)
{
    ExchangeResult earlier = readRegistersWithRetry(address, reg, count);
    if (!earlier.ok() || !repliesInDoubt_)
        return earlier;
    QList<quint16> before;
    for (int reads = 1; reads < kMostConfirmingReads; ++reads) {
        ExchangeResult later = readRegistersWithRetry(address, reg, count);
        if (!later.ok() || later.registers == earlier.registers)
            return later;
        before = std::exchange(earlier, std::move(later)).registers;
    }
    // No two reads in a row agreed: no value is taken.
    emit readsDisagreed(reg, before, earlier.registers);
    earlier.verdict = ReplyVerdict::Disagreed;
    earlier.registers.clear();
    lastFailureCause_ = FailureCause{reg::kReadHolding, reg, std::nullopt, std::nullopt};
    reportCommunicationFailure();
    linkIdle_ = true;
    return earlier;
}

// --- a vanished line ---------------------------------------------------------------

void Link::onPortLost()
{
    lineLost_ = true;
    emit lineLost(port_.deviceName());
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
