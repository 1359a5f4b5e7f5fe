/*
 * Shows the runs of a RunHistory under the response plot, lets the technician set the sampling
 * period, and moves runs to and from files. Every change to the runs or the period goes through
 * showRuns, which rebuilds the figures table, hands the earlier runs to the plot as faded curves,
 * refreshes the readout and then sets which buttons are enabled. The sampling period is kept in
 * the user settings and applies to every run that does not carry its own. While the runs are
 * locked, all of the strip's controls are disabled. Export and Save ask for a file again until a
 * write succeeds or is cancelled, and fileWritten_ is told each path written.
 */
#include "FiguresStrip.h"

#include "FiguresTable.h"
#include "PlotAxes.h"
#include "ResponsePlot.h"
#include "RunsFileExchange.h"
#include "drivetasks/StepFigures.h"
#include "ui/MessageBoxes.h"
#include "ui/QtFileDialogs.h"
#include "ui/FileDialogs.h"
#include "ui/UserSettings.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace currentloop {

using drivetasks::Figure;
using drivetasks::StepFigures;
using drivetasks::kDefaultSamplePeriodUs;
using drivetasks::kLeastSamplePeriodUs;
using drivetasks::kMostSamplePeriodUs;
using drivetasks::stepFigures;

namespace {

// Settings key for the sampling period: savedSamplePeriodUs reads it, and samplePeriodChanged
// writes it on each change of the box.
const QString kSamplePeriodKey = QStringLiteral("CurrentLoop/samplePeriodUs");
const QString kSaveRunsTitle = QStringLiteral("Save Runs");
const QString kOpenRunsTitle = QStringLiteral("Open Runs");

const QString kDash = QStringLiteral("\u2014");
// The latest run plus kKeptEarlierRuns earlier ones; the table's fixed height holds exactly this
// many rows.
constexpr int kRows = 1 + kKeptEarlierRuns;
constexpr int kRowHeight = 30;   // two lines of an 8-point font
constexpr int kRunColumnWidth = 104;
constexpr int kFigureColumnWidth = 55;
constexpr int kSwatchPixels = 9;

// Column order of the table; it also indexes kColumns, and columnCount sizes both.
enum Column {
    runColumn,
    riseColumn,
    overshootColumn,
    settling2Column,
    settling5Column,
    errorColumn,
    peakColumn,
    columnCount
};

struct ColumnTitle {
    QString header;
    QString description;
};

// Each header's description serves as its tooltip and as the "what" that begins the tooltip of
// every cell in that column.
const std::array<ColumnTitle, columnCount> kColumns{{
    {QStringLiteral("Run"), QStringLiteral("Kp, Ki and test current of the run, in its curve's colour")},
    {QStringLiteral("Rise\n10-90 %"), QStringLiteral("Rise time from 10 % to 90 % of the final value")},
    {QStringLiteral("Over-\nshoot"), QStringLiteral("Overshoot of the peak, in percent of the final value")},
    {QStringLiteral("Settle\n\u00b12 %"), QStringLiteral("Settling time to within \u00b12 % of the final value")},
    {QStringLiteral("Settle\n\u00b15 %"), QStringLiteral("Settling time to within \u00b15 % of the final value")},
    {QStringLiteral("Steady\nerror"),
     QStringLiteral("Steady-state error in percent of the test current (final value: mean of the last 10 % of the samples)")},
    {QStringLiteral("Peak"), QStringLiteral("Peak current")},
}};

QString runName(int row)
{
    // Row 0 is the newest run, as runs_.all() gives them; row 3 reads "Earlier run 3".
    return row == 0 ? QStringLiteral("Latest run") : QStringLiteral("Earlier run %1").arg(row);
}

// What a search made of the run, after its name: ", recommended by the gain search".
QString searchMark(const StepRun& run)
{
    // Recommended is tested first, so a run that is both recommended and the search's starting
    // gains is named only as recommended.
    if (run.recommended)
        return QStringLiteral(", recommended by the gain search");
    if (run.presentGains)
        return QStringLiteral(", the drive's gains when the gain search began");
    return {};
}

QIcon swatch(const QColor& color)
{
    QPixmap pixmap(kSwatchPixels, kSwatchPixels);
    pixmap.fill(color);
    // The temporary painter draws a one-pixel outline in its default pen and ends painting at the
    // end of this statement, before the pixmap goes into the icon; width - 1 keeps the outline
    // within 9 pixels.
    QPainter(&pixmap).drawRect(0, 0, kSwatchPixels - 1, kSwatchPixels - 1);
    return QIcon(pixmap);
}

QTableWidgetItem* cell(const QString& text, const QString& tip)
{
    auto* item = new QTableWidgetItem(text);
    // Selectable but not editable: the figures are computed, never typed.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(tip);
    // The tooltip doubles as the accessible description, so screen readers get the full figure
    // too.
    item->setData(Qt::AccessibleDescriptionRole, tip);
    return item;
}

QTableWidgetItem* missingCell(const QString& what, const Figure& figure)
{
    // A figure that could not be found shows a dash, and its tooltip gives the figure's own
    // reason.
    return cell(kDash, QStringLiteral("%1: none. %2").arg(what, figure.reason));
}

// "43.9 smp" over "2.20 ms": 43.9 samples at 50 us.
QTableWidgetItem* timeCell(const QString& what, const StepFigures& figures, const Figure& samples)
{
    if (!samples.exists())
        return missingCell(what, samples);
    // Valid only because samples exists: msOf of an existing figure is assumed to have a value;
    // 43.9 samples at 50 µs give 2.195 ms, shown as 2.20 and as 2.195 in the tooltip.
    const double ms = *figures.msOf(samples).value;
    return cell(QStringLiteral("%1 smp\n%2 ms").arg(*samples.value, 0, 'f', 1).arg(ms, 0, 'f', 2),
                QStringLiteral("%1: %2 samples, %3 ms at %4 \u00b5s a sample")
                    .arg(what)
                    .arg(*samples.value, 0, 'f', 1)
                    .arg(ms, 0, 'f', 3)
                    .arg(figures.samplePeriodUs));
}

QTableWidgetItem* percentCell(const QString& what, const Figure& percent)
{
    if (!percent.exists())
        return missingCell(what, percent);
    // The cell rounds to one decimal and the tooltip to two, so 12.345 shows as 12.3 % with 12.35
    // % in the tooltip.
    return cell(QStringLiteral("%1 %").arg(*percent.value, 0, 'f', 1),
                QStringLiteral("%1: %2 %").arg(what).arg(*percent.value, 0, 'f', 2));
}

QTableWidgetItem* peakCell(const StepFigures& figures)
{
    const QString what = kColumns[peakColumn].description;
    if (!figures.peakA.exists())
        return missingCell(what, figures.peakA);
    // The time of the peak comes from peakSample, which is taken to exist whenever peakA does.
    const double ms = *figures.msOf(figures.peakSample).value;
    return cell(QStringLiteral("%1 A\n%2 ms").arg(*figures.peakA.value, 0, 'f', 3).arg(ms, 0, 'f', 2),
                QStringLiteral("%1: %2 A at sample %3 (%4 ms)")
                    .arg(what)
                    .arg(*figures.peakA.value, 0, 'f', 3)
                    .arg(*figures.peakSample.value)
                    .arg(ms, 0, 'f', 3));
}

} // namespace

