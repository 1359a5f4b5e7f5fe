#pragma once

#include "Clock.h"
#include "MessageBoxes.h"
#include "SerialPort.h"
#include "StatusPanel.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>

namespace drivelink {

float AmpsToDriveUnits(float amps);
float DriveUnitsToAmps(float driveUnits);

// The Modbus RTU master: one instance for the whole run, owned by the
// application and handed to every window by reference. It keeps the state of
// one exchange at a time and is not re-entrant; windows hold a Command for the
// whole of a drive command so that nothing started during a wait can put a
// second exchange on the wire (see tryBeginCommand).
class Link : public QObject {
    Q_OBJECT
public:
    Link(SerialPort& port, Clock& clock, MessageBoxes& boxes, StatusPanel& status);
    ~Link() override;

    // --- one attempt ----------------------------------------------------------
    // Builds, records and transmits one 8-byte request, one byte at a time with a
    // WaitMs(1) after each. A value with no 16-bit form (outside 0..65535) is
    // not sent at all: ReplyErrorCount is left non-zero so callers see a failure.
    void SendRequest(quint8 address, quint8 function, float reg, float value);
    // Polls for the reply, reads, checks and decodes it; the outcome is ReplyErrorCount.
    void ReceiveReply(quint8 address, quint8 function);
    void WaitMs(int ms);

    // --- exchanges ------------------------------------------------------------
    // Up to four attempts with "Wait..." / "Ready..." in the status panel and the
    // communication error box when they all fail (then LinkIdle becomes true).
    bool ReadRegistersWithRetry(quint8 address, float reg, float count);
    bool WriteRegisterWithRetry(quint8 address, float reg, float value);

    struct Exchange {
        quint8 function = 3;
        float reg = 0;
        float value = 1;                      // count for a read, value for a write
        int attempts = 12;
        std::optional<int> waitMs;            // between request and reply; InterFrameDelayMs if empty
        bool waitAfterSuccess = true;         // one more WaitMs(InterFrameDelayMs) after a good reply
    };
    // The attempt loop every window uses: SendRequest, wait, ReceiveReply, again
    // while ReplyErrorCount is not 0. Shows no box: the caller reports failure.
    bool exchange(const Exchange& e);
    bool read(float reg, float count = 1, int attempts = 12);
    bool write(float reg, float value, int attempts = 12);
    // The usual report after an exchange's last failed attempt.
    void showCommunicationError();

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
    quint8 ReplyErrorCount() const { return replyErrorCount_; }
    int ExpectedReplyLength() const { return expectedReplyLength_; }
    const QByteArray& ReplyFrame() const { return replyFrame_; }
    const QList<float>& RegisterValues() const { return registerValues_; }
    int InterFrameDelayMs() const { return interFrameDelayMs_; }
    int KiloBaud() const { return kiloBaud_; }
    bool LinkIdle() const { return linkIdle_; }
    // ReplyFrame[3] * 256 + ReplyFrame[4]: the first register of a read, unsigned.
    quint16 firstRegisterUnsigned() const;

    void setInterFrameDelayMs(int ms) { interFrameDelayMs_ = ms; }
    void setKiloBaud(int kiloBaud) { kiloBaud_ = kiloBaud; }
    void setLinkIdle(bool idle) { linkIdle_ = idle; }

    SerialPort& port() { return port_; }
    Clock& clock() { return clock_; }
    MessageBoxes& messageBoxes() { return boxes_; }
    StatusPanel& statusPanel() { return status_; }

private:
    bool retryWrapper(quint8 address, quint8 function, float reg, float value);
    void checkReadReply(quint8 address, quint8 function);
    void checkWriteReply(quint8 address, quint8 function);
    bool checkAddressAndFunction(quint8 address, quint8 function);
    void checkCrc(int payloadLength);
    void showLinkFault(const QString& text);
    void endCommand();
    void runQueued();

    SerialPort& port_;
    Clock& clock_;
    MessageBoxes& boxes_;
    StatusPanel& status_;

    quint8 replyErrorCount_ = 0;
    int expectedReplyLength_ = 0;
    QByteArray replyFrame_;
    QList<float> registerValues_;
    int interFrameDelayMs_ = 0;
    int kiloBaud_ = 0;
    bool linkIdle_ = false;
    QByteArray lastRequest_;   // bytes 0-5
    int lastCount_ = 0;

    bool exchangeInProgress_ = false;
    bool commandRunning_ = false;
    std::deque<std::function<void()>> queued_;
};

} // namespace drivelink
