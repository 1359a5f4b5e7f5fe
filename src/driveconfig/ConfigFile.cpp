/*
 * Reads, checks, writes and compares drive configuration files: JSON documents with one entry per
 * backed-up register, giving its number, map name, raw value and, where the register has a unit,
 * that value in its unit. loadConfiguration reads the file with a size bound and hands the bytes
 * to a Parser. The Parser checks the top level and then each entry: name, matching number, whole
 * value, range and inUnit. The first fault refuses the whole file with one message saying where.
 * The resulting Configuration holds the values in map order and lists the configuration registers
 * the file left out. toJson writes the same shape back, and differences and writeOrder serve the
 * comparison with the drive and the order in which values go out.
 */
#include "ConfigFile.h"

#include "drive/RegisterMap.h"
#include "files/BoundedRead.h"
#include "files/FileText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace driveconfig {

namespace reg = drivelink::reg;

namespace {

// The twenty registers marked backedUp in the map, in register order 0, 1, 31 … 153, 255.
// Resistance and Sensorless Stall Detection are not among them, though Reset writes both.
constexpr const auto& kConfigurationRegisters = reg::kBackedUpRegisters;

// The input-mode bits the program sets in 255: CW/CCW, falling edge, direction.
constexpr quint16 kInputModeBits = reg::kInputModeCwCcwBit | reg::kFallingEdgeBit | reg::kDirectionHighBit;

// The file's key spellings, shared by the reader and toJson so that a saved file parses back.
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kSavedKey = QStringLiteral("saved");
const QString kPortKey = QStringLiteral("port");
const QString kRegistersKey = QStringLiteral("registers");
const QString kRegisterKey = QStringLiteral("register");
const QString kNameKey = QStringLiteral("name");
const QString kValueKey = QStringLiteral("value");
const QString kInUnitKey = QStringLiteral("inUnit");

// The parser only asks for numbers drawn from kConfigurationRegisters, each of which has an entry
// in the map.
const reg::RegisterInfo& infoOf(quint16 number)
{
    return *reg::registerInfo(number, reg::kWriteSingle);
}

QString nameOf(quint16 number)
{
    return QLatin1String(infoOf(number).name);
}

// Text from the file as a message can show it (see files::printable).
QString printable(const QString& text) { return files::printable(text); }

// A number as the file wrote it, to the last digit that tells it apart:
// 65535.00000000001 is not shown as 65535.
QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Renders a JSON value for an error message: strings are quoted and made printable, numbers are
// written in their shortest exact form, and arrays and objects are only named, never shown.
QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(printable(value.toString()));
    if (value.isDouble())
        return numberText(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    return value.isArray() ? QStringLiteral("an array") : QStringLiteral("an object");
}

// The first key of object outside allowed, or an empty string.
QString unknownKey(const QJsonObject& object, std::initializer_list<QString> allowed)
{
    // QJsonObject gives its keys sorted, so "first" means alphabetically first, not first in the
    // file.
    for (const QString& key : object.keys())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return key;
    return {};
}

// The name must match the map's spelling exactly, case included: "PeakCurrent" gives 31, while
// "Peak Current" and "Resistance" (not a configuration register) give nothing.
std::optional<quint16> registerByName(const QString& name)
{
    for (quint16 number : kConfigurationRegisters)
        if (nameOf(number) == name)
            return number;
    return std::nullopt;
}

// Every check returns at its first fault, so a file is either taken whole or refused with a single
// message.
class Parser {
public:
    explicit Parser(std::optional<quint16> driveInputMode) : driveInputMode_(driveInputMode) {}

    ParseResult parse(const QByteArray& bytes)
    {
        // Whitespace-only input gets its own message instead of the JSON parser's error.
        if (bytes.trimmed().isEmpty())
            return fail(QStringLiteral("the file is empty"));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            return fail(QStringLiteral("not a configuration file: %1 at character %2")
                            .arg(error.errorString())
                            .arg(error.offset));
        if (!document.isObject())
            return fail(QStringLiteral("not a configuration file: the top level is not an object"));
        if (const QString overlong = files::overlongText(document.object()); !overlong.isEmpty())
            return fail(overlong);
        // Repeated keys are sought in the raw bytes, because the parsed object keeps only one
        // value per key.
        if (const QString repeated = files::duplicateKey(bytes); !repeated.isEmpty())
            return fail(repeated);
        return parseTop(document.object());
    }

private:
    ParseResult fail(const QString& message) { return {std::nullopt, message}; }

