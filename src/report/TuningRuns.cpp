/*
 * Reads and writes the tuning-runs JSON file. Reading goes parseRuns → parseTop → parseRun: cheap
 * checks on the whole document come first, then each key and value is checked against fixed names
 * and ranges, and the first fault throws a Fail that parseRuns turns into a one-line error.
 * Writing goes toJson → runJson, adding only the optional fields that are set and working the
 * figures out again from the samples each time. appendRun loads any existing file, adds the run at
 * the end and saves the whole file through saveRuns.
 */
#include "TuningRuns.h"

#include "drivetasks/StepFigures.h"
#include "files/AtomicFile.h"
#include "files/BoundedRead.h"
#include "files/FileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace report {

namespace {

// Key names shared by the reader and the writer, so a file this code writes uses exactly the names
// it accepts.
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kSavedKey = QStringLiteral("saved");
const QString kPortKey = QStringLiteral("port");
const QString kRunsKey = QStringLiteral("runs");
const QString kKpKey = QStringLiteral("kp");
const QString kKiKey = QStringLiteral("ki");
const QString kCurrentKey = QStringLiteral("testCurrentA");
const QString kPeriodKey = QStringLiteral("samplePeriodUs");
const QString kTestedKey = QStringLiteral("tested");
const QString kSamplesKey = QStringLiteral("samplesA");
const QString kFiguresKey = QStringLiteral("figures");
const QString kRecommendedKey = QStringLiteral("recommended");
const QString kSessionKey = QStringLiteral("session");

// The limits the Current Loop window and step-test apply before a test; a
// sample is a signed register over 1024, so -32 A to just under 32 A.
constexpr double kMostGain = 65535;
constexpr double kMostTestCurrentA = 5;
constexpr double kLeastPeriodUs = 1;
constexpr double kMostPeriodUs = 10000;
// These bounds work out to -32.0 A and about 31.999 A, and each sample is checked against them
// when read.
constexpr double kLeastSampleA = -32768 / 1024.0;
constexpr double kMostSampleA = 32767 / 1024.0;

// Describes a JSON value for an error message. Text is quoted and passed through files::printable,
// and lists and objects are only named, so the message stays on one line. An absent key arrives as
// undefined and reads "missing".
QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(files::printable(value.toString()));
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isUndefined())
        return QStringLiteral("missing");
    return value.isArray() ? QStringLiteral("a list") : QStringLiteral("an object");
}

// Returns the first key of object that is not in allowed, in the order QJsonObject::keys gives.
// Callers treat an empty result as meaning no unknown key was found.
QString unknownKey(const QJsonObject& object, std::initializer_list<QString> allowed)
{
    for (const QString& key : object.keys())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return key;
    return {};
}

// Thrown by the parse helpers and caught only in parseRuns, which turns its message into
// RunsParseResult::error.
struct Fail {
    QString message;
};

// Returns the number at key or throws. An absent key fails as "missing, not a number". With whole
// set, 1.5 is refused. The bounds are inclusive, so kp 0 fails because its lowest is 1, while ki 0
// passes.
double numberIn(const QJsonObject& object, const QString& key, double lowest, double highest, bool whole,
                const QString& where)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw Fail{QStringLiteral("%1: \"%2\" is %3, not a number").arg(where, key, jsonText(value))};
    const double number = value.toDouble();
    if (whole && std::trunc(number) != number)
        throw Fail{QStringLiteral("%1: \"%2\": %3 is not a whole number").arg(where, key, jsonText(value))};
    if (!(number >= lowest && number <= highest))
        throw Fail{QStringLiteral("%1: \"%2\": %3 is outside %4 to %5")
                       .arg(where, key, jsonText(value))
                       .arg(lowest)
                       .arg(highest)};
    return number;
}

// Optional text: an absent key gives an empty string, but a present value that is not a string
// throws.
QString textIn(const QJsonObject& object, const QString& key, const QString& where)
{
    if (object.contains(key) && !object.value(key).isString())
        throw Fail{QStringLiteral("%1: \"%2\": %3 is not text").arg(where, key, jsonText(object.value(key)))};
    return object.value(key).toString();
}