// askExport_ chooses export files; runsDialogs_ starts out pointing at the owned QtFileDialogs and
// does not own them. Members are initialised in declaration order, so ownDialogs_ must be declared
// before runsDialogs_.
FiguresStrip::FiguresStrip(ResponsePlot& plot, drivelink::MessageBoxes& boxes, RunHistory& runs, QWidget* parent)
    : QWidget(parent), plot_(plot), boxes_(boxes), runs_(runs), askExport_(fileDialogAsker()),
      ownDialogs_(std::make_unique<ui::QtFileDialogs>()), runsDialogs_(ownDialogs_.get())
{
    setObjectName(QStringLiteral("figuresStrip"));
    // Controls first: showRuns fills the table and the readout and enables buttons, so it needs
    // them all built.
    buildControls();
    showRuns();
}

FiguresStrip::~FiguresStrip() = default;

void FiguresStrip::buildControls()
{
    auto* periodLabel = new QLabel(QStringLiteral("Sampling period (\u00b5s)"), this);
    samplePeriodBox_ = new QDoubleSpinBox(this);
    samplePeriodBox_->setObjectName(QStringLiteral("samplePeriodBox"));
    samplePeriodBox_->setAccessibleName(periodLabel->text());
    samplePeriodBox_->setRange(kLeastSamplePeriodUs, kMostSamplePeriodUs);
    samplePeriodBox_->setDecimals(1);
    // The value comes from settings already clamped, and it is set before the valueChanged
    // connection so that building the strip neither rewrites the setting nor calls showRuns early.
    samplePeriodBox_->setValue(savedSamplePeriodUs());
    samplePeriodBox_->setToolTip(QStringLiteral("The drive's time between two samples of a step test; "
                                                "it does not report it (the simulated drive: 50 \u00b5s)"));
    periodLabel->setBuddy(samplePeriodBox_);
    connect(samplePeriodBox_, &QDoubleSpinBox::valueChanged, this, &FiguresStrip::samplePeriodChanged);

    clearEarlierButton_ = new QPushButton(QStringLiteral("Clear Earlier Runs"), this);
    clearEarlierButton_->setObjectName(QStringLiteral("clearEarlierRunsButton"));
    clearEarlierButton_->setAccessibleName(clearEarlierButton_->text());
    // Not auto-default, so pressing Enter in the dialog does not click this button.
    clearEarlierButton_->setAutoDefault(false);
    connect(clearEarlierButton_, &QPushButton::clicked, this, &FiguresStrip::clearEarlierRuns);

    exportButton_ = new QPushButton(QStringLiteral("Export\u2026"), this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setAccessibleName(QStringLiteral("Export"));
    exportButton_->setToolTip(QStringLiteral("Every sample of every run shown, as CSV, PNG or SVG"));
    exportButton_->setAutoDefault(false);
    // Both export buttons share exportRuns and differ only in extent: the whole record, or what
    // the plot's current view shows.
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportRuns(ExportExtent::WholeRecord); });
    exportVisibleButton_ = new QPushButton(QStringLiteral("Export Visible Range\u2026"), this);
    exportVisibleButton_->setObjectName(QStringLiteral("exportVisibleRangeButton"));
    exportVisibleButton_->setAccessibleName(QStringLiteral("Export the visible range"));
    exportVisibleButton_->setToolTip(QStringLiteral("Only what the plot shows at its present zoom level"));
    exportVisibleButton_->setAutoDefault(false);
    connect(exportVisibleButton_, &QPushButton::clicked, this, [this] { exportRuns(ExportExtent::VisibleRange); });

    // The readout gets callbacks instead of copies, so it always sees the current runs and
    // sampling period.
    readout_ = new PlotReadout(
        plot_, [this] { return readoutCurves(); }, [this] { return samplePeriodUs(); }, this);
    // The grid lines' values and the mouse's hint, written over the plot.
    new PlotAxes(plot_, [this] { return samplePeriodUs(); });

    // Builds the two file buttons: the caption gets an ellipsis, while the accessible name is the
    // bare caption.
    const auto addButton = [this](const QString& objectName, const QString& caption, void (FiguresStrip::*slot)()) {
        auto* button = new QPushButton(caption + QStringLiteral("\u2026"), this);
        button->setObjectName(objectName);
        button->setAccessibleName(caption);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    saveRunsButton_ = addButton(QStringLiteral("saveRunsButton"), QStringLiteral("Save Runs"), &FiguresStrip::saveRuns);
    openRunsButton_ = addButton(QStringLiteral("openRunsButton"), QStringLiteral("Open Runs"), &FiguresStrip::openRuns);

    // Seven figures across 435 pixels: a 7-point font fits "145.5 smp" in a
    // 55-pixel column and two lines in a 30-pixel row.
    figuresTable_ = figuresTable(0, columnCount, kRowHeight, this);
    figuresTable_->setObjectName(QStringLiteral("runFiguresTable"));
    figuresTable_->setAccessibleName(QStringLiteral("Step-response figures"));
    figuresTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    figuresTable_->setWordWrap(false);
    figuresTable_->setTextElideMode(Qt::ElideNone);
    for (int column = 0; column < columnCount; ++column) {
        auto* header = new QTableWidgetItem(kColumns[size_t(column)].header);
        header->setToolTip(kColumns[size_t(column)].description);
        figuresTable_->setHorizontalHeaderItem(column, header);
        figuresTable_->setColumnWidth(column, column == runColumn ? kRunColumnWidth : kFigureColumnWidth);
    }
    // Columns keep their set widths; only the last one stretches to fill the table.
    figuresTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    figuresTable_->horizontalHeader()->setStretchLastSection(true);
    const int headerHeight = figuresTable_->horizontalHeader()->sizeHint().height();
    // Fixed height with no scrolling: four rows would take 120 pixels, plus the header and the
    // frame on both sides.
    figuresTable_->setFixedHeight(headerHeight + kRows * kRowHeight + 2 * figuresTable_->frameWidth());

    auto* controls = new QHBoxLayout;
    controls->addWidget(periodLabel);
    controls->addWidget(samplePeriodBox_);
    controls->addStretch();
    controls->addWidget(clearEarlierButton_);
    // The files a technician keeps: a second row, the window being 451 pixels wide.
    auto* files = new QHBoxLayout;
    files->addStretch();
    files->addWidget(exportButton_);
    files->addWidget(exportVisibleButton_);
    files->addWidget(saveRunsButton_);
    files->addWidget(openRunsButton_);
    auto* strip = new QVBoxLayout(this);
    strip->setContentsMargins(8, 4, 8, 6);
    strip->setSpacing(4);
    strip->addWidget(readout_);
    strip->addLayout(controls);
    strip->addLayout(files);
    strip->addWidget(figuresTable_);
}

