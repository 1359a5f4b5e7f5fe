#include "CommissioningReport.h"

#include "StepFigurePainter.h"

#include "drivetasks/StepFigures.h"
#include "driveconfig/DriveTransfers.h"
#include "files/AtomicFile.h"
#include "link/Link.h"
#include "drive/RegisterMap.h"
#include "drive/Registers.h"

#include <QBuffer>
#include <QImage>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace report {

namespace reg = drivelink::reg;

namespace {

constexpr size_t kReportedRuns = 4;  // the latest and three earlier, as the window shows
// The figure is drawn at 2.5 times its size: about 250 dots an inch across
// the width of an A4 page between its margins.
constexpr qreal kFigureScale = 2.5;
// QTextDocument::print() gives an unpaginated document margins of 2 cm and
// puts the page number in the bottom one: the writer adds none of its own.
// Its layout is in units of 1/96 inch, so the 170 mm of text on an A4 page
// (176 mm on Letter) are about 640 units wide; the figure takes 580.
constexpr int kFigureWidthUnits = 580;
constexpr double kBodyPoints = 9.5;
const QString kFigureResource = QStringLiteral("stepfigure.png");
const QString kDash = QStringLiteral("\u2014");

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString orDash(const QString& text)
{
    return text.trimmed().isEmpty() ? kDash : escaped(text);
}

QString cells(const QStringList& texts, const char* tag = "td")
{
    QString row = QStringLiteral("<tr>");
    for (const QString& text : texts)
        row += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), text);
    return row + QStringLiteral("</tr>");
}

QString table(const QStringList& headers, const QStringList& rows)
{
    QStringList escapedHeaders;
    for (const QString& header : headers)
        escapedHeaders << escaped(header);
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">")
           + cells(escapedHeaders, "th") + rows.join(QString()) + QStringLiteral("</table>");
}

QString timeText(const QDateTime& at)
{
    return at.isValid() ? at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") : kDash;
}

QString header(const ReportContent& content)
{
    const QStringList rows{
        cells({QStringLiteral("Program"), escaped(QStringLiteral("Corvath Axivane for KR7040 %1").arg(content.programVersion))}),
        cells({QStringLiteral("Made"), timeText(content.madeAt)}),
        cells({QStringLiteral("Port"), orDash(content.port)}),
        cells({QStringLiteral("Site"), orDash(content.site)}),
        cells({QStringLiteral("Technician"), orDash(content.technician)}),
    };
    return QStringLiteral("<h1>KR7040 Commissioning Report</h1>"
                          "<table cellspacing=\"0\" cellpadding=\"2\">%1</table>")
        .arg(rows.join(QString()));
}

