#include "RunExport.h"

#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace currentloop {

namespace {

const QString kCsvFilter = QStringLiteral("CSV, samples of every run (*.csv)");
const QString kPngFilter = QStringLiteral("PNG, figure (*.png)");
const QString kPngDoubleFilter = QStringLiteral("PNG, figure at twice the size (*.png)");
const QString kSvgFilter = QStringLiteral("SVG, figure (*.svg)");

// Shortest text that reads back as the same number: samples are multiples of
// 1/1024 A, so 0.0009765625 stays exact.
QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString runLabel(size_t index)
{
    return index == 0 ? QStringLiteral("latest") : QStringLiteral("earlier %1").arg(index);
}

} // namespace

ExportAsker fileDialogAsker()
{
    return [](QWidget* parent) -> std::optional<ExportTarget> {
        QString filter = kCsvFilter;
        const QString path = QFileDialog::getSaveFileName(
            parent, QStringLiteral("Export Step Tests"), QString(),
            QStringList{kCsvFilter, kPngFilter, kPngDoubleFilter, kSvgFilter}.join(QStringLiteral(";;")), &filter);
        if (path.isEmpty())
            return std::nullopt;
        if (filter == kPngFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("png")), ExportKind::Png};
        if (filter == kPngDoubleFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("png")), ExportKind::PngDoubleSize};
        if (filter == kSvgFilter)
            return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("svg")), ExportKind::Svg};
        return ExportTarget{ui::withDefaultSuffix(path, QStringLiteral("csv")), ExportKind::Csv};
    };
}

QString runsCsv(const std::vector<const StepRun*>& runs, double samplePeriodUs)
{
    QStringList lines{QStringLiteral("run,Kp,Ki,test current (A),sampling period (us)")};
    for (size_t r = 0; r < runs.size(); ++r)
        lines << QStringList{runLabel(r), number(runs[r]->kp), number(runs[r]->ki),
                             number(runs[r]->testCurrentA), number(samplePeriodUs)}
                     .join(QLatin1Char(','));
    lines << QString();

    QStringList columns{QStringLiteral("sample"), QStringLiteral("time (ms)")};
    size_t sampleCount = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        columns << runLabel(r) + QStringLiteral(" (A)");
        sampleCount = std::max(sampleCount, runs[r]->samplesA.size());
    }
    lines << columns.join(QLatin1Char(','));
    for (size_t k = 0; k < sampleCount; ++k) {
        // 3 samples at 50 us: 150 / 1000 = 0.15 ms, one rounding only.
        QStringList row{number(double(k)), number(double(k) * samplePeriodUs / 1000.0)};
        for (const StepRun* run : runs)
            row << (k < run->samplesA.size() ? number(run->samplesA[k]) : QString());
        lines << row.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

files::SaveOutcome saveText(const QString& path, const QString& text)
{
    return files::saveAtomically(path, text.toUtf8());
}

files::SaveOutcome saveImage(const QString& path, const QImage& image)
{
    return files::saveAtomically(path, [&image](QIODevice& device) {
        QImageWriter writer(&device, "png");
        return writer.write(image);
    });
}

} // namespace currentloop