// Clamped so that a stored value outside the box's range cannot reach it; a missing key gives
// kDefaultSamplePeriodUs.
double savedSamplePeriodUs()
{
    return std::clamp(ui::userSettings().value(kSamplePeriodKey, kDefaultSamplePeriodUs).toDouble(),
                      kLeastSamplePeriodUs, kMostSamplePeriodUs);
}

double FiguresStrip::samplePeriodUs() const
{
    // The box is the period for every run stored without one of its own.
    return samplePeriodBox_->value();
}

// Call before adding runs: addRun stamps new runs with these, and originMark compares against
// them.
void FiguresStrip::setSession(const QString& port, const QString& session)
{
    port_ = port;
    session_ = session;
}

// " † (COM1 (/dev/ttyUSB0), another session)" for a run from elsewhere; empty for this session's.
QString FiguresStrip::originMark(const StepRun& run) const
{
    // A run from this port and session gets no mark. Same port but another session gives " †
    // (COM1, another session)". A different port reads "another drive", and an empty port is named
    // "an unknown line".
    if (run.session == session_ && run.port == port_)
        return {};
    const QString where = run.port.isEmpty() ? QStringLiteral("an unknown line") : run.port;
    return run.port == port_ ? QStringLiteral(" \u2020 (%1, another session)").arg(where)
                             : QStringLiteral(" \u2020 (%1, another drive)").arg(where);
}

