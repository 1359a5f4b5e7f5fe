#pragma once

#include "link/Link.h"
#include "drive/Registers.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <optional>

// The drive's ten error records: reading them, decoding them and clearing
// them, for the Error Log window and axivane-cli.
namespace drivetasks {

// One flag of a record's low byte. Bits 2 and 6 are kept by the drive but not
// shown in the window. Bits 5 and 7 and the high byte have no name: set, each
// is named by its value ("unknown bit 0x0020"), never taken for no error.
struct ErrorFlag {
    int bit;
    const char* name;
    bool shownInWindow;
};

constexpr std::array<ErrorFlag, 6> kErrorFlags{{
    {0, "Over Current", true},
    {1, "Over Voltage", true},
    {2, "Under Voltage", false},
    {3, "Phase Error", true},
    {4, "Stall", true},
    {6, "Tracking Error", false},
}};

struct ErrorRecords {
    std::array<quint16, drivelink::reg::kErrorRecordCount> values{};  // record k as the drive holds it

    // A record's flags are its low byte only.
    quint8 flags(int record) const { return quint8(values.at(size_t(record)) & 0xFF); }
    bool isSet(int record, int bit) const { return (flags(record) >> bit) & 1; }
    // The names of the bits set in record k, in bit order, over all 16 bits
    // ("Over Current", "Stall", "unknown bit 0x0100").
    QStringList flagNames(int record) const;
    // Those of them that have no lamp in the Error Log window ("Under
    // Voltage", "unknown bit 0x0020").
    QStringList flagsWithoutLamp(int record) const;
    // "Over Current, Stall", or "no error".
    QString decoded(int record) const;
    // " 0  0x0011  Over Current, Stall": the record, its whole value, decoded.
    QString line(int record) const;
};

// The records as a file, for the Error Log's Save Error Log…: when they were
// read, from which port, and every record in hex and decoded. A name ending
// in .csv gives comma-separated values (one row per record), any other text.
struct ErrorLogFile {
    ErrorRecords records;
    QDateTime readAt;
    QString port;
};
QByteArray errorLogText(const ErrorLogFile& log);
QByteArray errorLogCsv(const ErrorLogFile& log);
QByteArray errorLogContent(const ErrorLogFile& log, const QString& fileName);

// Ten registers from 16 in one read, five attempts, no wait after success
// (the window shows them at once). Empty when every attempt failed; the
// caller reports the failure.
std::optional<ErrorRecords> readErrorRecords(drivelink::Link& link);

// Writes 1 to the clear command, five attempts. The echo is read once the
// request has had time to go out and the drive 120 ms more to clear.
bool clearErrorRecords(drivelink::Link& link);

} // namespace drivetasks
