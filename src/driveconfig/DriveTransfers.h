#pragma once

#include "ConfigFile.h"

#include "link/Link.h"
#include "drive/Registers.h"

#include <QList>
#include <QMap>

#include <functional>
#include <optional>

// The exchanges that move a configuration between the drive and a file,
// shared by the main window's commands and axivane-cli. Every exchange goes
// through the link's retry wrappers: a failure shows (or prints) the link's
// communication error once and ends the sequence.
namespace driveconfig {

// The Store command of Download to Drive: the drive copies its working
// registers into non-volatile memory. Up to twelve attempts, each reply read a
// second after the request and followed by half a second more; the
// communication error is reported when they all fail.
bool storeDriveSettings(drivelink::Link& link);

// The Reset sequence's writes: every row of the factory table with the
// four-attempt retry wrapper, 50 ms apart; a row that gives up does not stop
// the rows after it (a lost line does). True when every row was written.
bool writeFactoryValues(drivelink::Link& link, const drivelink::reg::FactoryTable& table);

// The same rows, asking stopRequested before each: true ends the sequence
// there (a stop signal), with the row under way finished and nothing more sent.
struct FactoryWrites {
    QList<quint16> written;  // echoed
    QList<quint16> failed;   // gave up (sent, not confirmed)
    QList<quint16> notSent;  // after a stop or a lost line
    bool stopped = false;
    bool complete() const { return failed.isEmpty() && notSent.isEmpty(); }
};
FactoryWrites writeFactoryValuesUntil(drivelink::Link& link, const drivelink::reg::FactoryTable& table,
                                      const std::function<bool()>& stopRequested);

// Before the read of each register: which one it is (1 to total) of how many.
using ReadProgress = std::function<void(int current, int total)>;

// Reads every configuration register (four attempts each; twice, to agree,
// once a reply on the line came late: Link::readRegistersConfirmed). Empty
// when one of them does not answer (*failedRegister then names it) or when
// stopRequested, asked before each register, says to stop. progress hears of
// each register before its read.
std::optional<Configuration> readConfiguration(drivelink::Link& link, quint16* failedRegister = nullptr,
                                               const std::function<bool()>& stopRequested = {},
                                               const ReadProgress& progress = {});

// A configuration file beside the drive, as Load and Compare Drive
// Configuration and axivane-cli's restore and diff set them: the file checked
// in full before the drive is asked anything, the drive read, then the file
// checked again against the drive's input mode (only bits 0 to 2 of register
// 255 may differ), and what differs. The caller reads the drive its own way
// (under the waiting window, or counting progress).
struct FileComparison {
    QString path;
    QString fileError;         // not empty: the file is unusable, and why
    bool driveUnread = false;  // the drive did not answer (the link has said so)
    Configuration drive;
    Configuration file;
    QList<Difference> changes;
    bool succeeded() const { return fileError.isEmpty() && !driveUnread; }
};

FileComparison compareWithFile(const QString& path, const std::function<std::optional<Configuration>()>& readDrive);

// What a restore did, register by register: nothing is claimed that the
// drive did not confirm by echo or read-back, and no value that was not sent.
struct RestoreReport {
    QList<quint16> written;     // echoed and read back with the file's value
    QList<quint16> notWritten;  // the failed one first (when one failed), then those never sent
    QMap<quint16, quint16> writtenValues;  // each written register's value, as read back
    std::optional<quint16> failedRegister;
    quint16 failedSent = 0;         // the value sent to failedRegister
    bool failedEchoed = false;      // the drive echoed it: it holds failedSent, unless read back otherwise
    std::optional<quint16> failedReadBack;  // what failedRegister read back, when it answered
    bool readBackDiffered = false;  // the failure was a read-back with another value
    bool stopped = false;           // stopRequested ended it between two registers
    bool complete() const { return notWritten.isEmpty(); }
    // The registers after the failed one (or all of notWritten after a stop): never sent.
    QList<quint16> notSent() const { return failedRegister ? notWritten.mid(1) : notWritten; }
};

// What the drive confirmed of the register that failed: "PeakCurrent (31):
// 3072 sent, not confirmed", "... 3072 sent, 2150 read back", "... 3072 sent
// and echoed, not read back". Empty when none failed.
QString failedRegisterText(const RestoreReport& report);

// Writes the file's value of each changed register in writeOrder(), reads
// each one back, and stops at the first write or read-back that fails, or
// when stopRequested (asked before each register) says so.
RestoreReport writeChangedRegisters(drivelink::Link& link, const QList<Difference>& changes,
                                    const std::function<bool()>& stopRequested = {});

} // namespace driveconfig