// The registers of the configuration file, in its order: number, the name the
// register map gives it, the value in its unit and the raw value.
QString configurationSection(const driveconfig::Configuration& configuration)
{
    QStringList rows;
    for (const driveconfig::RegisterValue& value : configuration.values) {
        const QString inUnit = drivelink::reg::valueText(value.reg, value.raw);
        rows << cells({QString::number(value.reg), escaped(driveconfig::registerName(value.reg)),
                       escaped(inUnit.isEmpty() ? QString::number(value.raw) : inUnit), QString::number(value.raw)});
    }
    return QStringLiteral("<h2>Drive configuration</h2>"
                          "<p>The working registers as read from the drive, the same registers as a saved "
                          "configuration file.</p>")
           + table({QStringLiteral("Register"), QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Raw value")},
                   rows);
}

QString figureText(const drivetasks::StepFigures& figures, const drivetasks::Figure& samples)
{
    const auto ms = figures.msOf(samples);
    return ms.exists() ? QStringLiteral("%1 ms").arg(*ms.value, 0, 'f', 3) : kDash;
}

QString percentText(const drivetasks::Figure& figure)
{
    return figure.exists() ? QStringLiteral("%1 %").arg(*figure.value, 0, 'f', 1) : kDash;
}

// "Recommended by the gain search: Earlier 2, Kp 11014, Ki 4871." and which
// run, if any, was tested with the gains the drive holds.
QString recommendationAndHeldGains(const ReportContent& content)
{
    QString html;
    const auto& runs = content.runs;
    if (const auto recommended = std::find_if(runs.begin(), runs.end(), [](const TuningRun& run) { return run.recommended; });
        recommended != runs.end())
        html += QStringLiteral("<p>Recommended by the gain search: %1, Kp %2, Ki %3.</p>")
                    .arg(escaped(runLabel(int(recommended - runs.begin()))))
                    .arg(recommended->kp)
                    .arg(recommended->ki);
    const auto held = heldGains(content.drive);
    if (!held)
        return html;
    const auto ofHeld = std::find_if(runs.begin(), runs.end(), [&held](const TuningRun& run) {
        return run.kp == held->kp && run.ki == held->ki;
    });
    const QString which = ofHeld == runs.end()
                              ? QStringLiteral("no run in this report was tested with them")
                              : QStringLiteral("%1 was tested with them").arg(escaped(runLabel(int(ofHeld - runs.begin()))));
    return html + QStringLiteral("<p>The drive holds Kp %1, Ki %2: %3.</p>").arg(held->kp).arg(held->ki).arg(which);
}

QString runsSection(const ReportContent& content)
{
    // The tuning starts a page of its own: the figure and its tables together.
    QString html = QStringLiteral("<h2 style=\"page-break-before: always\">Current loop tuning</h2>");
    if (content.runs.empty())
        return html + QStringLiteral("<p>No step test is in this report.</p>");
    if (!content.runsSource.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(escaped(content.runsSource));
    html += recommendationAndHeldGains(content);
    html += QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>").arg(kFigureResource).arg(kFigureWidthUnits);
    QStringList settings;
    QStringList results;
    for (size_t i = 0; i < content.runs.size(); ++i) {
        const TuningRun& run = content.runs[i];
        const auto figures = drivetasks::stepFigures(run.samplesA, run.testCurrentA, run.samplePeriodUs);
        const QString label = escaped(runLabel(int(i)));
        settings << cells({label, timeText(run.testedAt), QString::number(run.kp), QString::number(run.ki),
                           QStringLiteral("%1 A").arg(run.testCurrentA, 0, 'f', 2),
                           QStringLiteral("%1 \u00b5s").arg(run.samplePeriodUs)});
        results << cells({label, figureText(figures, figures.riseSamples), percentText(figures.overshootPercent),
                          figureText(figures, figures.settling2Samples), figureText(figures, figures.settling5Samples),
                          percentText(figures.steadyStateErrorPercent),
                          figures.peakA.exists() ? QStringLiteral("%1 A").arg(*figures.peakA.value, 0, 'f', 3) : kDash});
    }
    return html
           + table({QStringLiteral("Run"), QStringLiteral("Tested"), QStringLiteral("Kp"), QStringLiteral("Ki"),
                    QStringLiteral("Test current"), QStringLiteral("Sampling period")},
                   settings)
           + QStringLiteral("<p></p>")
           + table({QStringLiteral("Run"), QStringLiteral("Rise 10-90 %"), QStringLiteral("Overshoot"),
                    QStringLiteral("Settling \u00b12 %"), QStringLiteral("Settling \u00b15 %"),
                    QStringLiteral("Steady-state error"), QStringLiteral("Peak")},
                   results);
}

QString errorLogSection(const drivetasks::ErrorRecords& records)
{
    QStringList rows;
    QStringList withErrors;
    for (int k = 0; k < reg::kErrorRecordCount; ++k) {
        const QStringList names = records.flagNames(k);
        if (!names.isEmpty())
            withErrors << QString::number(k);
        rows << cells({QString::number(k), QString::number(reg::ErrorRecords + k),
                       QStringLiteral("0x%1").arg(records.values.at(size_t(k)), 4, 16, QLatin1Char('0')),
                       names.isEmpty() ? QStringLiteral("no error") : escaped(names.join(QStringLiteral(", ")))});
    }
    const QString summary = withErrors.isEmpty()
                                ? QStringLiteral("No record holds an error.")
                                : QStringLiteral("Records holding errors: %1.").arg(withErrors.join(QStringLiteral(", ")));
    return QStringLiteral("<h2>Error log</h2><p>The drive's ten error records, each decoded from its low byte. %1</p>")
               .arg(summary)
           + table({QStringLiteral("Record"), QStringLiteral("Register"), QStringLiteral("Value"), QStringLiteral("Errors")},
                   rows);
}

} // namespace

std::optional<DriveState> readDriveState(drivelink::Link& link, QString* failure)
{
    quint16 failed = 0;
    auto configuration = driveconfig::readConfiguration(link, &failed);
    if (!configuration) {
        if (failure)
            *failure = QStringLiteral("%1 (%2)").arg(driveconfig::registerName(failed)).arg(failed);
        return std::nullopt;
    }
    const auto errors = drivetasks::readErrorRecords(link);
    if (!errors) {
        if (failure)
            *failure = QStringLiteral("the error records (16 to 25)");
        return std::nullopt;
    }
    return DriveState{std::move(*configuration), *errors};
}

std::vector<TuningRun> latestRuns(const TuningRuns& file, std::optional<drivetasks::Gains> held)
{
    const std::vector<TuningRun> newestFirst(file.runs.rbegin(), file.runs.rend());
    std::vector<bool> chosen(newestFirst.size(), false);
    size_t count = 0;
    const auto choose = [&](auto&& wanted) {
        for (size_t i = 0; i < newestFirst.size() && count < kReportedRuns; ++i)
            if (wanted(newestFirst[i])) {
                if (!chosen[i])
                    chosen[i] = true, ++count;
                return;
            }
    };
    choose([](const TuningRun&) { return true; });
    choose([](const TuningRun& run) { return run.recommended; });
    if (held)
        choose([&held](const TuningRun& run) { return run.kp == held->kp && run.ki == held->ki; });
    for (size_t i = 0; i < newestFirst.size() && count < kReportedRuns; ++i)
        if (!chosen[i])
            chosen[i] = true, ++count;
    std::vector<TuningRun> runs;
    for (size_t i = 0; i < newestFirst.size(); ++i)
        if (chosen[i])
            runs.push_back(newestFirst[i]);
    return runs;
}

std::optional<drivetasks::Gains> heldGains(const DriveState& drive)
{
    const auto kp = drive.configuration.valueOf(reg::CurrentLoopProportionalGain);
    const auto ki = drive.configuration.valueOf(reg::CurrentLoopIntegralGain);
    if (!kp || !ki)
        return std::nullopt;
    return drivetasks::Gains{*kp, *ki};
}

QPageSize::PageSizeId pageSizeFor(const QLocale& locale)
{
    return locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

QString reportHtml(const ReportContent& content)
{
    return QStringLiteral("<html><body>") + header(content) + configurationSection(content.drive.configuration)
           + runsSection(content) + errorLogSection(content.drive.errors) + QStringLiteral("</body></html>");
}

QByteArray reportPdf(const ReportContent& content, QPageSize::PageSizeId pageSize)
{
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(kBodyPoints);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("th { background-color: #e8e8e8; text-align: left; }"
                                                 "h1 { font-size: 16pt; } h2 { font-size: 12pt; }"));
    if (!content.runs.empty())
        document.addResource(QTextDocument::ImageResource, QUrl(kFigureResource),
                             stepFigureImage(content.runs, kFigureScale));
    document.setHtml(reportHtml(content));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(pageSize));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("KR7040 Commissioning Report"));
    writer.setCreator(QStringLiteral("Corvath Axivane for KR7040 %1").arg(content.programVersion));
    document.print(&writer);
    return bytes;
}

QString saveReport(const QString& path, const ReportContent& content, QPageSize::PageSizeId pageSize)
{
    const QByteArray pdf = reportPdf(content, pageSize);
    if (pdf.isEmpty())
        return QStringLiteral("the report could not be rendered");
    return files::saveAtomically(path, pdf).message();
}

} // namespace report
