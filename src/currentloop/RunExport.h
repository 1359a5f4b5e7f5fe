#pragma once

#include "RunHistory.h"

#include "files/AtomicFile.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QImage;
class QWidget;

// Saving the step tests of the Current Loop window: the samples as CSV, the
// figure (axes, target, legend and figures) as PNG or SVG. The file is chosen
// through a seam so that tests need no dialog.
namespace currentloop {

enum class ExportKind { Csv, Png, PngDoubleSize, Svg };

struct ExportTarget {
    QString path;
    ExportKind kind = ExportKind::Csv;
};

// Which part of the record a file holds: all 200 samples of every run, or
// only what the plot shows at its present zoom level.
enum class ExportExtent { WholeRecord, VisibleRange };

// The form a file gets follows the name the user typed, whatever type the
// dialog had selected: "fig.png" with the CSV type selected is a PNG figure.
// The selected type only decides between forms that share an extension (the
// PNG at twice the size) and the form of a name without an extension (the
// dialog gives such a name the type's). Either the target or, for an
// extension of no form, why not.
struct ResolvedExport {
    std::optional<ExportTarget> target;
    QString refusal;
};
ResolvedExport resolveExportTarget(const ExportTarget& asked);

// Asks where to save and in which form; nullopt when the user cancels.
// The dialog's title says what is exported: all runs, or the visible range.
using ExportAsker = std::function<std::optional<ExportTarget>(QWidget* parent, const QString& title)>;

// The save dialog with one filter per form; a name typed without a suffix
// gets the filter's (".csv", ".png" or ".svg").
ExportAsker fileDialogAsker();

// One header row per run (its label, Kp, Ki, test current and sampling
// period), a blank line, then one row per sample: index, time in ms and the
// current of each run in amperes. runs are newest first; the first is
// labelled "latest", the others "earlier 1" to "earlier 3".
QString runsCsv(const std::vector<const StepRun*>& runs, double samplePeriodUs);
// The same with only the sample rows from firstSample to lastSample (both
// included, clipped to 0 to 199); the rows keep their sample numbers.
QString runsCsv(const std::vector<const StepRun*>& runs, double samplePeriodUs, int firstSample, int lastSample);

// Writes atomically: the old file stays as it was unless the whole new one
// got written and flushed.
files::SaveOutcome saveText(const QString& path, const QString& text);
files::SaveOutcome saveImage(const QString& path, const QImage& image);

} // namespace currentloop
