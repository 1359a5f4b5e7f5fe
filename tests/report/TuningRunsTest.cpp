// The tuning-runs file: what is saved reads back the same, a run is appended
// at the end, and a bad file is refused with a message naming the place
// before anything of it is used.

#include "RunSamples.h"

#include "report/TuningRuns.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using report_testing::sampleRun;

namespace {

// Sets every field a save must keep apart from its default: a second period (62.5 µs beside
// sampleRun's 50), a negative sample, a recommended mark, a port for each run and a session on one
// run only. A round trip that dropped or defaulted any of them would break the equality in
// savedRunsReadBackTheSame.
report::TuningRuns twoRuns()
{
    report::TuningRuns runs;
    // A fixed UTC instant, so comparing after the load depends on neither the clock nor the local
    // time zone.
    runs.savedAt = QDateTime(QDate(2026, 12, 17), QTime(11, 0, 5), QTimeZone::utc());
    runs.port = QStringLiteral("/dev/ttyUSB0");
    runs.runs = {sampleRun(1000, 200, 0.5), sampleRun(20000, 0, 1.25, 0.4)};
    runs.runs[1].samplePeriodUs = 62.5;
    // -32 is the inclusive lower end of the range the loader accepts ("from -32 to 31.999 A"
    // below), so this file also checks that the bound itself passes.
    runs.runs[1].samplesA[3] = -32.0f;  // the lowest sample a register holds
    runs.runs[1].recommended = true;
    // Each run keeps its own line and session: two drives may share a file.
    runs.runs[0].port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    // Only run 0 is given a session; run 1 keeps the one sampleRun left, so both cases go through
    // the save.
    runs.runs[0].session = QStringLiteral("2026-12-17T10:58:00.125Z");
    runs.runs[1].port = QStringLiteral("COM2 (/dev/ttyUSB1)");
    return runs;
}

// Gives an empty array when the file cannot be opened; the tests use it to look at the raw JSON
// and to compare a file byte for byte.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TuningRunsFile, savedRunsReadBackTheSame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.json"));
    const report::TuningRuns saved = twoRuns();
    // saveRuns gives an empty string on success, and ASSERT stops before loading a file that was
    // never written.
    ASSERT_EQ(report::saveRuns(path, saved), QString());

    // The result tests true only on success; on failure error holds the message, and runs holds
    // the data when it is present.
    const auto loaded = report::loadRuns(path);
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    EXPECT_EQ(loaded.runs->savedAt, saved.savedAt);
    EXPECT_EQ(loaded.runs->port, saved.port);
    EXPECT_EQ(loaded.runs->runs, saved.runs) << "gains, current, period, date and every sample exactly";

    // The figures are written for the reader, worked out from the samples.
    const QJsonObject first = QJsonDocument::fromJson(readAll(path)).object()["runs"].toArray()[0].toObject();
    EXPECT_TRUE(first["figures"].toObject().contains("riseMs"));
    // All 200 samples are written; a file with 199 is refused in
    // badFilesAreRefusedWithWhatAndWhere.
    EXPECT_EQ(first["samplesA"].toArray().size(), 200);
    // Only a recommended run says so; a file without the mark is as older files were.
    EXPECT_FALSE(first.contains("recommended"));
    // Run 1 was marked in twoRuns, so it is written as a literal true.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path)).object()["runs"].toArray()[1].toObject()["recommended"], true);
}

TEST(TuningRunsFile, appendAddsAtTheEndAndMakesAMissingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.json"));
    // No file exists at the path yet, so this first append has to create it.
    ASSERT_EQ(report::appendRun(path, sampleRun(1000, 200, 0.5), QStringLiteral("COM1")), QString());
    ASSERT_EQ(report::appendRun(path, sampleRun(3000, 100, 0.75), QStringLiteral("COM2")), QString());
    const auto loaded = report::loadRuns(path);
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    ASSERT_EQ(loaded.runs->runs.size(), 2u);
    EXPECT_EQ(loaded.runs->runs[0].kp, 1000);
    EXPECT_EQ(loaded.runs->runs[1].kp, 3000) << "the newest last";
    // The file-level port follows the latest append, while each run keeps the port it was appended
    // with.
    EXPECT_EQ(loaded.runs->port, "COM2");
    EXPECT_EQ(loaded.runs->runs[0].port, "COM1") << "each run keeps the port it ran on";
    EXPECT_EQ(loaded.runs->runs[1].port, "COM2");
}