void FiguresStrip::addRun(StepRun run)
{
    // Runs that already carry a time, such as those from a file, keep it.
    if (!run.testedAt.isValid())
        run.testedAt = QDateTime::currentDateTimeUtc();
    // A run is stamped with this strip's origin only when both fields are empty; a run with either
    // one set keeps its own.
    if (run.port.isEmpty() && run.session.isEmpty()) {
        run.port = port_;
        run.session = session_;
    }
    runs_.add(std::move(run));
    showRuns();
}

void FiguresStrip::markRecommended(double kp, double ki, const std::vector<float>& samplesA)
{
    // Redraws only when the history reports that it marked a run.
    if (runs_.markRecommended(kp, ki, samplesA))
        showRuns();
}

void FiguresStrip::clearEarlierRuns()
{
    // Only the earlier runs go; the latest run stays.
    runs_.clearEarlier();
    showRuns();
}

void FiguresStrip::samplePeriodChanged(double us)
{
    // Saved first, then every row is recomputed, because runs without their own period now use the
    // new one.
    ui::userSettings().setValue(kSamplePeriodKey, us);
    showRuns();
}

// The table, the faded curves behind the plot's latest one, and the buttons
// that need runs to act on.
void FiguresStrip::showRuns()
{
    // all() is newest first; rows after row 0 become the plot's faded curves, each drawn in the
    // same colour as its row's swatch.
    const auto all = runs_.all();
    figuresTable_->setRowCount(int(all.size()));
    std::vector<ResponsePlot::EarlierCurve> curves;
    for (int row = 0; row < int(all.size()); ++row) {
        const QColor color = row == 0 ? latestRunColor() : earlierRunColor(row - 1);
        showRunRow(row, *all[size_t(row)], color);
        if (row > 0)
            curves.push_back({all[size_t(row)]->samplesA, color});
    }
    // Oldest first, so that the newer earlier runs lie on top of the older ones.
    std::reverse(curves.begin(), curves.end());
    plot_.setEarlierCurves(std::move(curves));
    // The readout reads the runs through its callback, so it is refreshed once the runs change.
    readout_->refresh();
    updateControls();
}

