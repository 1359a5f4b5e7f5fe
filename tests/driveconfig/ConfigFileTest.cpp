/*
 * These tests cover the drive configuration file. A factory configuration is serialised with
 * toJson, then read back with parseConfiguration, which takes the drive's current input mode as an
 * optional argument. A table of malformed files checks that each is refused with one single-line
 * message. Other tests cover reading and saving real files, the differences between two
 * configurations and their write order, and restoring from a file that lacks a register onto a
 * simulated drive.
 */
#include "driveconfig/ConfigFile.h"

#include "drive/Registers.h"
#include "drive/RegisterMap.h"
#include "driveconfig/DriveTransfers.h"
#include "support/DriveFixture.h"
#include "support/WireLog.h"
#include "support/CaseName.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace reg = drivelink::reg;
using namespace driveconfig;

// The factory configuration, with Filter Time at 0.5 ms and the input mode at 5.
Configuration factoryConfiguration()
{
    Configuration configuration;
    // A fixed timestamp lets the round-trip test compare savedAt exactly.
    configuration.savedAt = QDateTime(QDate(2026, 12, 17), QTime(5, 50), Qt::UTC);
    configuration.port = QStringLiteral("COM3");
    for (quint16 number : configurationRegisters()) {
        // Filter Time starts at 500 and the input mode at 5; every other register starts at 0. A
        // row in kFactoryResetOrder then overrides the start value, except for the input mode, and
        // the last matching row wins.
        quint16 raw = number == reg::FilterTime ? 500 : number == reg::PulseInputModeChoice ? 5 : 0;
        for (const auto& row : reg::kFactoryResetOrder)
            if (row.reg == number && number != reg::PulseInputModeChoice)
                raw = row.value;
        configuration.values.append({number, raw});
    }
    return configuration;
}