// A file saved before runs named their port: each run takes the file's, and
// none names a session.
TEST(TuningRunsFile, anOlderFilesRunsTakeTheFilesPort)
{
    // Starts from a current save and strips port and session from each run; parseRuns takes bytes,
    // so no file is needed.
    QJsonObject top = QJsonDocument::fromJson(report::toJson(twoRuns())).object();
    QJsonArray runs = top["runs"].toArray();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QJsonObject run = runs[i].toObject();
        run.remove("port");
        run.remove("session");
        // QJsonObject and QJsonArray are values: the edited run has to go back into the array, and
        // the array back into top, or the removal is lost.
        runs[i] = run;
    }
    top["runs"] = runs;
    const auto loaded = report::parseRuns(QJsonDocument(top).toJson());
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    for (const report::TuningRun& run : loaded.runs->runs) {
        // "/dev/ttyUSB0" is the file-level port that twoRuns sets.
        EXPECT_EQ(run.port, "/dev/ttyUSB0");
        EXPECT_TRUE(run.session.isEmpty());
    }
}

TEST(TuningRunsFile, appendLeavesAFileThatIsNotARunsFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.json"));
    // Valid JSON with a "format" key, so the refusal has to come from the format check and not
    // from a parse error.
    const QByteArray other = R"({"format": "axivane-drive-configuration", "version": 1})";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(other);
    file.close();
    const QString error = report::appendRun(path, sampleRun(1000, 200, 0.5), QStringLiteral("COM1"));
    EXPECT_TRUE(error.contains("not a tuning-runs file")) << error.toStdString();
    // The bytes are unchanged, so appendRun refuses the file before writing anything to it.
    EXPECT_EQ(readAll(path), other);
}

// A case either spoils a copy of a good document through spoil or, when raw is not empty, gives
// the bytes directly; message only has to start the error, which lets parser text and line numbers
// vary after it.
struct BadFile {
    const char* name;
    std::function<void(QJsonObject& top, QJsonObject& run)> spoil;  // run: the first run
    QByteArray raw;  // used instead when not empty
    const char* message;
};