void FiguresStrip::setRunsLocked(bool locked)
{
    // Stored so that every later updateControls, such as the one after each showRuns, keeps the
    // controls disabled while locked.
    runsLocked_ = locked;
    updateControls();
}

// The controls that need runs to act on, none while the runs are locked.
void FiguresStrip::updateControls()
{
    const bool free = !runsLocked_;
    samplePeriodBox_->setEnabled(free);
    // Clearing needs an earlier run, export needs a latest run, saving needs any run, and opening
    // only needs the runs unlocked.
    clearEarlierButton_->setEnabled(free && !runs_.earlier().empty());
    exportButton_->setEnabled(free && runs_.latest().has_value());
    // Exporting the visible range follows the export button, so both need a latest run.
    exportVisibleButton_->setEnabled(exportButton_->isEnabled());
    saveRunsButton_->setEnabled(free && !runs_.all().empty());
    openRunsButton_->setEnabled(free);
}

void FiguresStrip::showRunRow(int row, const StepRun& run, const QColor& color)
{
    // The run's own period wins; zero or less falls back to the box, so changing the box alters
    // only the figures of runs stored without a period.
    const double period = run.samplePeriodUs > 0 ? run.samplePeriodUs : samplePeriodUs();
    const StepFigures figures = stepFigures(run.samplesA, run.testCurrentA, period);
    // The recommendation says so under its gains; its tooltip says whose.
    const QString origin = originMark(run);
    // The short marks fit the cell (" ★ best", " †"); the tooltip names the origin and the search
    // role in full.
    const QString mark = (run.recommended ? QStringLiteral(" \u2605 best") : QString())
                         + (origin.isEmpty() ? QString() : QStringLiteral(" \u2020"));
    // For example "Kp 120 Ki 30" over "0.5 A ★ best", with the final value found by stepFigures in
    // the tooltip.
    auto* name = cell(QStringLiteral("Kp %1 Ki %2\n%3 A%4").arg(run.kp).arg(run.ki).arg(run.testCurrentA).arg(mark),
                      QStringLiteral("%1: Kp %2, Ki %3, test current %4 A, final value %5 A")
                          .arg(runName(row) + origin + searchMark(run))
                          .arg(run.kp)
                          .arg(run.ki)
                          .arg(run.testCurrentA)
                          .arg(figures.finalValueA, 0, 'f', 3));
    name->setIcon(swatch(color));
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    figuresTable_->setItem(row, runColumn, name);
    figuresTable_->setItem(row, riseColumn, timeCell(kColumns[riseColumn].description, figures, figures.riseSamples));
    figuresTable_->setItem(row, overshootColumn,
                           percentCell(kColumns[overshootColumn].description, figures.overshootPercent));
    figuresTable_->setItem(row, settling2Column,
                           timeCell(kColumns[settling2Column].description, figures, figures.settling2Samples));
    figuresTable_->setItem(row, settling5Column,
                           timeCell(kColumns[settling5Column].description, figures, figures.settling5Samples));
    figuresTable_->setItem(row, errorColumn,
                           percentCell(kColumns[errorColumn].description, figures.steadyStateErrorPercent));
    figuresTable_->setItem(row, peakColumn, peakCell(figures));
}