QJsonObject goodDocument()
{
    return QJsonDocument::fromJson(toJson(factoryConfiguration())).object();
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// The good document with entry i changed by edit.
QByteArray withEntry(int i, const std::function<void(QJsonObject&)>& edit)
{
    // QJsonObject and QJsonArray are value types. The edited entry must therefore be put back into
    // the array, and the array back into the top object.
    QJsonObject top = goodDocument();
    QJsonArray entries = top.value("registers").toArray();
    QJsonObject entry = entries.at(i).toObject();
    edit(entry);
    entries.replace(i, entry);
    top.insert("registers", entries);
    return bytesOf(top);
}

int indexOf(quint16 number)
{
    const auto registers = configurationRegisters();
    // Returns the register's position in configurationRegisters(), or the list's size when it is
    // absent. withEntry assumes toJson writes entries in the same order; the messages that name
    // PeakCurrent for entry index 2 depend on that.
    return int(std::find(registers.begin(), registers.end(), number) - registers.begin());
}

TEST(ConfigFile, HoldsTheRegistersThatReadBackAndWrite)
{
    const auto registers = configurationRegisters();
    for (const reg::RegisterInfo& info : reg::kRegisterMap)
        EXPECT_EQ(std::count(registers.begin(), registers.end(), info.first), info.backedUp ? 1 : 0) << info.name;
    for (quint16 number : registers)
        EXPECT_TRUE(reg::entry(number) && reg::entry(number)->reads() && reg::entry(number)->writes()) << number;
    // Resistance and SensorlessStallDetection must stay out of the file.
    EXPECT_EQ(std::count(registers.begin(), registers.end(), reg::Resistance), 0);
    EXPECT_EQ(std::count(registers.begin(), registers.end(), reg::SensorlessStallDetection), 0);
}

TEST(ConfigFile, RoundTripsThroughJsonWithReadableUnits)
{
    const Configuration saved = factoryConfiguration();
    const QByteArray bytes = toJson(saved);
    const ParseResult loaded = parseConfiguration(bytes);
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    EXPECT_EQ(loaded.configuration->values, saved.values);
    EXPECT_EQ(loaded.configuration->port, "COM3");
    EXPECT_EQ(loaded.configuration->savedAt, saved.savedAt);
    // Some register's factory value reads as "2.10 A". Filter Time's raw 500 reads as "0.5 ms".
    EXPECT_TRUE(bytes.contains("\"inUnit\": \"2.10 A\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"inUnit\": \"0.5 ms\"")) << bytes.toStdString();
}

TEST(ConfigFile, InputModeMayKeepBitsTheDriveAlreadyHolds)
{
    // 0x105 sets bit 8 as well as bits 0 and 2. A drive holding 0 lacks bit 8, so the file is
    // refused. A drive holding 0x102 has bit 8, so the file is accepted even though the low bits
    // differ. A drive holding 0x202 has bit 9 instead of bit 8, so the file is refused.
    const QByteArray bytes = withEntry(indexOf(reg::PulseInputModeChoice), [](QJsonObject& e) { e["value"] = 0x105; });
    EXPECT_TRUE(parseConfiguration(bytes));  // not known yet: checked again with the drive's value
    EXPECT_FALSE(parseConfiguration(bytes, quint16(0)));
    EXPECT_TRUE(parseConfiguration(bytes, quint16(0x102)));
    EXPECT_FALSE(parseConfiguration(bytes, quint16(0x202)));
}

// name becomes the test case name. bytes builds the file only when the case runs. message is the
// expected start of the error.
struct BadFile {
    const char* name;
    std::function<QByteArray()> bytes;
    const char* message;
};

// The messages are matched as prefixes, so an entry ending in ": " or "(line " leaves the parser's
// detail or the line number unchecked.
const BadFile kBadFiles[] = {
    {"truncated JSON", [] { return toJson(factoryConfiguration()).left(200); }, "not a configuration file: "},
    {"empty file", [] { return QByteArray(); }, "the file is empty"},
    {"top level list", [] { return QByteArray("[1, 2]"); }, "not a configuration file: the top level is not an object"},
    {"other format", [] { QJsonObject o = goodDocument(); o["format"] = "x"; return bytesOf(o); },
     "not a configuration file: \"format\" is not \"axivane-drive-configuration\""},
    {"wrong version", [] { QJsonObject o = goodDocument(); o["version"] = 2; return bytesOf(o); },
     "version 2 is not supported (this program reads version 1)"},
    {"unknown top key", [] { QJsonObject o = goodDocument(); o["colour"] = "red"; return bytesOf(o); },
     "unknown key \"colour\""},
    {"no register at all", [] { QJsonObject o = goodDocument(); o["registers"] = QJsonArray(); return bytesOf(o); },
     "\"registers\" holds no register"},
    {"duplicate register", [] {
         QJsonObject o = goodDocument();
         QJsonArray entries = o["registers"].toArray();
         // The duplicate is a copy of entry 0, which the message names as Current Loop
         // Proportional Gain.
         entries.append(entries.at(0));
         o["registers"] = entries;
         return bytesOf(o);
     }, "Current Loop Proportional Gain: appears twice"},
    {"value out of range", [] { return withEntry(indexOf(reg::PeakCurrent), [](QJsonObject& e) { e["value"] = 9000; }); },
     "PeakCurrent: 9000 is outside 102 to 8397"},
    {"negative value", [] { return withEntry(indexOf(reg::IdleCurrent), [](QJsonObject& e) { e["value"] = -1; }); },
     "Idle Current: -1 is outside 1 to 100"},
    {"string for a number", [] { return withEntry(indexOf(reg::MircoStep), [](QJsonObject& e) { e["value"] = "16"; }); },
     "MircoStep: \"16\" is not a whole number"},
    {"fraction", [] { return withEntry(indexOf(reg::MircoStep), [](QJsonObject& e) { e["value"] = 1.5; }); },
     "MircoStep: 1.5 is not a whole number"},
    {"missing value", [] { return withEntry(indexOf(reg::MircoStep), [](QJsonObject& e) { e.remove("value"); }); },
     "MircoStep: \"value\" is missing"},
    {"unknown register name", [] { return withEntry(2, [](QJsonObject& e) { e["name"] = "Peak Current"; }); },
     "register entry 3: unknown register name \"Peak Current\""},
    {"register only written", [] { return withEntry(2, [](QJsonObject& e) { e["name"] = "Resistance"; }); },
     "register entry 3: unknown register name \"Resistance\""},
    {"number not matching name", [] { return withEntry(2, [](QJsonObject& e) { e["register"] = 32; }); },
     "PeakCurrent: register number 32 does not match its name (PeakCurrent is register 31)"},
    {"unknown entry key", [] { return withEntry(0, [](QJsonObject& e) { e["comment"] = "hi"; }); },
     "register entry 1: unknown key \"comment\""},
    {"duplicate key", [] {
         // A QJsonObject cannot hold two equal keys, so the second "value" is spliced into the
         // text of PeakCurrent's entry. This depends on toJson writing exactly "\"name\":
         // \"PeakCurrent\",".
         return toJson(factoryConfiguration())
             .replace("\"name\": \"PeakCurrent\",", "\"name\": \"PeakCurrent\",\n\"value\": 9000,");
     }, "the key \"value\" appears twice in one object (line "},
    {"duplicate key written with an escape", [] {
         // The second key is spelled with a JSON escape. The expected message names it as
         // "version", so keys must be compared after unescaping.
         return toJson(factoryConfiguration()).replace("\"version\": 1", "\"version\": 1, \"\\u0076ersion\": 1");
     }, "the key \"version\" appears twice in one object (line "},
    {"fraction beyond the sixth digit",
     [] { return withEntry(indexOf(reg::MircoStep), [](QJsonObject& e) { e["value"] = 65535.00000000001; }); },
     "MircoStep: 65535.00000000001 is not a whole number"},
    {"control characters in a name",
     [] { return withEntry(2, [](QJsonObject& e) { e["name"] = "Peak\nCurrent\x1b[31m"; }); },
     "register entry 3: unknown register name \"Peak\\nCurrent\\u001b[31m\""},
    {"control characters in a key", [] { QJsonObject o = goodDocument(); o["a\tb"] = 1; return bytesOf(o); },
     "unknown key \"a\\tb\""},
    {"a port of 10 MB", [] { QJsonObject o = goodDocument(); o["port"] = QString(10 * 1024 * 1024, QLatin1Char('x')); return bytesOf(o); },
     "\"port\" holds 10485760 characters; a text field holds at most 256"},
    {"a long name", [] { return withEntry(2, [](QJsonObject& e) { e["name"] = QString(300, QLatin1Char('P')); }); },
     "\"registers\", item 3, \"name\" holds 300 characters; a text field holds at most 256"},
    {"inUnit edited by hand",
     [] { return withEntry(indexOf(reg::PeakCurrent), [](QJsonObject& e) { e["inUnit"] = "5.00 A"; }); },
     "PeakCurrent: \"inUnit\" \"5.00 A\" disagrees with value "},
    {"inUnit on a register without a unit",
     [] { return withEntry(indexOf(reg::MircoStep), [](QJsonObject& e) { e["inUnit"] = "16"; }); },
     "MircoStep: \"inUnit\" \"16\" does not belong to a register without a unit"},
    {"inUnit not text",
     [] { return withEntry(indexOf(reg::FilterTime), [](QJsonObject& e) { e["inUnit"] = 0.5; }); },
     "Filter Time: \"inUnit\" 0.5 disagrees with value 500, which is \"0.5 ms\""},
    {"input mode beyond bit 2",
     [] { return withEntry(indexOf(reg::PulseInputModeChoice), [](QJsonObject& e) { e["value"] = 8; }); },
     "Pulse input mode choice: 8 sets bits beyond 0 to 2 that the drive does not hold"},
};

class BadFileTest : public testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithOneMessage)
{
    // With the drive's input mode given as 0, the input-mode bit check applies to every case.
    const quint16 driveInputMode = 0;
    const ParseResult result = parseConfiguration(GetParam().bytes(), driveInputMode);
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(GetParam().message))) << result.error.toStdString();
    // Control characters in names and keys are escaped in the message, so even those cases give
    // one line.
    EXPECT_FALSE(result.error.contains('\n'));
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, BadFileTest, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return testing_support::caseName(info.param.name); });