    ParseResult parseTop(const QJsonObject& top)
    {
        if (const QString key = unknownKey(top, {kFormatKey, kVersionKey, kSavedKey, kPortKey, kRegistersKey});
            !key.isEmpty())
            return fail(QStringLiteral("unknown key \"%1\"").arg(printable(key)));
        // A missing "format" reads as an empty string and fails like a wrong one.
        if (top.value(kFormatKey).toString() != QLatin1String(kFormatName))
            return fail(QStringLiteral("not a configuration file: \"format\" is not \"%1\"").arg(kFormatName));
        const QJsonValue version = top.value(kVersionKey);
        // A version written as text is refused even when its digits are right, because it must be
        // a JSON number.
        if (!version.isDouble() || version.toDouble() != kFormatVersion)
            return fail(QStringLiteral("version %1 is not supported (this program reads version %2)")
                            .arg(version.isUndefined() ? QStringLiteral("missing") : jsonText(version))
                            .arg(kFormatVersion));
        if (top.contains(kSavedKey) && !top.value(kSavedKey).isString())
            return fail(QStringLiteral("\"saved\": %1 is not a date").arg(jsonText(top.value(kSavedKey))));
        if (top.contains(kPortKey) && !top.value(kPortKey).isString())
            return fail(QStringLiteral("\"port\": %1 is not text").arg(jsonText(top.value(kPortKey))));
        if (!top.value(kRegistersKey).isArray())
            return fail(QStringLiteral("\"registers\" is missing or not a list"));

        Configuration configuration;
        // Only the type of "saved" is checked above; when it is absent or not ISO text, savedAt is
        // left invalid and the file still loads.
        configuration.savedAt = QDateTime::fromString(top.value(kSavedKey).toString(), Qt::ISODate);
        configuration.port = top.value(kPortKey).toString();
        const QJsonArray entries = top.value(kRegistersKey).toArray();
        // Tracked by register number, so a second entry for the same register fails wherever it
        // stands in the list.
        QSet<quint16> seen;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            RegisterValue value;
            if (QString message = parseEntry(entries.at(i), i, &value); !message.isEmpty())
                return fail(message);
            if (seen.contains(value.reg))
                return fail(QStringLiteral("%1: appears twice").arg(nameOf(value.reg)));
            seen.insert(value.reg);
            configuration.values.append(value);
        }
        // An older file lacks the registers added since: what it holds loads.
        for (quint16 number : kConfigurationRegisters)
            if (!seen.contains(number))
                configuration.missing.append(number);
        // A list with some registers loads, and the rest go to missing; a list with none is
        // refused.
        if (configuration.values.isEmpty())
            return fail(QStringLiteral("\"registers\" holds no register"));
        // Sorts by position in kConfigurationRegisters, so a file listing 255 before 0 yields 0
        // then 255. Every reg here came from registerByName, so find always locates it.
        std::sort(configuration.values.begin(), configuration.values.end(), [](auto a, auto b) {
            const auto position = [](quint16 r) {
                return std::find(kConfigurationRegisters.begin(), kConfigurationRegisters.end(), r);
            };
            return position(a.reg) < position(b.reg);
        });
        return {configuration, {}};
    }