TEST(TuningRunsFile, badFilesAreRefusedWithWhatAndWhere)
{
    // set edits the first run and setTop the top object; both capture key and value by value,
    // because the returned lambdas outlive the call.
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject&, QJsonObject& run) { run[key] = value; };
    };
    const auto setTop = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& top, QJsonObject&) { top[key] = value; };
    };
    // Boundaries as the messages show: Kp 0 lies outside 1 to 65535, 5.5 A outside 0 to 5, and the
    // port of 10 × 1024 × 1024 = 10485760 characters is over 256. Runs count from 1 but samples
    // from 0: samples[7] is reported as "sample 7". A key twice needs raw bytes because a
    // QJsonObject cannot hold one key twice, so the serialized text is edited instead.
    const BadFile cases[]{
        {"empty", {}, "  \n", "the file is empty"},
        {"not JSON", {}, "{\"format\": ", "not a tuning-runs file: "},
        {"a list", {}, "[]", "not a tuning-runs file: the top level is not an object"},
        {"other format", setTop("format", "axivane-drive-configuration"), {},
         "not a tuning-runs file: \"format\" is not \"axivane-tuning-runs\""},
        {"newer version", setTop("version", 2), {}, "version 2 is not supported (this program reads version 1)"},
        {"unknown key", setTop("comment", "x"), {}, "unknown key \"comment\""},
        {"bad date", setTop("saved", "yesterday"), {}, "\"saved\": \"yesterday\" is not a date"},
        {"no runs", setTop("runs", QJsonArray()), {}, "\"runs\" holds no run"},
        {"runs not a list", setTop("runs", 3), {}, "\"runs\" is missing or not a list"},
        {"Kp 0", set("kp", 0), {}, "run 1: \"kp\": 0 is outside 1 to 65535"},
        {"Ki a fraction", set("ki", 2.5), {}, "run 1: \"ki\": 2.5 is not a whole number"},
        {"Ki as text", set("ki", "200"), {}, "run 1: \"ki\" is \"200\", not a number"},
        {"current above 5 A", set("testCurrentA", 5.5), {}, "run 1: \"testCurrentA\": 5.5 is outside 0 to 5"},
        {"no period", [](QJsonObject&, QJsonObject& run) { run.remove("samplePeriodUs"); }, {},
         "run 1: \"samplePeriodUs\" is missing, not a number"},
        {"unknown run key", set("note", "x"), {}, "run 1: unknown key \"note\""},
        {"199 samples", [](QJsonObject&, QJsonObject& run) {
             // Dropping the last sample leaves 199.
             QJsonArray samples = run["samplesA"].toArray();
             samples.removeLast();
             run["samplesA"] = samples;
         }, {}, "run 1: \"samplesA\" holds 199 samples, not 200"},
        {"sample beyond a register", [](QJsonObject&, QJsonObject& run) {
             QJsonArray samples = run["samplesA"].toArray();
             samples[7] = 40;
             run["samplesA"] = samples;
         }, {}, "run 1: sample 7: 40 is not a current from -32 to 31.999 A"},
        {"bad test date", set("tested", "soon"), {}, "run 1: \"tested\": \"soon\" is not a date"},
        {"recommended as text", set("recommended", "yes"), {}, "run 1: \"recommended\" is \"yes\", not true or false"},
        {"port as a number", set("port", 3), {}, "run 1: \"port\": 3 is not text"},
        {"session as a list", set("session", QJsonArray()), {}, "run 1: \"session\": a list is not text"},
        // Text stays text: short, escaped, each key once.
        {"a port of 10 MB", setTop("port", QString(10 * 1024 * 1024, QLatin1Char('x'))), {},
         "\"port\" holds 10485760 characters; a text field holds at most 256"},
        {"a long test date", set("tested", QString(257, QLatin1Char('1'))), {},
         "\"runs\", item 1, \"tested\" holds 257 characters; a text field holds at most 256"},
        {"a long key", [](QJsonObject&, QJsonObject& run) { run[QString(300, QLatin1Char('k'))] = 1; }, {}, "\"runs\", item 1, a key holds 300 characters"},
        {"escapes in a date", set("tested", "\x1b[2J\nrun 2"), {}, "run 1: \"tested\": \"\\u001b[2J\\nrun 2\" is not a date"},
        {"a key twice", {}, QByteArray(report::toJson(twoRuns())).replace("\"kp\": 1000,", "\"kp\": 5, \"kp\": 1000,"),
         "the key \"kp\" appears twice in one object (line "},
    };
    const QJsonObject good = QJsonDocument::fromJson(report::toJson(twoRuns())).object();
    // The unspoiled document has to parse, so each failure below comes from its own spoil.
    ASSERT_TRUE(report::parseRuns(report::toJson(twoRuns())));
    for (const BadFile& bad : cases) {
        QByteArray bytes = bad.raw;
        if (bytes.isEmpty()) {
            // Each case starts from a fresh copy of good, so one spoil never carries into the
            // next.
            QJsonObject top = good;
            QJsonArray runs = top["runs"].toArray();
            QJsonObject run = runs[0].toObject();
            bad.spoil(top, run);
            // When spoil replaced "runs" or emptied it, writing the run back would undo that, so
            // the run goes back only while "runs" is still a list that is not empty.
            if (top["runs"].isArray() && !top["runs"].toArray().isEmpty()) {
                runs[0] = run;
                top["runs"] = runs;
            }
            bytes = QJsonDocument(top).toJson();
        }
        const auto parsed = report::parseRuns(bytes);
        EXPECT_FALSE(parsed) << bad.name;
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String(bad.message)))
            << bad.name << ": " << parsed.error.toStdString();
    }
}

TEST(TuningRunsFile, aMissingFileSaysSo)
{
    // A path under a folder that does not exist, so the read fails before any parsing.
    const auto loaded = report::loadRuns(QStringLiteral("/nonexistent/runs.json"));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(loaded.error.startsWith("cannot read the file: ")) << loaded.error.toStdString();
}

} // namespace
