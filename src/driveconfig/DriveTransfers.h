#pragma once

#include "ConfigFile.h"

#include "link/Link.h"
#include "drive/Registers.h"

#include <QList>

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

// Reads every configuration register once (four attempts each). Empty when
// one of them does not answer; *failedRegister then names it.
std::optional<Configuration> readConfiguration(drivelink::Link& link, quint16* failedRegister = nullptr);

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
// drive did not confirm by echo and read-back.
struct RestoreReport {
    QList<quint16> written;     // echoed and read back with the file's value
    QList<quint16> notWritten;  // the failed one first, then those never tried
    std::optional<quint16> failedRegister;
    bool readBackDiffered = false;  // the failure was a read-back with another value
    bool complete() const { return notWritten.isEmpty(); }
};

// Writes the file's value of each changed register in writeOrder(), reads
// each one back, and stops at the first write or read-back that fails.
RestoreReport writeChangedRegisters(drivelink::Link& link, const QList<Difference>& changes);

} // namespace driveconfig