    // An empty string when entry is good; *out then holds it.
    QString parseEntry(const QJsonValue& entryValue, qsizetype index, RegisterValue* out)
    {
        // Entries are counted from 1 in messages.
        const QString where = QStringLiteral("register entry %1").arg(index + 1);
        if (!entryValue.isObject())
            return QStringLiteral("%1: %2 is not an object").arg(where, jsonText(entryValue));
        const QJsonObject entry = entryValue.toObject();
        if (const QString key = unknownKey(entry, {kRegisterKey, kNameKey, kValueKey, kInUnitKey}); !key.isEmpty())
            return QStringLiteral("%1: unknown key \"%2\"").arg(where, printable(key));
        if (!entry.value(kNameKey).isString())
            return QStringLiteral("%1: \"name\" is missing or not text").arg(where);
        const QString name = entry.value(kNameKey).toString();
        const auto number = registerByName(name);
        if (!number)
            return QStringLiteral("%1: unknown register name \"%2\"").arg(where, printable(name));
        const QJsonValue numberValue = entry.value(kRegisterKey);
        // The name decides the register and the number must agree with it: {"register": 32,
        // "name": "PeakCurrent"} is refused because PeakCurrent is 31. A number written as the
        // text "31" is refused too.
        if (!numberValue.isDouble() || numberValue.toDouble() != *number)
            return QStringLiteral("%1: register number %2 does not match its name (%1 is register %3)")
                .arg(name, jsonText(numberValue))
                .arg(*number);
        const QJsonValue raw = entry.value(kValueKey);
        if (raw.isUndefined())
            return QStringLiteral("%1: \"value\" is missing").arg(name);
        // Refuses 2150.5 and any non-number. The range check that follows must come before the
        // cast to quint16.
        if (!raw.isDouble() || std::trunc(raw.toDouble()) != raw.toDouble())
            return QStringLiteral("%1: %2 is not a whole number").arg(name, jsonText(raw));
        if (QString message = rangeMessage(*number, raw.toDouble()); !message.isEmpty())
            return message;
        // This cast cannot wrap. rangeMessage has held register 255 to 0..65535 and every other
        // register to its minimum..maximum, and each configuration register's range lies within
        // 0..65535.
        const auto value = quint16(raw.toDouble());
        if (QString message = inUnitMessage(*number, value, entry.value(kInUnitKey)); !message.isEmpty())
            return message;
        *out = {*number, value};
        return {};
    }

    // "inUnit" is there for a reader, but one edited by hand to say something
    // other than "value" would have the drive get a value the reader never
    // meant: it must say what the program writes for that value, or be left out.
    static QString inUnitMessage(quint16 number, quint16 value, const QJsonValue& inUnit)
    {
        // Leaving inUnit out is always accepted.
        if (inUnit.isUndefined())
            return {};
        const QString name = nameOf(number);
        const QString expected = reg::valueText(number, value);
        // An empty expected text is taken to mean a register without a unit, so any inUnit on it
        // is refused.
        if (expected.isEmpty())
            return QStringLiteral("%1: \"inUnit\" %2 does not belong to a register without a unit").arg(name, jsonText(inUnit));
        // Must equal, character for character, the text the program writes for this raw value, so
        // "2.1" where the program writes "2.10 A" fails.
        if (!inUnit.isString() || inUnit.toString() != expected)
            return QStringLiteral("%1: \"inUnit\" %2 disagrees with value %3, which is \"%4\"; correct one of them or remove \"inUnit\"")
                .arg(name, jsonText(inUnit))
                .arg(value)
                .arg(expected);
        return {};
    }

    QString rangeMessage(quint16 number, double value) const
    {
        const auto& info = infoOf(number);
        const QString name = QLatin1String(info.name);
        // Register 255 is not held to 0..7. Its bits beyond 0 to 2 belong to the drive and are
        // written back as read, so a file may carry them only as the drive holds them.
        if (number == reg::PulseInputModeChoice) {
            if (value < 0 || value > 0xFFFF)
                return QStringLiteral("%1: %2 is outside 0 to 65535").arg(name, numberText(value));
            // Without the drive's value, any 16-bit number passes for now.
            if (!driveInputMode_)
                return {};  // checked again once the drive's value is known
            // Example: the drive holds 0x0108, so held is 0x0108. A file value of 0x010D passes
            // because it differs only in bits 0 to 2, while 5 fails because its upper bits are 0.
            const quint16 held = *driveInputMode_ & ~kInputModeBits;
            if ((quint16(value) & ~kInputModeBits) != held)
                return QStringLiteral("%1: %2 sets bits beyond 0 to 2 that the drive does not hold").arg(name, numberText(value));
            return {};
        }
        // The range is in raw counts: PeakCurrent takes 102..8397, so 100 (about 0.098 A) is
        // refused.
        if (value < info.minimum || value > info.maximum)
            return QStringLiteral("%1: %2 is outside %3 to %4").arg(name, numberText(value)).arg(info.minimum).arg(info.maximum);
        return {};
    }