TEST(ConfigFile, AFileThatCannotBeReadSaysSo)
{
    QTemporaryDir dir;
    // The message leaves the file name out so the caller can add it.
    const ParseResult result = loadConfiguration(dir.filePath("absent.json"));
    EXPECT_FALSE(result);
    // The caller names the file, once.
    EXPECT_EQ(result.error, "cannot be read: No such file or directory");
}

TEST(ConfigFile, InUnitMayBeLeftOut)
{
    QJsonObject top = goodDocument();
    QJsonArray entries = top.value("registers").toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        entry.remove("inUnit");
        entries.replace(i, entry);
    }
    top.insert("registers", entries);
    // 5 matches the factory input mode, so the input-mode check passes.
    const ParseResult result = parseConfiguration(bytesOf(top), quint16(5));
    ASSERT_TRUE(result) << result.error.toStdString();
    EXPECT_EQ(result.configuration->values, factoryConfiguration().values);
}

TEST(ConfigFile, SavingReplacesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("drive.json");
    const auto saved = saveConfiguration(path, factoryConfiguration());
    ASSERT_TRUE(saved) << saved.message().toStdString();
    ASSERT_TRUE(loadConfiguration(path));
    const auto failed = saveConfiguration(dir.filePath("no/such/folder/drive.json"), factoryConfiguration());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(failed.message().contains("drive.json was not written: the folder")) << failed.message().toStdString();
    // The failed save into a missing folder left no temporary file, and the earlier save left only
    // drive.json.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"drive.json"});  // no temporary left behind
}

