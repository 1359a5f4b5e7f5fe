#pragma once

#include "Clock.h"
#include "FailureCause.h"
#include "LineSettings.h"
#include "ReplyCheck.h"
#include "SerialPort.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <concepts>
#include <deque>
#include <functional>
#include <optional>

namespace drivelink {

// One exchange as a caller describes it: what to send, how often to try and
// how to pace it. Register numbers and values are already 16-bit: a real
// value is rounded once, by frames::toRegisterValue, where it is worked out.
// Callers fill one with designated initializers, in this order; every field
// has its default.
struct Exchange {
    quint8 address = 1;  // the drive is the only slave
    quint8 function = 3;
    quint16 reg = 0;
    // Count for a read, value for a write. Empty: the caller's value has no
    // 16-bit form, so every attempt is refused without a byte on the wire.
    std::optional<quint16> value = 1;
    int attempts = 12;
    // The pause between request and reply; interFrameDelayMs when empty.
    std::optional<int> waitMs{};
    // Replaces that single pause where a caller paces the reply its own way
    // (runs after the request has gone, so expectedReplyLength is this one's).
    std::function<void()> waitBeforeReply{};
    // A pause after every reply, good or bad, before it is judged.
    int settleMs = 0;
    bool waitAfterSuccess = true;  // one more interFrameDelayMs after a good reply
    // Runs before each attempt (status texts, a caller's own bookkeeping).
    std::function<void()> beforeAttempt{};
    // When set, replaces value and is asked afresh before each attempt: a
    // slider may have moved while the drive was waited for.
    std::function<std::optional<quint16>()> valueNow{};
};

// A fault the link reports the moment it meets it, before the exchange ends:
// a reply from another address or for another function, a reply whose CRC
// fails, or a request for a function the drive does not have (at sending).
enum class LinkFault { AddressOrFunction, Crc, HostFunction };

// What an exchange (or one attempt) brought back.
struct ExchangeResult {
    ReplyVerdict verdict = ReplyVerdict::Silent;  // of the last attempt
    int attempts = 0;
    // The last attempt's error count as the drive tool kept it: one per poll
    // that found the reply incomplete, one per failed check.
    int replyErrorCount = 0;
    QByteArray reply;            // the bytes read for the last reply
    QList<quint16> registers;    // a good read's registers, unsigned
    std::optional<quint8> exceptionCode{};  // the drive refused (DriveRefused)
    std::optional<LateReply> late{};        // a Late reply: when the drive answered

    bool ok() const { return verdict == ReplyVerdict::Good; }
    explicit operator bool() const { return ok(); }
    // Register i of a good read (0 when there is none).
    quint16 unsignedRegister(int i = 0) const { return i < registers.size() ? registers.at(i) : 0; }
    // The same as the drive means it when it holds a signed value: 0xFFFF is -1.
    qint16 signedRegister(int i = 0) const { return qint16(unsignedRegister(i)); }
    QList<qint16> signedRegisters() const;
    // The low byte of register i: an error record's flags.
    quint8 lowByte(int i) const { return quint8(unsignedRegister(i) & 0xFF); }
};

// The Modbus RTU master: one instance for the whole run, owned by the
// application and handed to every window by reference. Every exchange runs
// through run(); it keeps the state of one exchange at a time and is not
// re-entrant, so windows hold a Command for the whole of a drive command and
// nothing started during a wait can put a second exchange on the wire.
//
// The link shows nothing itself; it reports, and a listener presents (the
// program's boxes and status panel, the tool's one line per failure):
// requestSent for each frame that goes out, replyChecked for each attempt's
// verdict (a silent or refused attempt with no bytes), linkFault the moment a
// fault is met, communicationFailed when a drive command gives up,
// statusChanged for "Wait..." and "Ready..."; lineLost once when the serial
// device vanishes under an open port; portOpened and portClosed when the port
// is opened or closed through the link. Every signal is delivered before the
// link goes on (direct connections), so a modal box shows at the moment and in
// the order the drive tool showed it.
class Link : public QObject {
    Q_OBJECT
public:
    Link(SerialPort& port, Clock& clock);
    ~Link() override;