std::vector<ReadoutCurve> FiguresStrip::readoutCurves() const
{
    std::vector<ReadoutCurve> curves;
    const auto all = runs_.all();
    for (size_t row = 0; row < all.size(); ++row)
        curves.push_back({runName(int(row)) + originMark(*all[row]), row == 0 ? latestRunColor() : earlierRunColor(int(row) - 1),
                          all[row]->samplesA});
    return curves;
}

void FiguresStrip::exportRuns(ExportExtent extent)
{
    // Same condition as the export buttons, in case this is called while they are disabled.
    if (!runs_.latest())
        return;
    // A place that cannot take the file costs no run: the runs stay in the
    // window and the dialog is asked again until a save succeeds or is
    // cancelled. So does a name of no form Export writes.
    std::optional<ExportTarget> target;
    // The dialog's title says what is exported.
    const QString title = extent == ExportExtent::VisibleRange ? QStringLiteral("Export Visible Range")
                                                               : QStringLiteral("Export Step Tests");
    // The ask loop: a cancelled dialog returns an empty path, which ends the save; a name that
    // maps to no export form warns and asks again. The chosen target is left in target for the
    // writer.
    const auto ask = [this, &target, &title] {
        for (;;) {
            const auto asked = askExport_(window(), title);
            if (!asked)
                return QString();
            const ResolvedExport resolved = resolveExportTarget(*asked);
            target = resolved.target;
            if (target)
                return target->path;
            warn(QStringLiteral("Export"), resolved.refusal);
        }
    };
    // Asks, writes and on failure shows the reason, repeating until a write succeeds or the dialog
    // is cancelled; fileWritten_ is called only for a non-empty result.
    const QString written = ui::saveUntilSavedOrCancelled(
        ask, [this, &target, extent](const QString&) { return exportTo(*target, extent); },
        [this](const files::SaveOutcome& outcome) {
            boxes_.show({QStringLiteral("Could not save %1\n%2\n\nThe runs are kept: choose another place, or Cancel.")
                             .arg(QDir::toNativeSeparators(outcome.path), outcome.reason),
                         QStringLiteral("Export"), drivelink::BoxIcon::Warning, drivelink::BoxButtons::Ok,
                         drivelink::BoxAnswer::Ok, {}});
        });
    if (!written.isEmpty() && fileWritten_)
        fileWritten_(written);
}