TEST(ConfigFile, DifferencesAndWriteOrder)
{
    const Configuration drive = factoryConfiguration();
    Configuration file = drive;
    file.values[indexOf(reg::FilterTime)].raw = 1000;
    file.values[indexOf(reg::PeakCurrent)].raw = 3072;
    // Only Filter Time and PeakCurrent differ. They come out PeakCurrent first and Filter Time
    // last, which matches writeOrder(), where Filter Time comes last.
    const auto changed = differences(drive, file);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0].reg, reg::PeakCurrent);
    EXPECT_EQ(changed[1].reg, reg::FilterTime);
    const QList<quint16> order = writeOrder();
    EXPECT_EQ(order.size(), qsizetype(configurationRegisters().size()));
    EXPECT_EQ(order.first(), reg::CurrentLoopProportionalGain);
    EXPECT_EQ(order.last(), reg::FilterTime);  // not in the factory-reset order
    // EnaReset is written just before Filter Time.
    EXPECT_EQ(order.at(order.size() - 2), reg::EnaReset);
}

// A file saved before a register joined the map: it loads with what it holds
// and names what it lacks; a restore writes the rest and leaves the lacking
// register as the drive holds it.
TEST(ConfigFile, AnOlderFileWithoutARegisterLoadsAndARestoreWritesTheRest)
{
    Configuration saved = factoryConfiguration();
    saved.values[indexOf(reg::PeakCurrent)].raw = 3072;
    saved.values[indexOf(reg::IdleCurrent)].raw = 70;
    // The two edits above use indexes computed before this removal, which shifts every later entry
    // down by one.
    saved.values.removeAt(indexOf(reg::IdleTime));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("older.json"));
    ASSERT_TRUE(saveConfiguration(path, saved));

    const ParseResult loaded = loadConfiguration(path);
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    EXPECT_EQ(loaded.configuration->missing, QList<quint16>{reg::IdleTime});
    EXPECT_EQ(loaded.configuration->values.size(), qsizetype(configurationRegisters().size()) - 1);
    EXPECT_EQ(missingRegistersNote(*loaded.configuration),
              "The file holds no Idle time (register 79): the drive keeps its own.");
    EXPECT_TRUE(missingRegistersNote(factoryConfiguration()).isEmpty());

    testing_support::DriveRig rig;
    // Filter Time and the input mode match the file. Idle time is 700 on the drive and absent from
    // the file, so the restore must leave it unchanged.
    rig.drive.setReg(reg::IdleTime, 700);
    rig.drive.setReg(reg::FilterTime, 500);
    rig.drive.setReg(reg::PulseInputModeChoice, 5);
    const FileComparison comparison = compareWithFile(path, [&rig] { return readConfiguration(rig.link); });
    ASSERT_TRUE(comparison.succeeded()) << comparison.fileError.toStdString();
    // The comparison's reads are cleared here, so the wire log holds only the restore.
    rig.clearRecords();
    const RestoreReport report = writeChangedRegisters(rig.link, comparison.changes);

    EXPECT_EQ(report.written, (QList<quint16>{reg::PeakCurrent, reg::IdleCurrent}));
    EXPECT_TRUE(report.complete());
    // Each changed register is written and then read back once, in write order.
    EXPECT_EQ(testing_support::wire(rig.drive), (std::vector<std::string>{"W31=3072", "R31x1", "W78=70", "R78x1"}));
    EXPECT_EQ(rig.drive.reg(reg::IdleTime), 700);
}

} // namespace