    // --- the engine -----------------------------------------------------------
    // Attempt after attempt (request, pause, reply, check) until one is good,
    // the attempts are spent or the line is lost. Reports the link's own
    // faults (wrong address or function, CRC) but not the caller's failure.
    ExchangeResult run(const Exchange& exchange);
    ExchangeResult read(quint16 reg, quint16 count = 1, int attempts = 12);
    ExchangeResult write(quint16 reg, std::optional<quint16> value, int attempts = 12);
    // A real value must be rounded by frames::toRegisterValue first.
    template <std::floating_point Real> ExchangeResult write(quint16, Real, int = 12) = delete;

    // Up to four attempts, reporting "Wait..." before each and "Ready..." after
    // a good one, and the communication failure when they all fail (then
    // linkIdle becomes true).
    ExchangeResult readRegistersWithRetry(quint8 address, quint16 reg, quint16 count);
    ExchangeResult writeRegisterWithRetry(quint8 address, quint16 reg, std::optional<quint16> value);

    // A read whose values are saved or shown. Once an attempt on this line
    // went unanswered, a reply to it may still come and land in a later
    // request's wait, where it looks like that request's answer; so from
    // then on the registers are read again until two reads in a row agree
    // (at most kMostConfirmingReads reads). When they never agree the read
    // fails with ReplyVerdict::Disagreed, readsDisagreed is reported and the
    // communication failure with it. On a line with no such attempt it is
    // readRegistersWithRetry, exchange for exchange.
    static constexpr int kMostConfirmingReads = 4;
    ExchangeResult readRegistersConfirmed(quint8 address, quint16 reg, quint16 count);
    // True once an attempt since the port opened got no whole answer, or
    // bytes were waiting before a request: replies may since have been late.
    bool repliesInDoubt() const { return repliesInDoubt_; }

    // Why the last exchange that failed did so, beyond its verdict: the
    // drive's refusal or its lateness (nothing of either after a good one).
    // A presenter reads it when a command reports its failure.
    const FailureCause& lastFailureCause() const { return lastFailureCause_; }

    // The usual report after a drive command's last failed attempt:
    // communicationFailed. Not reported once the line is lost: the lost-line
    // message says it all.
    void reportCommunicationFailure();

    // --- one attempt, for the engine and the tests of the wire ----------------
    // Builds and transmits one 8-byte request, one byte at a time with a
    // waitMs(1) after each (whole, with the same waits, on a port that writes
    // whole frames). A function other than 3 or 6 is a caller's fault:
    // reported as LinkFault::HostFunction and sent all the same.
    void sendRequest(quint8 address, quint8 function, quint16 reg, quint16 value);
    // Polls for the reply to the request just sent, reads and checks it. A
    // refusal is taken the moment its 5 bytes wait, on the same polls.
    ExchangeResult receiveReply(quint8 address, quint8 function);
    void waitMs(int ms);

    // --- no interleaving ------------------------------------------------------
    // A window holds a Command from the first exchange of a drive command to the
    // last. While one is held tryBeginCommand() refuses; a window then either
    // ignores the input or queues it with whenIdle().
    class Command {
    public:
        Command(Command&& other) noexcept;
        Command& operator=(Command&&) = delete;
        Command(const Command&) = delete;
        ~Command();
    private:
        friend class Link;
        explicit Command(Link* link) : link_(link) {}
        Link* link_;
    };
    [[nodiscard]] std::optional<Command> tryBeginCommand();
    bool commandRunning() const { return commandRunning_; }
    bool exchangeInProgress() const { return exchangeInProgress_; }
    // Runs fn once no command is held: at once when idle, otherwise after the
    // running command ends, in the order queued.
    void whenIdle(std::function<void()> fn);

    // --- link state -----------------------------------------------------------
    quint8 replyErrorCount() const { return replyErrorCount_; }
    int expectedReplyLength() const { return expectedReplyLength_; }
    int interFrameDelayMs() const { return interFrameDelayMs_; }
    int kiloBaud() const { return kiloBaud_; }
    bool linkIdle() const { return linkIdle_; }
    // True from the moment the device vanished until the port is open again.
    bool lineIsLost() const { return lineLost_ && !port_.isOpen(); }