// A run of an older file names no port: it takes the file's.
TuningRun parseRun(const QJsonValue& entry, qsizetype index, const QString& filePort)
{
    // Runs are named from 1 in messages, so entry 0 reads "run 1".
    const QString where = QStringLiteral("run %1").arg(index + 1);
    if (!entry.isObject())
        throw Fail{QStringLiteral("%1: %2 is not an object").arg(where, jsonText(entry))};
    const QJsonObject object = entry.toObject();
    if (const QString key =
            unknownKey(object, {kKpKey, kKiKey, kCurrentKey, kPeriodKey, kTestedKey, kSamplesKey, kFiguresKey,
                                kRecommendedKey, kPortKey, kSessionKey});
        !key.isEmpty())
        throw Fail{QStringLiteral("%1: unknown key \"%2\"").arg(where, files::printable(key))};
    TuningRun run;
    run.kp = numberIn(object, kKpKey, 1, kMostGain, true, where);
    run.ki = numberIn(object, kKiKey, 0, kMostGain, true, where);
    run.testCurrentA = numberIn(object, kCurrentKey, 0, kMostTestCurrentA, false, where);
    run.samplePeriodUs = numberIn(object, kPeriodKey, kLeastPeriodUs, kMostPeriodUs, false, where);
    // "tested" is optional. A value that is present but not an ISO date throws, and a value that
    // is not a string also throws, because it converts to empty text and an invalid date.
    if (object.contains(kTestedKey)) {
        run.testedAt = QDateTime::fromString(object.value(kTestedKey).toString(), Qt::ISODate);
        if (!run.testedAt.isValid())
            throw Fail{QStringLiteral("%1: \"tested\": %2 is not a date").arg(where, jsonText(object.value(kTestedKey)))};
    }
    if (object.contains(kRecommendedKey)) {
        if (!object.value(kRecommendedKey).isBool())
            throw Fail{QStringLiteral("%1: \"recommended\" is %2, not true or false")
                           .arg(where, jsonText(object.value(kRecommendedKey)))};
        run.recommended = object.value(kRecommendedKey).toBool();
    }
    // A run without "port" takes filePort. A present "port" must be text.
    run.port = object.contains(kPortKey) ? textIn(object, kPortKey, where) : filePort;
    run.session = textIn(object, kSessionKey, where);
    const QJsonValue samples = object.value(kSamplesKey);
    if (!samples.isArray())
        throw Fail{QStringLiteral("%1: \"samplesA\" is %2, not a list").arg(where, jsonText(samples))};
    const QJsonArray list = samples.toArray();
    // Exactly kRunSampleCount samples. A shorter or longer list is refused rather than padded or
    // cut.
    if (list.size() != kRunSampleCount)
        throw Fail{QStringLiteral("%1: \"samplesA\" holds %2 samples, not %3").arg(where).arg(list.size()).arg(kRunSampleCount)};
    run.samplesA.reserve(size_t(kRunSampleCount));
    for (qsizetype k = 0; k < list.size(); ++k) {
        const QJsonValue sample = list.at(k);
        // Each sample must be a number inside the register's range. It is stored as a float, as
        // TuningRun holds it.
        if (!sample.isDouble() || !(sample.toDouble() >= kLeastSampleA && sample.toDouble() <= kMostSampleA))
            throw Fail{QStringLiteral("%1: sample %2: %3 is not a current from %4 to %5 A")
                           .arg(where)
                           .arg(k)
                           .arg(jsonText(sample))
                           .arg(kLeastSampleA)
                           .arg(kMostSampleA)};
        run.samplesA.push_back(float(sample.toDouble()));
    }
    return run;
}

TuningRuns parseTop(const QJsonObject& top)
{
    // The top level must pass its key, format and version checks before any run is parsed, so a
    // file of another kind fails with one clear message.
    if (const QString key = unknownKey(top, {kFormatKey, kVersionKey, kSavedKey, kPortKey, kRunsKey}); !key.isEmpty())
        throw Fail{QStringLiteral("unknown key \"%1\"").arg(files::printable(key))};
    // A missing "format" reads as empty text and fails this check the same way a wrong name does.
    if (top.value(kFormatKey).toString() != QLatin1String(kRunsFormatName))
        throw Fail{QStringLiteral("not a tuning-runs file: \"format\" is not \"%1\"").arg(kRunsFormatName)};
    const QJsonValue version = top.value(kVersionKey);
    // Only version kRunsFormatVersion is read. A file of any other version, or one without a
    // version, is refused.
    if (!version.isDouble() || version.toDouble() != kRunsFormatVersion)
        throw Fail{QStringLiteral("version %1 is not supported (this program reads version %2)")
                       .arg(jsonText(version))
                       .arg(kRunsFormatVersion)};
    // "saved" is optional, but if present it must parse as an ISO date. When absent, savedAt stays
    // invalid.
    if (top.contains(kSavedKey) && !QDateTime::fromString(top.value(kSavedKey).toString(), Qt::ISODate).isValid())
        throw Fail{QStringLiteral("\"saved\": %1 is not a date").arg(jsonText(top.value(kSavedKey)))};
    if (top.contains(kPortKey) && !top.value(kPortKey).isString())
        throw Fail{QStringLiteral("\"port\": %1 is not text").arg(jsonText(top.value(kPortKey)))};
    if (!top.value(kRunsKey).isArray())
        throw Fail{QStringLiteral("\"runs\" is missing or not a list")};
    TuningRuns runs;
    runs.savedAt = QDateTime::fromString(top.value(kSavedKey).toString(), Qt::ISODate);
    runs.port = top.value(kPortKey).toString();
    const QJsonArray entries = top.value(kRunsKey).toArray();
    // A file with an empty "runs" list is refused, so a parsed TuningRuns always holds at least
    // one run.
    if (entries.isEmpty())
        throw Fail{QStringLiteral("\"runs\" holds no run")};
    for (qsizetype i = 0; i < entries.size(); ++i)
        runs.runs.push_back(parseRun(entries.at(i), i, runs.port));
    return runs;
}

