#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QtGlobal>

#include <array>
#include <optional>
#include <random>

namespace sim {

// Ways the simulated drive can be told to misbehave. Reachable from tests and
// from kr7040-sim's command line.
struct Faults {
    bool silent = false;          // hears nothing: no answer and no effect (the frame is still logged)
    int replyAfterPolls = 0;      // in memory: reply hidden from the first k polls (complete after k waits)
    int replyDelayMs = 0;         // reply sent this long after the request (in memory: by the clock)
    int strayBytes = 0;           // extra bytes after the reply
    bool corruptCrc = false;
    bool wrongAddress = false;
    bool wrongFunction = false;
    bool wrongByteCount = false;  // reads only
    bool wrongEcho = false;       // writes only: echoes a different value
    bool dropLine = false;        // the line is gone: nothing arrives, the port cannot be opened
    int faultyReplies = -1;       // apply the faults to this many requests, then heal; -1 = forever
    int answersLeft = -1;         // answer this many requests, then hear nothing, as if silent; -1 = forever
    // Reads starting at this register get a wrong CRC, corruptReadsLeft times
    // (-1 = every one), whatever the other faults; -1 = no such register.
    int corruptReadsOf = -1;
    int corruptReadsLeft = -1;
    // The silentAfterWrites-th write to register silentAfterWriteTo is taken
    // but not echoed; then silentRequests requests (-1 = every one) get no
    // answer and have no effect. -1 = no such register.
    int silentAfterWriteTo = -1;
    int silentAfterWrites = 0;
    int silentRequests = -1;
    // Reads from and writes to this register are refused with a Modbus
    // exception of this code, and change nothing; -1 = no such register.
    int refuseRegister = -1;
    quint8 refuseCode = 2;
    // This share of the replies (percent) comes late, each lateMinMs to
    // lateMaxMs after its request, picked at random from lateSeed. A late
    // reply stays on its way when the master empties its buffers, as on a
    // real line, so it can land in a later request's wait.
    int lateRepliesPercent = 0;
    int lateMinMs = 0;
    int lateMaxMs = 0;
    quint32 lateSeed = 1;

    bool any() const;
};

struct FrameRecord {
    qint64 timeMs = 0;      // when the request's last byte arrived
    QByteArray request;
    QByteArray reply;       // what the drive sent, faults applied (empty when silent)
};

struct RegisterWrite {
    qint64 timeMs = 0;
    quint16 reg = 0;
    quint16 value = 0;
};

// The winding and loop the step test runs on.
struct Winding {
    double resistanceOhm = 2.0;
    double inductanceH = 0.002;
    double supplyV = 36.0;
    double samplePeriodS = 50e-6;  // 200 samples span 10 ms
};

// One answer of the drive and when it becomes visible on the line.
struct Answer {
    QByteArray bytes;     // empty: no answer at all
    int hiddenPolls = 0;  // in memory: polls that still see nothing
    int delayMs = 0;      // held back this long (in memory, by the port's clock)
    int lateMs = 0;       // on its way this long; emptying the master's buffers does not stop it
};

// A model of the KR7040 as the program relies on it: holding registers with
// their factory values, functions 3 (counts 1, 10, 200) and 6 (echoed), and the
// effect of every command register. Factory values, ranges and access come
// from the drive's own table (DriveRegisters.h); a request the drive would not
// take is answered with a Modbus exception and changes nothing.
//
// Registers 16 to 25 hold the ten error records when read. The test-motion
// parameters written to 22, 24 and 25 land in a separate parameter store, as
// they do in the drive, so a block read of 16..25 always returns error records
// and a test-motion write never disturbs them.
class SimulatedDrive {
public:
    SimulatedDrive();

    // The answer to one request frame with the faults applied; empty when the
    // drive stays silent or would ignore the frame (bad CRC, other address).
    QByteArray respond(const QByteArray& request, qint64 nowMs);
    // The same, with the reply's timing faults for the port that carries it.
    Answer answer(const QByteArray& request, qint64 nowMs);

    quint16 reg(quint16 number) const;
    void setReg(quint16 number, quint16 value);        // working value, no log entry
    quint16 testParameter(quint16 number) const;       // 22, 24, 25 as last written
    quint16 errorRecord(int k) const;
    void setErrorRecord(int k, quint16 value);
    bool testMotionRunning() const;
    bool stepTestActive() const;
    // Off and on: the working settings come back as the last store command kept them.
    void powerCycle();
    const QList<qint16>& stepSamples() const;           // the last step test's 200 samples (A x 1024)
    void setStepSample(int k, qint16 value);            // as if a step test had recorded it

    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }
    Winding& winding() { return winding_; }

    const QList<FrameRecord>& frames() const { return frames_; }
    const QList<RegisterWrite>& writes() const { return writes_; }
    // Register numbers of the writes, in order.
    QList<quint16> writtenRegisters() const;
    void clearLogs();

private:
    QByteArray answerFrame(const QByteArray& request, qint64 nowMs);
    QByteArray answerRead(quint16 start, quint16 count);
    QByteArray answerWrite(const QByteArray& request, quint16 reg, quint16 value, qint64 nowMs);
    void runCommand(quint16 reg, quint16 value);
    void runStepTest();
    void runAutoConfiguration();
    QByteArray applyFaults(QByteArray reply, bool isRead);
    bool silencedByWrite(const QByteArray& request);
    int lateReplyMs();
    quint16 readRegister(quint16 number) const;

    QMap<quint16, quint16> working_;
    QMap<quint16, quint16> stored_;
    QMap<quint16, quint16> testParameters_;
    std::array<quint16, 10> errorRecords_{};
    QList<qint16> samples_;
    bool testMotionRunning_ = false;
    bool stepTestActive_ = false;
    Faults faults_;
    std::optional<std::mt19937> lateRandom_;  // seeded at the first reply it delays
    int silenceLeft_ = 0;  // requests still unheard after silentAfterWriteTo's write; -1 = all
    Winding winding_;
    QList<FrameRecord> frames_;
    QList<RegisterWrite> writes_;
};

} // namespace sim
