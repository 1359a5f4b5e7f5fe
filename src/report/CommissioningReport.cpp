#include "CommissioningReport.h"

#include "FigureTextObject.h"
#include "StepFigurePainter.h"

#include "drivetasks/StepFigures.h"
#include "driveconfig/DriveTransfers.h"
#include "files/AtomicFile.h"
#include "link/Link.h"
#include "drive/RegisterMap.h"
#include "drive/Registers.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace report {

namespace reg = drivelink::reg;

namespace {

constexpr size_t kReportedRuns = 4;  // the latest and three earlier, as the window shows
// The report is laid out in units of 1/96 inch between margins of 20 mm at
// the sides, so the 170 mm of text on an A4 page (176 mm on Letter) are about
// 640 units wide; the figure takes 580. The top and bottom margins hold the
// header and the footer.
constexpr qreal kLayoutDpi = 96;
constexpr qreal kUnitsPerMm = kLayoutDpi / 25.4;
constexpr qreal kSideMarginMm = 20;
constexpr qreal kTopMarginMm = 22;
constexpr qreal kBottomMarginMm = 20;
constexpr qreal kHeaderGap = 8;            // units between the header or footer and the text
constexpr double kHeaderPoints = 8;
constexpr int kLeastRowsOnAPage = 3;      // a table never leaves fewer of its rows alone on a page
constexpr int kMostTableMoves = 8;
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

// A table whose header row heads it again on every page it runs onto.
QString table(const QStringList& headers, const QStringList& rows)
{
    QStringList escapedHeaders;
    for (const QString& header : headers)
        escapedHeaders << escaped(header);
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><thead>")
           + cells(escapedHeaders, "th") + QStringLiteral("</thead><tbody>") + rows.join(QString())
           + QStringLiteral("</tbody></table>");
}

QString timeText(const QDateTime& at)
{
    return at.isValid() ? at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") : kDash;
}

// Two label and value pairs a row, so the identity takes a third of page 1.
QString identity(const ReportContent& content)
{
    const ReportDetails& details = content.details;
    const std::array<std::pair<QString, QString>, 10> fields{{
        {QStringLiteral("Customer"), orDash(details.customer)},
        {QStringLiteral("Made"), timeText(content.madeAt)},
        {QStringLiteral("Machine or axis"), orDash(details.machine)},
        {QStringLiteral("Site"), orDash(details.site)},
        {QStringLiteral("Drive serial number"), orDash(details.driveSerial)},
        {QStringLiteral("Technician"), orDash(details.technician)},
        {QStringLiteral("Motor"), orDash(details.motor)},
        {QStringLiteral("Port"), orDash(content.port)},
        {QStringLiteral("Drive"), QStringLiteral("KR7040")},
        {QStringLiteral("Program"), escaped(QStringLiteral("Corvath Axivane for KR7040 %1").arg(content.programVersion))},
    }};
    QString rows;
    for (size_t i = 0; i < fields.size(); i += 2)
        rows += QStringLiteral("<tr><th>%1</th><td width=\"32%\">%2</td><th>%3</th><td>%4</td></tr>")
                    .arg(fields[i].first, fields[i].second, fields[i + 1].first, fields[i + 1].second);
    return QStringLiteral("<h1>KR7040 Commissioning Report</h1>"
                          "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">%1</table>")
        .arg(rows);
}

QString figureText(const drivetasks::StepFigures& figures, const drivetasks::Figure& samples)
{
    const auto ms = figures.msOf(samples);
    return ms.exists() ? QStringLiteral("%1 ms").arg(*ms.value, 0, 'f', 3) : kDash;
}

QString metText(bool met)
{
    return met ? QStringLiteral("<b>Met</b>") : QStringLiteral("<b>Not met</b>");
}

QString gainsText(const driveconfig::Configuration& configuration)
{
    const auto kp = configuration.valueOf(reg::CurrentLoopProportionalGain);
    const auto ki = configuration.valueOf(reg::CurrentLoopIntegralGain);
    if (!kp || !ki)
        return kDash;
    return QStringLiteral("Kp %1, Ki %2").arg(*kp).arg(*ki);
}

// The last step test at the drive's gains against the targets, or why there is none.
QString stepTestVerdict(const ReportContent& content)
{
    const TuningRun* run = runAtDriveGains(content);
    const bool anyOfSession = std::any_of(content.runs.begin(), content.runs.end(),
                                          [&content](const TuningRun& r) { return inReportSession(content, r); });
    if (!run && !content.session.isEmpty() && !anyOfSession)
        return QStringLiteral("No step test was made on this drive in this session.");
    if (!run && !content.session.isEmpty())
        return QStringLiteral("No step test of this session on this drive was run at these gains.");
    if (!run)
        return QStringLiteral("No step test in this report was run at these gains.");
    const auto figures = drivetasks::stepFigures(run->samplesA, run->testCurrentA, run->samplePeriodUs);
    const drivetasks::TuningTargets& targets = content.targets;
    const bool met = drivetasks::judge(figures, targets, int(run->samplesA.size())).met;
    const auto percent = [](const drivetasks::Figure& figure) {
        return figure.exists() ? QStringLiteral("%1 %").arg(*figure.value, 0, 'f', 1) : kDash;
    };
    return QStringLiteral("%1: overshoot %2 (at most %3 %), steady-state error %4 (within \u00b1%5 %), "
                          "settling \u00b12 % %6; test current %7 A, tested %8.")
        .arg(metText(met), percent(figures.overshootPercent))
        .arg(targets.maxOvershootPercent)
        .arg(percent(figures.steadyStateErrorPercent))
        .arg(targets.maxSteadyStateErrorPercent)
        .arg(figureText(figures, figures.settling2Samples))
        .arg(run->testCurrentA, 0, 'f', 2)
        .arg(timeText(run->testedAt));
}

QStringList recordsWithErrors(const drivetasks::ErrorRecords& records)
{
    QStringList withErrors;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        if (!records.flagNames(k).isEmpty())
            withErrors << QString::number(k);
    return withErrors;
}

QString errorLogState(const drivetasks::ErrorRecords& records)
{
    const QStringList withErrors = recordsWithErrors(records);
    return withErrors.isEmpty() ? QStringLiteral("No record holds an error.")
                                : QStringLiteral("Records holding errors: %1.").arg(withErrors.join(QStringLiteral(", ")));
}

QString summary(const ReportContent& content)
{
    const QString stored = content.settingsStored.isEmpty()
                               ? QStringLiteral("Not known to this report.")
                               : escaped(content.settingsStored);
    const QStringList rows{
        QStringLiteral("<tr><th width=\"28%\">Gains the drive holds</th><td>%1</td></tr>")
            .arg(gainsText(content.drive.configuration)),
        QStringLiteral("<tr><th>Step test at these gains</th><td>%1</td></tr>").arg(stepTestVerdict(content)),
        QStringLiteral("<tr><th>Settings stored in the drive</th><td>%1</td></tr>").arg(stored),
        QStringLiteral("<tr><th>Error log</th><td>%1</td></tr>").arg(errorLogState(content.drive.errors)),
    };
    return QStringLiteral("<h2>Summary</h2>"
                          "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">%1</table>")
        .arg(rows.join(QString()));
}

// Name, signature and date for each side; the technician's name as typed.
QString signatures(const ReportContent& content)
{
    const QString line = QStringLiteral("<br><br>");
    return QStringLiteral("<h2>Acceptance</h2>"
                          "<p>The drive was commissioned and handed over as this report describes.</p>"
                          "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">"
                          "<tr><th width=\"20%\"></th><th width=\"40%\">Technician</th><th>Customer</th></tr>"
                          "<tr><th>Name</th><td>%1</td><td>%2</td></tr>"
                          "<tr><th>Signature</th><td>%3</td><td>%3</td></tr>"
                          "<tr><th>Date</th><td>%3</td><td>%3</td></tr>"
                          "</table>")
        .arg(content.details.technician.trimmed().isEmpty() ? line : escaped(content.details.technician),
             line, line);
}

// A flag (a register that holds 0 or 1 and has no unit) reads on or off.
bool isFlag(quint16 number)
{
    const auto* info = reg::registerInfo(number, reg::kReadHolding);
    return info && info->minimum == 0 && info->maximum == 1 && !*info->unit;
}

// The report's own words where the window's caption has a slip of the pen or
// no caption names the register alone; the windows keep theirs.
constexpr auto kReportCaptions = std::to_array<std::pair<quint16, const char*>>({
    {reg::MircoStep, "Micro Step"},
    {reg::Amplitude1, "Amplitude 1"},
    {reg::Amplitude2, "Amplitude 2"},
    {reg::Amplitude3, "Amplitude 3"},
    {reg::ActiveEna, "ENA Active Level"},
    {reg::PulseInputModeChoice, "Input Settings"},
});

// What the window shows beside the register's box, in the report's words,
// else the register map's name.
QString settingName(quint16 number)
{
    for (const auto& [reportedReg, caption] : kReportCaptions)
        if (reportedReg == number)
            return QString::fromLatin1(caption);
    const QString caption = reg::caption(number).trimmed();
    return caption.isEmpty() ? driveconfig::registerName(number) : caption;
}

// Register 255's three bits as the window's option groups name them.
QString inputSettingsText(quint16 raw)
{
    return QStringLiteral("Input Mode %1, Active Edge %2, Direction Change %3")
        .arg(raw & reg::kInputModeCwCcwBit ? QStringLiteral("CW/CCW") : QStringLiteral("PUL/DIR"),
             raw & reg::kFallingEdgeBit ? QStringLiteral("Falling") : QStringLiteral("Rising"),
             raw & reg::kDirectionHighBit ? QStringLiteral("High") : QStringLiteral("Low"));
}

QString settingValue(quint16 number, quint16 raw)
{
    // A level reads as the window's options and check box say it.
    if (number == reg::AlarmSignal || number == reg::ActiveEna)
        return (raw & 1) ? QStringLiteral("Active High") : QStringLiteral("Active Low");
    if (number == reg::PulseInputModeChoice)
        return inputSettingsText(raw);
    if (isFlag(number))
        return raw ? QStringLiteral("on") : QStringLiteral("off");
    const QString inUnit = reg::valueText(number, raw);
    return inUnit.isEmpty() ? QString::number(raw) : inUnit;
}

// The registers of the configuration file, in its order: the setting's name
// as its window shows it, the value in its unit (on or off for a flag), the register
// number and the raw value.
QString configurationSection(const driveconfig::Configuration& configuration)
{
    QStringList rows;
    for (const driveconfig::RegisterValue& value : configuration.values)
        rows << cells({escaped(settingName(value.reg)), escaped(settingValue(value.reg, value.raw)),
                       QString::number(value.reg), QString::number(value.raw)});
    return QStringLiteral("<h2 style=\"page-break-before: always\">Drive configuration</h2>"
                          "<p>The working registers as read from the drive, the same registers as a saved "
                          "configuration file, each under the name of the setting its window shows.</p>")
           + table({QStringLiteral("Setting"), QStringLiteral("Value"), QStringLiteral("Register"),
                    QStringLiteral("Raw value")},
                   rows);
}

// The figure carries each run's figures in its own table; the table here
// says when and how each run was made.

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
    // The tuning starts a page of its own: the figure and its table together.
    QString html = QStringLiteral("<h2 style=\"page-break-before: always\">Current loop tuning</h2>");
    if (content.runs.empty())
        return html + QStringLiteral("<p>No step test is in this report.</p>");
    if (!content.runsSource.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(escaped(content.runsSource));
    html += recommendationAndHeldGains(content);
    html += QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>").arg(kFigureResource).arg(kFigureWidthUnits);
    QStringList settings;
    QStringList elsewhere;
    for (size_t i = 0; i < content.runs.size(); ++i) {
        const TuningRun& run = content.runs[i];
        const QStringList row{escaped(runLabel(int(i))), timeText(run.testedAt), QString::number(run.kp),
                              QString::number(run.ki), QStringLiteral("%1 A").arg(run.testCurrentA, 0, 'f', 2),
                              QStringLiteral("%1 \u00b5s").arg(run.samplePeriodUs)};
        if (inReportSession(content, run))
            settings << cells(row);
        else
            elsewhere << cells(row + QStringList{run.port.isEmpty() ? kDash : escaped(run.port)});
    }
    const QStringList headings{QStringLiteral("Run"), QStringLiteral("Tested"), QStringLiteral("Kp"),
                               QStringLiteral("Ki"), QStringLiteral("Test current"), QStringLiteral("Sampling period")};
    if (!settings.isEmpty())
        html += table(headings, settings);
    if (elsewhere.isEmpty())
        return html;
    // Not this drive's session: the summary does not speak of them.
    return html + QStringLiteral("<h3>Step tests from other sessions</h3>")
           + table(headings + QStringList{QStringLiteral("Port")}, elsewhere);
}

QString errorLogSection(const drivetasks::ErrorRecords& records)
{
    QStringList rows;
    for (int k = 0; k < reg::kErrorRecordCount; ++k) {
        const QStringList names = records.flagNames(k);
        rows << cells({QString::number(k), QString::number(reg::ErrorRecords + k),
                       QStringLiteral("0x%1").arg(records.values.at(size_t(k)), 4, 16, QLatin1Char('0')),
                       names.isEmpty() ? QStringLiteral("no error") : escaped(names.join(QStringLiteral(", ")))});
    }
    return QStringLiteral("<h2>Error log</h2><p>The drive's ten error records, each decoded from its low byte. %1</p>")
               .arg(errorLogState(records))
           + table({QStringLiteral("Record"), QStringLiteral("Register"), QStringLiteral("Value"), QStringLiteral("Errors")},
                   rows);
}

// Customer, machine, drive serial and the report's date: on every page, so a
// page that comes loose still says whose drive it is.
QString pageHeader(const ReportContent& content)
{
    const ReportDetails& details = content.details;
    const auto shown = [](const QString& text) { return text.trimmed().isEmpty() ? kDash : text.simplified(); };
    return QStringLiteral("Customer: %1    Machine: %2    Drive serial: %3    Date: %4")
        .arg(shown(details.customer), shown(details.machine), shown(details.driveSerial),
             content.madeAt.isValid() ? content.madeAt.toUTC().date().toString(Qt::ISODate) : kDash);
}

// The heading a table belongs to: the nearest heading before it.
QTextBlock headingBefore(const QTextTable& table)
{
    QTextBlock block = table.document()->findBlock(table.firstPosition()).previous();
    while (block.isValid() && block.blockFormat().headingLevel() == 0)
        block = block.previous();
    return block;
}

// A table a page break cuts leaves at least kLeastRowsOnAPage of its rows on
// either side; otherwise it goes to the next page with its heading. One
// table moved can move the next, so the layout is looked at again.
void keepTableRowsTogether(QTextDocument& document)
{
    const qreal pageHeight = document.pageSize().height();
    const auto pageOf = [&document, pageHeight](const QTextBlock& block) {
        return int(document.documentLayout()->blockBoundingRect(block).top() / pageHeight);
    };
    for (int round = 0; round < kMostTableMoves; ++round) {
        bool moved = false;
        for (QTextFrame* frame : document.rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table)
                continue;
            QList<int> pages;
            for (int row = table->format().headerRowCount(); row < table->rows(); ++row)
                pages << pageOf(table->cellAt(row, 0).firstCursorPosition().block());
            if (pages.isEmpty() || pages.first() == pages.last())
                continue;
            const qsizetype onFirstPage = pages.count(pages.first());
            const qsizetype onLastPage = pages.count(pages.last());
            if (onFirstPage >= kLeastRowsOnAPage && onLastPage >= kLeastRowsOnAPage)
                continue;
            QTextBlock heading = headingBefore(*table);
            if (!heading.isValid() || heading.blockFormat().pageBreakPolicy().testFlag(QTextFormat::PageBreak_AlwaysBefore))
                continue;   // already at the top of a page: a break would not help
            QTextCursor cursor(heading);
            QTextBlockFormat format = heading.blockFormat();
            format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(format);
            moved = true;
            break;
        }
        if (!moved)
            return;
    }
}

// Each page of the laid-out document inside body (in layout units), with the
// header above it and "page n of N" below.
void printPages(QTextDocument& document, QPdfWriter& writer, const QRectF& body, const QString& header)
{
    QPainter painter(&writer);
    painter.scale(writer.resolution() / kLayoutDpi, writer.resolution() / kLayoutDpi);
    // The painter draws in layout units, so the header's font is sized in them
    // too; a size in points would be taken at the writer's resolution.
    QFont small = document.defaultFont();
    small.setPixelSize(qRound(kHeaderPoints * kLayoutDpi / 72));
    const QFontMetricsF metrics(small);
    const int pages = document.pageCount();
    const qreal lineHeight = metrics.height();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.translate(body.left(), body.top() - page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(small);
        painter.setPen(Qt::black);
        const QRectF headerLine(body.left(), body.top() - kHeaderGap - lineHeight, body.width(), lineHeight);
        painter.drawText(headerLine, Qt::AlignLeft | Qt::AlignBottom,
                         metrics.elidedText(header, Qt::ElideRight, body.width()));
        painter.drawLine(QPointF(body.left(), headerLine.bottom() + 2), QPointF(body.right(), headerLine.bottom() + 2));
        const QRectF footerLine(body.left(), body.bottom() + kHeaderGap, body.width(), lineHeight);
        painter.drawText(footerLine, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("KR7040 Commissioning Report"));
        painter.drawText(footerLine, Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("page %1 of %2").arg(page + 1).arg(pages));
    }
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

const TuningRun* runAtDriveGains(const ReportContent& content)
{
    const auto kp = content.drive.configuration.valueOf(reg::CurrentLoopProportionalGain);
    const auto ki = content.drive.configuration.valueOf(reg::CurrentLoopIntegralGain);
    for (const TuningRun& run : content.runs)
        if (kp && ki && run.kp == *kp && run.ki == *ki && inReportSession(content, run))
            return &run;
    return nullptr;
}

bool inReportSession(const ReportContent& content, const TuningRun& run)
{
    return content.session.isEmpty() || run.session == content.session;
}

QString reportHtml(const ReportContent& content)
{
    return QStringLiteral("<html><body>") + identity(content) + summary(content) + signatures(content)
           + configurationSection(content.drive.configuration) + runsSection(content)
           + errorLogSection(content.drive.errors) + QStringLiteral("</body></html>");
}

QByteArray reportPdf(const ReportContent& content, QPageSize::PageSizeId pageSize)
{
    // The layout's units are 1/96 inch whatever the screen: the margins, the
    // figure's width and the painter's scale are worked out in them.
    QImage layoutDevice(1, 1, QImage::Format_RGB32);
    layoutDevice.setDotsPerMeterX(qRound(kLayoutDpi / 0.0254));
    layoutDevice.setDotsPerMeterY(qRound(kLayoutDpi / 0.0254));
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&layoutDevice);
    QFont font = document.defaultFont();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(kBodyPoints);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("th { background-color: #e8e8e8; text-align: left; }"
                                                 "h1 { font-size: 16pt; } h2 { font-size: 12pt; }"));
    document.setHtml(reportHtml(content));
    if (!content.runs.empty()) {
        FigureTextObject::registerWith(document, content.runs);
        FigureTextObject::replaceImage(document, kFigureResource, kFigureWidthUnits);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(pageSize));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("KR7040 Commissioning Report"));
    writer.setCreator(QStringLiteral("Corvath Axivane for KR7040 %1").arg(content.programVersion));
    const QSizeF paper = QPageSize(pageSize).size(QPageSize::Millimeter) * kUnitsPerMm;
    const QRectF body(kSideMarginMm * kUnitsPerMm, kTopMarginMm * kUnitsPerMm,
                      paper.width() - 2 * kSideMarginMm * kUnitsPerMm,
                      paper.height() - (kTopMarginMm + kBottomMarginMm) * kUnitsPerMm);
    document.setPageSize(body.size());
    keepTableRowsTogether(document);
    printPages(document, writer, body, pageHeader(content));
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