// Optional fields are written only when set. On reading back, an absent "recommended" gives false,
// and an absent "port" takes the file's port rather than staying empty. The figures are worked out
// afresh from samplesA on each write, and the reader accepts but ignores them.
QJsonObject runJson(const TuningRun& run)
{
    QJsonArray samples;
    for (float amps : run.samplesA)
        samples.append(double(amps));
    QJsonObject json{{kKpKey, run.kp},
                     {kKiKey, run.ki},
                     {kCurrentKey, run.testCurrentA},
                     {kPeriodKey, run.samplePeriodUs}};
    // Dates are always written in UTC, whatever time zone testedAt holds.
    if (run.testedAt.isValid())
        json.insert(kTestedKey, run.testedAt.toUTC().toString(Qt::ISODate));
    if (run.recommended)
        json.insert(kRecommendedKey, true);
    if (!run.port.isEmpty())
        json.insert(kPortKey, run.port);
    if (!run.session.isEmpty())
        json.insert(kSessionKey, run.session);
    json.insert(kFiguresKey, drivetasks::toJson(drivetasks::stepFigures(run.samplesA, run.testCurrentA,
                                                                           run.samplePeriodUs)));
    json.insert(kSamplesKey, samples);
    return json;
}

} // namespace

// Runs are written in the order stored, which is oldest first by the header's rule.
QByteArray toJson(const TuningRuns& runs)
{
    QJsonArray entries;
    for (const TuningRun& run : runs.runs)
        entries.append(runJson(run));
    const QJsonObject top{{kFormatKey, QLatin1String(kRunsFormatName)},
                          {kVersionKey, kRunsFormatVersion},
                          {kSavedKey, runs.savedAt.toUTC().toString(Qt::ISODate)},
                          {kPortKey, runs.port},
                          {kRunsKey, entries}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

RunsParseResult parseRuns(const QByteArray& bytes)
{
    // A file holding only whitespace counts as empty and gets its own message instead of a JSON
    // parse error.
    if (bytes.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("the file is empty")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("not a tuning-runs file: %1 at character %2")
                                  .arg(error.errorString())
                                  .arg(error.offset)};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("not a tuning-runs file: the top level is not an object")};
    // Text is checked before anything reads it: a port of megabytes would
    // take minutes to lay out on a report page.
    if (const QString overlong = files::overlongText(document.object()); !overlong.isEmpty())
        return {std::nullopt, overlong};
    // Checked on the raw bytes, because the parsed QJsonObject holds each key only once.
    if (const QString repeated = files::duplicateKey(bytes); !repeated.isEmpty())
        return {std::nullopt, repeated};
    try {
        return {parseTop(document.object()), {}};
    } catch (const Fail& fail) {
        return {std::nullopt, fail.message};
    }
}

RunsParseResult loadRuns(const QString& path)
{
    const files::ReadOutcome read = files::readBounded(path);
    // The prefix "cannot be read: " is 16 characters, and mid(16) drops it so the message reads
    // "cannot read the file: …". Any other read error is put after "the file ".
    if (!read)
        return {std::nullopt, read.error.startsWith(QStringLiteral("cannot be read: "))
                                  ? QStringLiteral("cannot read the file: %1").arg(read.error.mid(16))
                                  : QStringLiteral("the file %1").arg(read.error)};
    return parseRuns(read.bytes);
}

QString saveRuns(const QString& path, const TuningRuns& runs)
{
    // saveAtomically's message is empty on success, which gives this function its empty-on-success
    // result.
    return files::saveAtomically(path, toJson(runs)).message();
}

// With no file at path, the new file holds only this run. A file that is there but fails to load
// is left unwritten, and the error names its path. The file's savedAt becomes now and its port
// becomes the port argument. The added run keeps its own port and takes port only when it has
// none.
QString appendRun(const QString& path, const TuningRun& run, const QString& port)
{
    TuningRuns runs;
    if (QFileInfo::exists(path)) {
        auto existing = loadRuns(path);
        if (!existing)
            return QStringLiteral("%1: %2; nothing was added").arg(QDir::toNativeSeparators(path), existing.error);
        runs = std::move(*existing.runs);
    }
    runs.savedAt = QDateTime::currentDateTimeUtc();
    runs.port = port;
    runs.runs.push_back(run);
    if (runs.runs.back().port.isEmpty())
        runs.runs.back().port = port;
    return saveRuns(path, runs);
}

} // namespace report