    void setInterFrameDelayMs(int ms) { interFrameDelayMs_ = ms; }
    void setKiloBaud(int kiloBaud) { kiloBaud_ = kiloBaud; }
    void setLinkIdle(bool idle) { linkIdle_ = idle; }

    // The technician's reply wait and attempts (see LineSettings); the
    // defaults leave every exchange as the drive tool paced it. Taken by the
    // next exchange.
    const LineSettings& lineSettings() const { return lineSettings_; }
    void setLineSettings(const LineSettings& settings) { lineSettings_ = settings; }

    // Runs before each write exchange with the register it writes (not for the
    // exchanges it runs itself): the connected drive's session reads a
    // register it never read before it is changed. Empty: none.
    void setBeforeWrite(std::function<void(quint16 reg)> hook) { beforeWrite_ = std::move(hook); }

    // Opening and closing through the link tells its listeners (the traffic
    // monitor and log mark the line's events and time rows from the opening).
    bool openPort(const QString& device, qint32 baudRate, QString* reason);
    void closePort();
    // Milliseconds since openPort last succeeded (since the link was made
    // before that): the time axis of the traffic rows.
    qint64 msSincePortOpened() const { return sincePortOpened_.elapsed(); }

    SerialPort& port() { return port_; }
    Clock& clock() { return clock_; }

signals:
    void requestSent(const QByteArray& frame);
    void replyChecked(const QByteArray& reply, drivelink::ReplyVerdict verdict);
    // Bytes that were waiting before a request, or that came while the line
    // was let go quiet after an unanswered attempt: answers to nothing now
    // asked, discarded.
    void bytesDiscarded(const QByteArray& bytes);
    // Two reads of reg in a row gave different values, kMostConfirmingReads times.
    void readsDisagreed(quint16 reg, const QList<quint16>& earlier, const QList<quint16>& later);
    void linkFault(drivelink::LinkFault fault);
    void communicationFailed();
    void statusChanged(const QString& text);
    void lineLost(const QString& device);
    void portOpened(const QString& device, qint32 baudRate);
    void portClosed(const QString& device);

private:
    ExchangeResult runAttempts(const Exchange& exchange);
    ExchangeResult attempt(const Exchange& exchange, std::optional<quint16> value);
    void pauseBeforeReply(const Exchange& exchange);
    ExchangeResult refusedAttempt();
    ExchangeResult lostAttempt();
    ExchangeResult endAttempt(ExchangeResult result, const QByteArray& bytes);
    ExchangeResult retryWrapper(quint8 address, quint8 function, quint16 reg, std::optional<quint16> value);
    std::optional<ReplyVerdict> pollForReply(const Request& request, int expected);
    ExchangeResult takeRefusal(const Request& request);
    void reportReplyFault(ReplyVerdict verdict);
    void discardWaitingBytes();
    void letLineGoQuiet();
    void noteUnansweredAttempts(ReplyVerdict verdict);
    void onPortLost();
    void endCommand();
    void runQueued();

    SerialPort& port_;
    Clock& clock_;

    quint8 replyErrorCount_ = 0;
    int expectedReplyLength_ = 0;
    QByteArray replyFrame_;
    int interFrameDelayMs_ = 0;
    int kiloBaud_ = 0;
    bool linkIdle_ = false;
    bool lineLost_ = false;
    LineSettings lineSettings_;
    std::function<void(quint16)> beforeWrite_;
    bool inBeforeWrite_ = false;
    std::optional<Request> lastRequest_;
    // The last attempt got no whole answer: the line is let go quiet before
    // the next request.
    bool lineUnsettled_ = false;
    bool repliesInDoubt_ = false;
    FailureCause lastFailureCause_;
    // When the request's last byte went out, and the reply's looks since then
    // (clock ms): how late a late drive answers.
    qint64 requestSentAtMs_ = 0;
    qint64 lastIncompleteLookMs_ = -1;
    qint64 wholeLookMs_ = -1;
    QElapsedTimer sincePortOpened_;

    bool exchangeInProgress_ = false;
    bool commandRunning_ = false;
    std::deque<std::function<void()>> queued_;
};

} // namespace drivelink

Q_DECLARE_METATYPE(drivelink::ReplyVerdict)
Q_DECLARE_METATYPE(drivelink::LinkFault)
