#pragma once

#include "files/AtomicFile.h"

#include "RunHistory.h"

#include "report/StepFigurePainter.h"
#include "report/TuningRuns.h"

#include <QString>

#include <optional>
#include <vector>

// The window's runs as the tuning-runs file and the exported figure know
// them, and back: Save Runs…, Open Runs… and the figure of Export.
namespace currentloop {

// A window run with its sampling period: its own when it came from a file,
// otherwise the window's setting.
report::TuningRun tuningRun(const StepRun& run, double windowSamplePeriodUs);
// runs newest first, as the history gives them.
std::vector<report::TuningRun> tuningRuns(const std::vector<const StepRun*>& runs, double windowSamplePeriodUs);
StepRun stepRun(const report::TuningRun& run);

// The runs of a file to show as earlier runs: its newest first, at most three.
std::vector<StepRun> earlierRunsOf(const report::TuningRuns& file);

// The runs file of the window's runs, oldest first. Empty on success, else
// the message.
QString saveWindowRuns(const QString& path, const std::vector<const StepRun*>& runs, double windowSamplePeriodUs,
                       const QString& port);

// The self-explaining figure, written atomically. Empty on success, else why.
// With a window, the figure shows only that part of the record.
files::SaveOutcome saveFigurePng(const QString& path, const std::vector<report::TuningRun>& runs, qreal scale,
                                 const std::optional<report::FigureWindow>& window = std::nullopt);
files::SaveOutcome saveFigureSvg(const QString& path, const std::vector<report::TuningRun>& runs,
                                 const std::optional<report::FigureWindow>& window = std::nullopt);

} // namespace currentloop
