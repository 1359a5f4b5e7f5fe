/*
 * Converts window runs to the report's TuningRun records and back, and saves runs and figures
 * through the report and files code. A run with no sampling period of its own takes the window's
 * on the way out. The searchRun and presentGains flags are not copied in either direction. Runs
 * files hold runs oldest first, so saving reverses the newest-first list and earlierRunsOf reads
 * the file from its end.
 */
#include "RunsFileExchange.h"

#include "files/AtomicFile.h"
#include "report/StepFigurePainter.h"

#include <algorithm>

namespace currentloop {

report::TuningRun tuningRun(const StepRun& run, double windowSamplePeriodUs)
{
    // A period of 0 marks a run of this window, which follows the window's setting.
    return {run.kp,          run.ki,         run.testCurrentA,
            run.samplePeriodUs > 0 ? run.samplePeriodUs : windowSamplePeriodUs,
            run.testedAt,    run.samplesA,   run.recommended,
            run.port,        run.session};
}

std::vector<report::TuningRun> tuningRuns(const std::vector<const StepRun*>& runs, double windowSamplePeriodUs)
{
    std::vector<report::TuningRun> converted;
    for (const StepRun* run : runs)
        converted.push_back(tuningRun(*run, windowSamplePeriodUs));
    return converted;
}

StepRun stepRun(const report::TuningRun& run)
{
    // Aggregate order: samples, Kp, Ki, test current, period and test time; an opened run keeps
    // the period from the file.
    StepRun opened{run.samplesA, run.kp, run.ki, run.testCurrentA, run.samplePeriodUs, run.testedAt};
    opened.recommended = run.recommended;
    opened.port = run.port;
    opened.session = run.session;
    return opened;
}

std::vector<StepRun> earlierRunsOf(const report::TuningRuns& file)
{
    std::vector<StepRun> runs;
    // From the file's end, so at most the three newest runs, newest first, as addEarlier expects.
    for (auto run = file.runs.rbegin(); run != file.runs.rend() && runs.size() < size_t(kKeptEarlierRuns); ++run)
        runs.push_back(stepRun(*run));
    return runs;
}

QString saveWindowRuns(const QString& path, const std::vector<const StepRun*>& runs, double windowSamplePeriodUs,
                       const QString& port)
{
    report::TuningRuns file;
    file.savedAt = QDateTime::currentDateTimeUtc();
    file.port = port;
    file.runs = tuningRuns(runs, windowSamplePeriodUs);
    std::reverse(file.runs.begin(), file.runs.end());  // the file keeps them oldest first
    return report::saveRuns(path, file);
}

files::SaveOutcome saveFigurePng(const QString& path, const std::vector<report::TuningRun>& runs, qreal scale,
                                 const std::optional<report::FigureWindow>& window)
{
    const QByteArray png = report::stepFigurePng(runs, scale, window);
    // With no picture nothing is written, so an existing file keeps its contents.
    if (png.isEmpty())
        return {false, path, QStringLiteral("the picture could not be made")};
    return files::saveAtomically(path, png);
}

files::SaveOutcome saveFigureSvg(const QString& path, const std::vector<report::TuningRun>& runs,
                                 const std::optional<report::FigureWindow>& window)
{
    return files::saveAtomically(path, report::stepFigureSvg(runs, window));
}

} // namespace currentloop
