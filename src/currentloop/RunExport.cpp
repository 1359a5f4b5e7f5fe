/*
 * Helpers for exporting step tests. fileDialogAsker asks for a path and takes the form from the
 * selected filter; resolveExportTarget then lets the typed extension override that form, or
 * refuses an unknown one. runsCsv builds the CSV text from a header block and
 * drivetasks::samplesTable, and its ranged overload cuts sample rows from that same text. saveText
 * and saveImage hand the bytes to files::saveAtomically.
 */
#include "RunExport.h"

#include "drivetasks/SamplesCsv.h"
#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>

namespace currentloop {

using drivetasks::csvNumber;

namespace {

// The dialog reports the selected filter as one of these strings, so the comparisons in
// fileDialogAsker need them to match the list passed to it exactly.
const QString kCsvFilter = QStringLiteral("CSV, samples of every run (*.csv)");
const QString kPngFilter = QStringLiteral("PNG, figure (*.png)");
const QString kPngDoubleFilter = QStringLiteral("PNG, figure at twice the size (*.png)");
const QString kSvgFilter = QStringLiteral("SVG, figure (*.svg)");

QString runLabel(size_t index)
{
    return index == 0 ? QStringLiteral("latest") : QStringLiteral("earlier %1").arg(index);
}

ExportKind kindOfExtension(const QString& suffix, ExportKind selected)
{
    if (suffix == QLatin1String("csv"))
        return ExportKind::Csv;
    if (suffix == QLatin1String("svg"))
        return ExportKind::Svg;
    // Only "png" reaches this point; the selected kind decides between the normal and the
    // double-size PNG.
    return selected == ExportKind::PngDoubleSize ? ExportKind::PngDoubleSize : ExportKind::Png;
}

} // namespace

ResolvedExport resolveExportTarget(const ExportTarget& asked)
{
    const QString suffix = QFileInfo(asked.path).suffix().toLower();
    // A name without an extension keeps the form the dialog chose.
    if (suffix.isEmpty())
        return {asked, {}};
    static const QStringList known{QStringLiteral("csv"), QStringLiteral("png"), QStringLiteral("svg")};
    // The suffix was lowered, so "FIG.PNG" counts as png.
    if (!known.contains(suffix))
        return {std::nullopt,
                QStringLiteral("%1 is not a name Export can write: it saves samples as .csv and the figure as "
                               ".png or .svg.")
                    .arg(QFileInfo(asked.path).fileName())};
    return {ExportTarget{asked.path, kindOfExtension(suffix, asked.kind)}, {}};
}

ExportAsker fileDialogAsker()
{
    return [](QWidget* parent, const QString& title) -> std::optional<ExportTarget> {
        // The CSV filter is preselected; the dialog overwrites this string with the filter the
        // user ends on.
        QString filter = kCsvFilter;
        const QString path = QFileDialog::getSaveFileName(
            parent, title, QString(),
            QStringList{kCsvFilter, kPngFilter, kPngDoubleFilter, kSvgFilter}.join(QStringLiteral(";;")), &filter);
        if (path.isEmpty())
            return std::nullopt;
        if (filter == kPngFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("png")), ExportKind::Png};
        if (filter == kPngDoubleFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("png")), ExportKind::PngDoubleSize};
        if (filter == kSvgFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("svg")), ExportKind::Svg};
        // Any other filter, CSV included, saves samples.
        return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("csv")), ExportKind::Csv};
    };
}

QString runsCsv(const std::vector<const StepRun*>& runs, double samplePeriodUs)
{
    QStringList lines{QStringLiteral("run,Kp,Ki,test current (A),sampling period (us)")};
    for (size_t r = 0; r < runs.size(); ++r)
        lines << QStringList{runLabel(r), csvNumber(runs[r]->kp), csvNumber(runs[r]->ki),
                             csvNumber(runs[r]->testCurrentA), csvNumber(samplePeriodUs)}
                     .join(QLatin1Char(','));
    // This blank line ends the header block; the ranged overload finds the sample rows by it.
    lines << QString();

    QStringList titles;
    std::vector<std::span<const float>> columns;
    for (size_t r = 0; r < runs.size(); ++r) {
        titles << runLabel(r) + QStringLiteral(" (A)");
        columns.emplace_back(runs[r]->samplesA);
    }
    const QString headerRows = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return headerRows + drivetasks::samplesTable(titles, columns, samplePeriodUs);
}

QString runsCsv(const std::vector<const StepRun*>& runs, double samplePeriodUs, int firstSample, int lastSample)
{
    // The whole table, then its sample rows outside the range dropped: the
    // header block ends at the first blank line, the column titles follow it,
    // and row k after them is sample k.
    const QStringList lines = runsCsv(runs, samplePeriodUs).split(QLatin1Char('\n'));
    const qsizetype firstRow = lines.indexOf(QString()) + 2;
    const int first = std::max(0, firstSample);
    // Splitting on the final '\n' leaves one empty string at the end; with 200 samples and
    // firstRow 5 the list has 206 entries, giving a last sample of 199.
    const int last = std::min(int(lines.size() - firstRow) - 2, lastSample); // the text ends in '\n'
    QStringList kept = lines.mid(0, firstRow);
    // An empty range, such as 250 to 300, keeps only the header block and column titles.
    if (last >= first)
        kept << lines.mid(firstRow + first, last - first + 1);
    return kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

files::SaveOutcome saveText(const QString& path, const QString& text)
{
    return files::saveAtomically(path, text.toUtf8());
}

files::SaveOutcome saveImage(const QString& path, const QImage& image)
{
    return files::saveAtomically(path, [&image](QIODevice& device) {
        // Always encoded as PNG, whatever suffix the path has.
        QImageWriter writer(&device, "png");
        return writer.write(image);
    });
}

} // namespace currentloop
