// The configuration-file reader on arbitrary bytes. A file it accepts must be
// one a restore may write: each configuration register at most once, in
// configuration order, those an older file lacks named as missing and the
// rest present, each value inside the range the simulated drive's own table gives
// (the drive's judgement, not the program's); saved again, it reads back the
// same; and the check against the drive's register 255 takes exactly the
// values that differ from the drive's in bits 0 to 2.
//
// Input: the file's bytes, as they lie on disk.

#include "FuzzCheck.h"
#include "driveconfig/ConfigFile.h"
#include "sim/DriveRegisters.h"

#include <algorithm>

namespace {

using fuzzing::require;

constexpr quint16 kInputMode = 255;
// Bits 0 to 2 of 255: CW/CCW, falling edge, direction. A restore may change
// only these.
constexpr quint16 kInputModeBits = 0x0007;

void checkValues(const driveconfig::Configuration& configuration, const QByteArray& bytes)
{
    const auto registers = driveconfig::configurationRegisters();
    require(!configuration.values.isEmpty(), "at least one register", bytes);
    require(configuration.values.size() + configuration.missing.size() == qsizetype(registers.size()),
            "every register either held or named as missing", bytes);
    // Walk the configuration's own order: each register is held (next in the
    // file) or missing (next in the list of those lacking), never both.
    qsizetype held = 0;
    qsizetype lacking = 0;
    for (const quint16 number : registers) {
        if (held < configuration.values.size() && configuration.values.at(held).reg == number)
            ++held;
        else if (lacking < configuration.missing.size() && configuration.missing.at(lacking) == number)
            ++lacking;
        else
            require(false, "the registers in configuration order, each once", bytes);
    }
    for (const driveconfig::RegisterValue& value : configuration.values) {
        const auto row = sim::registers::row(value.reg);
        require(row.has_value() && row->readable, "only registers the drive reads back", bytes);
        require(value.raw >= row->minimum && value.raw <= row->maximum, "a value the drive takes", bytes);
    }
}

void checkSavedAgain(const driveconfig::Configuration& configuration, const QByteArray& bytes)
{
    const driveconfig::ParseResult again = driveconfig::parseConfiguration(driveconfig::toJson(configuration));
    require(again.configuration.has_value(), "a saved configuration reads back", bytes);
    require(again.configuration->values == configuration.values, "the same values after saving", bytes);
    require(again.configuration->port == configuration.port, "the same port after saving", bytes);
}

void checkAgainstDrive(const driveconfig::Configuration& configuration, const QByteArray& bytes)
{
    const auto inputMode = configuration.valueOf(kInputMode);
    if (!inputMode)
        return;  // an older file without 255: nothing of it to check against the drive
    const quint16 fileMode = *inputMode;
    const auto withDrive = [&](quint16 driveMode) {
        return driveconfig::parseConfiguration(bytes, driveMode).configuration.has_value();
    };
    require(withDrive(fileMode), "a drive holding the file's own 255 takes it", bytes);
    require(withDrive(fileMode ^ kInputModeBits), "bits 0 to 2 of 255 may differ", bytes);
    require(!withDrive(fileMode ^ 0x0008), "bit 3 of 255 may not differ", bytes);
    require(!withDrive(fileMode ^ 0x8000), "bit 15 of 255 may not differ", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const driveconfig::ParseResult result = driveconfig::parseConfiguration(bytes);
    require(result.configuration.has_value() == result.error.isEmpty(), "either a configuration or a message",
            bytes);
    if (!result.configuration)
        return 0;
    checkValues(*result.configuration, bytes);
    checkSavedAgain(*result.configuration, bytes);
    checkAgainstDrive(*result.configuration, bytes);
    return 0;
}