    // The drive's current register 255, if the caller has read it; it is used only by the check
    // above.
    std::optional<quint16> driveInputMode_;
};

} // namespace

std::span<const quint16> configurationRegisters()
{
    return kConfigurationRegisters;
}

QString registerName(quint16 number)
{
    return nameOf(number);
}

// Example: with only 153 missing, this gives "The file holds no Electronic Damp (register 153):
// the drive keeps its own."; it gives an empty string when nothing is missing.
QString missingRegistersNote(const Configuration& file)
{
    if (file.missing.isEmpty())
        return {};
    QStringList named;
    for (quint16 number : file.missing)
        named << QStringLiteral("%1 (register %2)").arg(nameOf(number)).arg(number);
    return QStringLiteral("The file holds no %1: the drive keeps its own.")
        .arg(named.join(QStringLiteral(", ")));
}

// Takes the first match; a parsed Configuration never holds a register twice.
std::optional<quint16> Configuration::valueOf(quint16 reg) const
{
    for (const RegisterValue& value : values)
        if (value.reg == reg)
            return value.raw;
    return std::nullopt;
}

QByteArray toJson(const Configuration& configuration)
{
    QJsonArray entries;
    for (const RegisterValue& value : configuration.values) {
        // The name comes from the map, so the entry reads back through registerByName.
        QJsonObject entry{{kRegisterKey, value.reg}, {kNameKey, nameOf(value.reg)}, {kValueKey, value.raw}};
        // inUnit is written only where valueText gives text, which is the same rule inUnitMessage
        // applies on reading.
        if (const QString readable = reg::valueText(value.reg, value.raw); !readable.isEmpty())
            entry.insert(kInUnitKey, readable);
        entries.append(entry);
    }
    // savedAt is written as UTC ISO text, which parseTop reads back with Qt::ISODate.
    const QJsonObject top{
        {kFormatKey, QLatin1String(kFormatName)},
        {kVersionKey, kFormatVersion},
        {kSavedKey, configuration.savedAt.toUTC().toString(Qt::ISODate)},
        {kPortKey, configuration.port},
        {kRegistersKey, entries},
    };
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

ParseResult parseConfiguration(const QByteArray& bytes, std::optional<quint16> driveInputMode)
{
    return Parser(driveInputMode).parse(bytes);
}

ParseResult loadConfiguration(const QString& path, std::optional<quint16> driveInputMode)
{
    const files::ReadOutcome read = files::readBounded(path);
    // A read failure returns the reader's message, and nothing is parsed.
    if (!read)
        return {std::nullopt, read.error};
    return parseConfiguration(read.bytes, driveInputMode);
}

files::SaveOutcome saveConfiguration(const QString& path, const Configuration& configuration)
{
    return files::saveAtomically(path, toJson(configuration));
}

// Lists only registers present on both sides with differing values, in kConfigurationRegisters
// order; a register the file lacks is skipped, since the drive keeps its own value.
QList<Difference> differences(const Configuration& drive, const Configuration& file)
{
    QList<Difference> changed;
    for (quint16 number : kConfigurationRegisters) {
        const auto driveValue = drive.valueOf(number);
        const auto fileValue = file.valueOf(number);
        if (driveValue && fileValue && *driveValue != *fileValue)
            changed.append({number, *driveValue, *fileValue});
    }
    return changed;
}

// Reset's order filtered to configuration registers, then any configuration register Reset leaves:
// 0, 1, 31, 32, 64, 65, 68, 69, 72, 73, 78, 79, 80, 153, 255, 149, 150, 151, 148, and finally 81
// (Filter Time).
QList<quint16> writeOrder()
{
    QList<quint16> order;
    for (const auto& row : reg::kFactoryResetOrder)
        if (std::find(kConfigurationRegisters.begin(), kConfigurationRegisters.end(), row.reg)
            != kConfigurationRegisters.end())
            order.append(row.reg);
    for (quint16 number : kConfigurationRegisters)
        if (!order.contains(number))
            order.append(number);
    return order;
}

} // namespace driveconfig
