#pragma once

#include "files/AtomicFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

// The drive's configuration file: the registers that read back and write, by
// name, number and raw value (with the value in its unit where that helps a
// reader), the format version, when it was saved and from which port. JSON,
// one register per array element in the order below, so two files diff line
// by line. Parsing is a pure function of the bytes: everything is checked
// before the caller writes anything to a drive.
//
// A file saved before a register joined the register map lacks it: it loads
// with what it holds, names what it lacks, and a restore leaves those
// registers as the drive holds them. A register the map does not know is
// refused.
namespace driveconfig {

constexpr int kFormatVersion = 1;
constexpr auto kFormatName = "axivane-drive-configuration";

// The register map's backed-up registers, by number: 0, 1, 31, 32, 64, 65,
// 68, 69, 72, 73, 78 .. 81, 148 .. 151, 153, 255. Resistance (74) and
// Sensorless Stall Detection (152) are write-only.
std::span<const quint16> configurationRegisters();

// The name of a configuration register as the file writes it ("PeakCurrent").
QString registerName(quint16 reg);

struct RegisterValue {
    quint16 reg = 0;
    quint16 raw = 0;
    friend bool operator==(const RegisterValue&, const RegisterValue&) = default;
};

struct Configuration {
    QDateTime savedAt;
    QString port;
    QList<RegisterValue> values;  // one per configuration register it holds, in order
    QList<quint16> missing;       // configuration registers an older file lacks, in order

    std::optional<quint16> valueOf(quint16 reg) const;
};

// One line naming what an older file lacks and what becomes of it: "The file
// holds no Idle time (register 79): the drive keeps its own." Empty when the
// file holds every configuration register.
QString missingRegistersNote(const Configuration& file);

QByteArray toJson(const Configuration& configuration);

struct ParseResult {
    std::optional<Configuration> configuration;
    QString error;  // one line: what is wrong and where
    explicit operator bool() const { return configuration.has_value(); }
};

// Register 255 may carry only bits 0 to 2 beyond what the drive already holds.
// Without the drive's value its higher bits are left unchecked, so a caller
// checks the file once before touching the drive and again, with the value it
// read, before the first write.
ParseResult parseConfiguration(const QByteArray& bytes, std::optional<quint16> driveInputMode = {});

// The same for a file on disk; a file that cannot be read gets its message.
// Messages never name the file: the caller does, once.
ParseResult loadConfiguration(const QString& path, std::optional<quint16> driveInputMode = {});

// Atomic: the old file stays whole until the new one is complete on disk;
// a failed write or flush (a full disk) leaves it as it was.
files::SaveOutcome saveConfiguration(const QString& path, const Configuration& configuration);

// The registers whose values differ, in configuration order.
struct Difference {
    quint16 reg;
    quint16 driveValue;
    quint16 fileValue;
};
QList<Difference> differences(const Configuration& drive, const Configuration& file);

// The order a restore writes in: the factory-reset order, then the registers
// it does not hold (Filter Time).
QList<quint16> writeOrder();

} // namespace driveconfig