files::SaveOutcome FiguresStrip::exportTo(const ExportTarget& target, ExportExtent extent)
{
    // The visible range: the samples from the view's left edge to its right
    // one, and the figure's axes as the view's.
    const PlotView& view = plot_.views().current();
    // At 50 µs this gives 0.05 ms a sample, so a view starting at sample 100 and 200 samples wide
    // covers 5 ms to 15 ms.
    const double msPerSample = samplePeriodUs() / 1000.0;
    std::optional<report::FigureWindow> figureWindow;
    if (extent == ExportExtent::VisibleRange)
        figureWindow = report::FigureWindow{view.Left * msPerSample, (view.Left + view.Width) * msPerSample,
                                            double(view.Top) + double(view.Height), double(view.Top)};
    // PNG and SVG draw these converted runs, while CSV works from the raw runs, bounded by sample
    // numbers rather than milliseconds.
    const auto runs = tuningRuns(runs_.all(), samplePeriodUs());
    switch (target.kind) {
    case ExportKind::Csv:
        return saveText(target.path, extent == ExportExtent::VisibleRange
                                         ? runsCsv(runs_.all(), samplePeriodUs(), view.Left, view.Left + view.Width)
                                         : runsCsv(runs_.all(), samplePeriodUs()));
    case ExportKind::Png:
        // The same figure at scale 1, and at scale 2 for PngDoubleSize.
        return saveFigurePng(target.path, runs, 1, figureWindow);
    case ExportKind::PngDoubleSize:
        return saveFigurePng(target.path, runs, 2, figureWindow);
    case ExportKind::Svg:
        return saveFigureSvg(target.path, runs, figureWindow);
    }
    // Reached only when kind holds none of the enumerated forms.
    return {false, target.path, QStringLiteral("unknown export form")};
}

void FiguresStrip::warn(const QString& title, const QString& text)
{
    boxes_.show({text, title, drivelink::BoxIcon::Warning, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

void FiguresStrip::saveRuns()
{
    // Nothing to save with no runs; the Save button is disabled then anyway.
    const auto all = runs_.all();
    if (all.empty())
        return;
    // As with Export: a place that cannot take the file costs no run, and the
    // dialog is asked again until a save succeeds or is cancelled.
    QString error;
    const QString written = ui::saveUntilSavedOrCancelled(
        [this] {
            // Offers tuning-runs.json in the runs-file filter; the chosen name is passed through
            // withDefaultSuffix with "json".
            return ui::withDefaultSuffix(
                runsDialogs_->saveFileName(kSaveRunsTitle, QStringLiteral("tuning-runs.json"), report::kRunsFileFilter),
                QStringLiteral("json"));
        },
        [&](const QString& path) {
            // Saves the kept runs with the current period and port; an empty error means success,
            // and only then is the path remembered as the last runs file.
            error = saveWindowRuns(path, runs_.kept(), samplePeriodUs(), port_);
            if (error.isEmpty())
                ui::userSettings().setValue(ui::kLastRunsFileKey, path);
            return files::SaveOutcome{error.isEmpty(), path, error};
        },
        [&](const files::SaveOutcome&) {
            warn(kSaveRunsTitle, QStringLiteral("%1\n\nThe runs are kept: choose another place, or Cancel.").arg(error));
        });
    if (!written.isEmpty() && fileWritten_)
        fileWritten_(written);
}

// The whole file is checked before any run of it is shown.
void FiguresStrip::openRuns()
{
    const QString path = runsDialogs_->openFileName(kOpenRunsTitle, report::kRunsFileFilter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const auto file = report::loadRuns(path);
    // A file that fails to load adds nothing: the warning shows the path and loadRuns' error.
    if (!file) {
        warn(kOpenRunsTitle, QStringLiteral("%1\n\n%2").arg(QDir::toNativeSeparators(path), file.error));
        return;
    }
    // Loaded runs always join as earlier runs, so the latest run in the window is never replaced
    // by one from a file.
    runs_.addEarlier(earlierRunsOf(*file.runs));
    ui::userSettings().setValue(ui::kLastRunsFileKey, path);
    showRuns();
}

} // namespace currentloop
