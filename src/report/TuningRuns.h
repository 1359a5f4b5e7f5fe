#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The tuning-runs file: step tests kept beyond the program's run, to compare
// a motor with itself a month later or to put in a commissioning report. JSON:
// the format and its version, when the file was saved and from which port,
// then one entry per run, oldest first (axivane-cli appends to the end): its
// gains, test current, sampling period, when it ran, the 200 samples in
// amperes, the figures, whether a gain search recommended the run, and the
// port and session it ran in. The figures are for the reader and are not read
// back; they are worked out again from the samples. Reading is a pure
// function of the bytes and checks everything before anything is shown.
namespace report {

constexpr auto kRunsFormatName = "axivane-tuning-runs";
constexpr int kRunsFormatVersion = 1;
constexpr int kRunSampleCount = 200;

// The runs file in the file dialogs that save and open it.
inline const QString kRunsFileFilter = QStringLiteral("Tuning runs (*.json);;All files (*)");

// One step test: what was sent and what the drive recorded.
struct TuningRun {
    double kp = 0;
    double ki = 0;
    double testCurrentA = 0;
    double samplePeriodUs = 0;
    QDateTime testedAt{};          // invalid when not known
    std::vector<float> samplesA{}; // 200, amperes
    // A gain search recommended these gains ("recommended": true; absent otherwise).
    bool recommended = false;
    // The line of the drive it ran on, as the Connect dialog names it
    // ("COM2 (/dev/ttyUSB1)"); a run of an older file takes the file's port.
    QString port{};
    // The session it ran in: its start, UTC, ISO 8601 to the millisecond, and
    // its number in the program's run ("2026-12-18T00:15:08.123Z #2"); empty
    // when not known (older files, axivane-cli).
    QString session{};

    friend bool operator==(const TuningRun&, const TuningRun&) = default;
};

struct TuningRuns {
    QDateTime savedAt;
    QString port;
    std::vector<TuningRun> runs;   // oldest first
};

QByteArray toJson(const TuningRuns& runs);

struct RunsParseResult {
    std::optional<TuningRuns> runs;
    QString error;  // one line: what is wrong and where
    explicit operator bool() const { return runs.has_value(); }
};

RunsParseResult parseRuns(const QByteArray& bytes);
// The same for a file on disk; one that cannot be read gets its message.
RunsParseResult loadRuns(const QString& path);

// Atomic: the old file stays whole unless the new one is complete on disk.
// Empty on success, else the message naming the file.
QString saveRuns(const QString& path, const TuningRuns& runs);

// Adds run at the end of the file at path, or makes the file when there is
// none. A file that is there but not a runs file is refused and left as it
// was. Empty on success, else why.
QString appendRun(const QString& path, const TuningRun& run, const QString& port);

} // namespace report
