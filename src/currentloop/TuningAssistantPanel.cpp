/*
 * A strip panel that searches current-loop gains on the drive and shows what it found. Suggest
 * Gains asks for targets through askSearch_, checks the window's test current, and takes the
 * link's command lease. It then runs drivetasks::searchGains, whose hooks feed the progress label
 * and the "Best so far" row. When the search returns, the three-row table shows the
 * recommendation, the drive's present gains and Auto-Configuration's. Apply and Discard then act
 * on result_. setIdleControls gates every button from searching_, result_ and the window's
 * driveReachable hook, so it runs after each change of that state.
 */
#include "TuningAssistantPanel.h"

#include "FiguresTable.h"
#include "driveconfig/DriveTransfers.h"
#include "drivetasks/StepTest.h"
#include "ui/SafetyBackupPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace currentloop {

using drivetasks::Gains;
using drivetasks::SearchEnd;
using drivetasks::SearchResult;
using drivetasks::TriedGains;
using drivetasks::TryReason;

namespace {

const QString kTitle = QStringLiteral("Suggest Gains");
// Upper end of the dialog's overshoot box, which takes 0 to 50 % in steps shown to one decimal.
constexpr double kMostOvershootLimitPercent = 50;
constexpr int kRowHeight = 17;
constexpr int kNameColumnWidth = 125;
constexpr int kFigureColumnWidth = 51;
// The elapsed time beside "Test n of N" moves on in tenths of a second.
constexpr int kElapsedRefreshMs = 100;

// The order must match kHeaders. columnCount (7) sizes that array and bounds the header loop, and
// kpColumn (1) is where the Auto-Configuration note's span starts.
enum Column { nameColumn, kpColumn, kiColumn, riseColumn, overshootColumn, settlingColumn, errorColumn, columnCount };
// rowCount (3) sizes the table and enters its fixed height.
enum Row { recommendedRow, presentRow, autoConfigurationRow, rowCount };

const char* const kHeaders[columnCount] = {"Gains", "Kp", "Ki", "Rise ms", "Overs. %", "Settle ms", "Error %"};

// An absent figure shows as an em dash. Each column passes its own decimals, such as 3 for
// milliseconds and 1 for overshoot.
QString figureText(const drivetasks::Figure& figure, int decimals)
{
    return figure.exists() ? QString::number(*figure.value, 'f', decimals) : QStringLiteral("\u2014");
}

// "1 step test", "4 step tests"
QString stepTests(size_t count)
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 step tests".
    return count == 1 ? QStringLiteral("1 step test") : QStringLiteral("%1 step tests").arg(count);
}

// "4 step tests in 8.4 s"
QString stepTestsIn(size_t count, qint64 elapsedMs)
{
    // Milliseconds become seconds with one decimal: 8400 ms gives "8.4 s".
    return QStringLiteral("%1 in %2 s").arg(stepTests(count)).arg(elapsedMs / 1000.0, 0, 'f', 1);
}

// "overshoot <= 5 %, error within 2 %, settling to 2 %"
QString shortTargetsText(const drivetasks::TuningTargets& targets)
{
    // 'g' with precision 3 drops trailing zeros, so a limit of 5 prints "5" and 2.5 prints "2.5".
    // The settling band is fixed text, not read from targets.
    return QStringLiteral("overshoot \u2264 %1 %, error within %2 %, settling to 2 %")
        .arg(QString::number(targets.maxOvershootPercent, 'g', 3),
             QString::number(targets.maxSteadyStateErrorPercent, 'g', 3));
}

// Why the search stopped, after a "; ", and whether the model explains the runs.
QString shortEndingText(const SearchResult& result)
{
    QString text;
    // A search still Going when it returned is worded like one that reached the test limit.
    switch (result.ending) {
    case drivetasks::SearchEnding::ModelAgrees: text = QStringLiteral("; the refitted model agrees"); break;
    case drivetasks::SearchEnding::NoBetterNeighbour: text = QStringLiteral("; no neighbour did better"); break;
    case drivetasks::SearchEnding::TestLimit:
    case drivetasks::SearchEnding::Going:
        text = QStringLiteral("; stopped at the test limit, better gains may remain");
        break;
    }
    if (result.modelDisagrees)
        text += QStringLiteral("; the model does not explain the runs");
    return text;
}

// Gives the earliest try with that reason, as a pointer into result.tried. The pointer is valid
// only while that result and its vector stay unchanged.
const TriedGains* firstTriedFor(const SearchResult& result, TryReason reason)
{
    for (const TriedGains& run : result.tried)
        if (run.reason == reason)
            return &run;
    return nullptr;
}

// autoDefault is off so none of the panel's buttons becomes the default button on Enter.
QPushButton* panelButton(QWidget* parent, const QString& objectName, const QString& caption, const QString& name)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Each call of the returned asker builds a modal dialog on the stack, seeded with SearchRequest's
// defaults. It reads both boxes before the dialog goes out of scope, and Cancel or closing gives
// nullopt.
SearchAsker searchRequestDialog()
{
    return [](QWidget* parent) -> std::optional<SearchRequest> {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("suggestGainsDialog"));
        dialog.setWindowTitle(kTitle);
        auto* overshoot = new QDoubleSpinBox(&dialog);
        overshoot->setObjectName(QStringLiteral("overshootLimitBox"));
        overshoot->setRange(0, kMostOvershootLimitPercent);
        overshoot->setDecimals(1);
        overshoot->setValue(SearchRequest{}.maxOvershootPercent);
        overshoot->setAccessibleName(QStringLiteral("Overshoot at most (%)"));
        auto* tests = new QSpinBox(&dialog);
        tests->setObjectName(QStringLiteral("testCountBox"));
        // The test count box is bounded by the search's own fewest and most tests.
        tests->setRange(drivetasks::kFewestTests, drivetasks::kMostTests);
        tests->setValue(SearchRequest{}.maxTests);
        tests->setAccessibleName(QStringLiteral("Step tests at most"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto* form = new QFormLayout(&dialog);
        form->addRow(new QLabel(QStringLiteral("Gains are searched with step tests at the window's test current,\n"
                                               "starting from the drive's present gains. Steady-state error at "
                                               "most 2 %,\nthen the shortest settling time to within 2 %."),
                                &dialog));
        // Each row is labelled with its box's accessible name, so the label and the screen-reader
        // name stay one text.
        form->addRow(overshoot->accessibleName(), overshoot);
        form->addRow(tests->accessibleName(), tests);
        form->addRow(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return SearchRequest{overshoot->value(), tests->value()};
    };
}

// The production dialog is the default asker, and setSearchAsker replaces it. buildControls must
// come before setIdleControls, which enables the buttons it creates.
TuningAssistantPanel::TuningAssistantPanel(ui::ToolContext& context, WindowHooks hooks, QWidget* parent)
    : QWidget(parent), context_(context), link_(context.link), hooks_(std::move(hooks)),
      askSearch_(searchRequestDialog())
{
    setObjectName(QStringLiteral("tuningAssistant"));
    buildControls();
    setIdleControls();
}

void TuningAssistantPanel::buildControls()
{
    suggestButton_ = panelButton(this, QStringLiteral("suggestGainsButton"), QStringLiteral("Suggest Gains\u2026"),
                                 QStringLiteral("Suggest Gains"));
    stopButton_ = panelButton(this, QStringLiteral("stopSearchButton"), QStringLiteral("Stop"), QStringLiteral("Stop"));
    applyButton_ = panelButton(this, QStringLiteral("applyGainsButton"), QStringLiteral("Apply"), QStringLiteral("Apply"));
    discardButton_ = panelButton(this, QStringLiteral("discardGainsButton"), QStringLiteral("Discard"),
                                 QStringLiteral("Discard"));
    connect(suggestButton_, &QPushButton::clicked, this, &TuningAssistantPanel::suggestGains);
    connect(stopButton_, &QPushButton::clicked, this, &TuningAssistantPanel::requestStop);
    connect(applyButton_, &QPushButton::clicked, this, &TuningAssistantPanel::applyRecommendation);
    connect(discardButton_, &QPushButton::clicked, this, &TuningAssistantPanel::discardRecommendation);

    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName(QStringLiteral("searchProgress"));
    progressLabel_->setAccessibleName(QStringLiteral("Search progress"));
    progressLabel_->setMinimumWidth(0);
    // With an Ignored horizontal policy and no minimum width, a long summary is clipped instead of
    // widening the strip. Its full text goes to the tooltip in showResult.
    progressLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elapsedTimer_ = new QTimer(this);
    elapsedTimer_->setInterval(kElapsedRefreshMs);
    connect(elapsedTimer_, &QTimer::timeout, this, &TuningAssistantPanel::showProgress);

    gainsTable_ = figuresTable(rowCount, columnCount, kRowHeight, this);
    gainsTable_->setObjectName(QStringLiteral("suggestedGainsTable"));
    gainsTable_->setAccessibleName(QStringLiteral("Suggested gains"));
    gainsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    gainsTable_->setFocusPolicy(Qt::NoFocus);
    for (int column = 0; column < columnCount; ++column) {
        gainsTable_->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromLatin1(kHeaders[column])));
        gainsTable_->setColumnWidth(column, column == nameColumn ? kNameColumnWidth : kFigureColumnWidth);
    }
    gainsTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gainsTable_->horizontalHeader()->setStretchLastSection(true);
    // The fixed height fits exactly the header and three rows: a 20 px header and a 1 px frame
    // give 20 + 3 × 17 + 2 = 73 px.
    gainsTable_->setFixedHeight(gainsTable_->horizontalHeader()->sizeHint().height() + rowCount * kRowHeight
                                + 2 * gainsTable_->frameWidth());

    auto* controls = new QHBoxLayout;
    controls->addWidget(suggestButton_);
    controls->addWidget(stopButton_);
    controls->addStretch();
    controls->addWidget(applyButton_);
    controls->addWidget(discardButton_);
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(8, 0, 8, 6);
    panel->setSpacing(4);
    panel->addLayout(controls);
    panel->addWidget(progressLabel_);
    panel->addWidget(gainsTable_);
}

void TuningAssistantPanel::setIdleControls()
{
    // A recommendation is pending only when one exists and no search runs. An unset driveReachable
    // hook counts as reachable. Apply also needs met targets, a write-back that did not fail, and
    // confirmed drive gains.
    const bool pending = result_ && result_->recommendation() && !searching_;
    const bool reachable = !hooks_.driveReachable || hooks_.driveReachable();
    suggestButton_->setEnabled(!searching_ && reachable);
    stopButton_->setEnabled(searching_);
    applyButton_->setEnabled(pending && reachable && result_->met() && !result_->restoreFailed()
                             && result_->drive.confirmed());
    discardButton_->setEnabled(pending);
}

double TuningAssistantPanel::elapsedSeconds() const
{
    // Both readings come from the link's clock, the same clock that set searchStartMs_.
    return (link_.clock().nowMs() - searchStartMs_) / 1000.0;
}

// "Test 3 of 20: Kp 18281, Ki 1572 (6.3 s)"
void TuningAssistantPanel::showProgress()
{
    // Does nothing before the first test has named itself, or once Stop was pressed, so the
    // "Stopping" line is not overwritten by a timer tick.
    if (searching_ && !stopRequested_ && !progressText_.isEmpty())
        progressLabel_->setText(QStringLiteral("%1 (%2 s)").arg(progressText_).arg(elapsedSeconds(), 0, 'f', 1));
}

void TuningAssistantPanel::requestStop()
{
    // Only raises the flag. The search reads it through its stopRequested hook and stops at its
    // next check, writing the drive's gains back.
    if (!searching_)
        return;
    stopRequested_ = true;
    stopButton_->setEnabled(false);
    progressLabel_->setText(QStringLiteral("Stopping: the drive's gains are being written back\u2026"));
}

void TuningAssistantPanel::warn(const QString& text, drivelink::BoxIcon icon)
{
    context_.boxes.show({text, kTitle, icon, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
}

void TuningAssistantPanel::suggestGains()
{
    // Refuses to start a second search, or one while another command holds the link.
    if (searching_ || link_.commandRunning())
        return;
    const auto request = askSearch_(window());
    if (!request)
        return;
    const float testCurrentA = hooks_.testCurrentA();
    // A negative current means the window refused and has reported why, so nothing more is said.
    // Only an exact 0 gets the warning below.
    if (testCurrentA < 0)
        return;   // refused by the window, which has said why
    if (testCurrentA <= 0) {
        warn(QStringLiteral("A step of 0 A shows nothing: set a test current above 0 A, then suggest gains again."),
             drivelink::BoxIcon::Warning);
        return;
    }
    // The lease lives in this scope, so it is held across the whole of runSearch and released when
    // suggestGains returns.
    auto command = link_.tryBeginCommand();
    if (!command)
        return;
    runSearch(*request, testCurrentA);
}

void TuningAssistantPanel::runSearch(const SearchRequest& request, float testCurrentA)
{
    drivetasks::SearchOptions options;
    options.targets.maxOvershootPercent = request.maxOvershootPercent;
    options.mostTests = request.maxTests;
    options.testCurrentA = testCurrentA;
    options.samplePeriodUs = hooks_.samplePeriodUs();
    // The search's second start point is Auto-Configuration's gains, and it is empty unless
    // setAutoConfigured was called.
    options.otherStart = autoConfigured_;

    drivetasks::SearchHooks search;
    search.stopRequested = [this] { return stopRequested_; };
    search.testStarting = [this](int number, int mostTests, Gains gains) {
        progressText_ = QStringLiteral("Test %1 of %2: Kp %3, Ki %4").arg(number).arg(mostTests).arg(gains.kp).arg(gains.ki);
        showProgress();
    };
    // A local captured by reference. This is sound because searchGains calls tested only before it
    // returns.
    std::optional<TriedGains> bestSoFar;
    search.tested = [this, &bestSoFar](const TriedGains& run, int) {
        hooks_.runMeasured(run);
        if (run.reason == TryReason::PresentGains)
            showGainsRow(presentRow, QStringLiteral("Drive's present gains"), &run, run.gains);
        // The first run is always taken. Later runs replace it only when betterRun ranks their
        // verdict above the kept one.
        if (!bestSoFar || drivetasks::betterRun(run.verdict, bestSoFar->verdict))
            bestSoFar = run;
        showGainsRow(recommendedRow, QStringLiteral("Best so far"), &*bestSoFar, bestSoFar->gains);
    };

    // The state is reset before the blocking call: with searching_ true and result_ cleared,
    // setIdleControls leaves only Stop enabled.
    searching_ = true;
    stopRequested_ = false;
    searchStartMs_ = link_.clock().nowMs();
    progressText_.clear();
    elapsedTimer_->start();
    result_.reset();
    gainsTable_->clearContents();
    setIdleControls();
    hooks_.setWindowControlsEnabled(false);
    // Suggest Gains is off now; Stop takes the keyboard so Space stops the search.
    stopButton_->setFocus();
    context_.lamp.showLamp(QStringLiteral("Lamp02.bmp"));
    link_.setLinkIdle(false);

    // Blocks until the search ends. The hooks above are its only way back into the panel while it
    // runs.
    SearchResult result = drivetasks::searchGains(link_, options, search);

    // Teardown undoes the setup in reverse: timer, link idle, lamp, then searching_.
    elapsedTimer_->stop();
    link_.setLinkIdle(true);
    context_.lamp.showLamp(QStringLiteral("lamp01.bmp"));
    searching_ = false;
    // The window hears of the held gains only when the drive's pair was read back and confirmed.
    if (const auto held = result.drive.confirmedPair())
        hooks_.gainsHeld(*held);
    result_ = std::move(result);
    // The run is marked as recommended only when the targets were met, not for a best-but-unmet
    // run.
    if (result_->met() && hooks_.recommended)
        hooks_.recommended(*result_->recommendation());
    showResult(*result_);
    setIdleControls();
    hooks_.setWindowControlsEnabled(true);
    // Runs last, so any failure box opens with the window's controls already enabled again.
    reportEnd(*result_);
}

// A failure gets its box once the controls are back; a write-back that did
// not confirm gets a loud one of its own.
void TuningAssistantPanel::reportEnd(const SearchResult& result)
{
    if (result.end == SearchEnd::DriveFailed)
        link_.reportCommunicationFailure();
    // restoreFailureText is empty when the write-back confirmed or was not needed, so a Critical
    // box appears only for a failed write-back.
    if (const QString failure = drivetasks::restoreFailureText(result); !failure.isEmpty())
        warn(failure, drivelink::BoxIcon::Critical);
}

void TuningAssistantPanel::showResult(const SearchResult& result)
{
    const TriedGains* best = result.recommendation();
    QString summary;
    // DriveFailed and LineLost leave out the elapsed time and give only the count of tests.
    switch (result.end) {
    case SearchEnd::Finished:
        summary = best && result.met()
                      ? QStringLiteral("Targets met (%1)%2; %3.")
                            .arg(shortTargetsText(result.targets), shortEndingText(result),
                                 stepTestsIn(result.tried.size(), result.elapsedMs))
                      : QStringLiteral("No tried gains met the targets (%1)%2; the best of %3 is shown.")
                            .arg(shortTargetsText(result.targets), shortEndingText(result),
                                 stepTestsIn(result.tried.size(), result.elapsedMs));
        break;
    case SearchEnd::Stopped:
        summary = QStringLiteral("Stopped after %1.").arg(stepTestsIn(result.tried.size(), result.elapsedMs));
        break;
    case SearchEnd::DriveFailed:
        summary = QStringLiteral("The drive did not answer; stopped after %1.").arg(stepTests(result.tried.size()));
        break;
    case SearchEnd::LineLost:
        summary = QStringLiteral("The line was lost after %1.").arg(stepTests(result.tried.size()));
        break;
    }
    // Added only when the search had a write-back to do.
    if (result.restore)
        summary += result.restore->confirmed() ? QStringLiteral(" The drive's gains are back.")
                                               : QStringLiteral(" The drive's gains could NOT be written back.");
    progressLabel_->setText(summary);
    // The whole account, targets and why the search stopped, where the strip
    // has no room for it.
    const QString outcome = drivetasks::searchOutcomeText(result);
    // The tooltip carries the summary and the search's full account. The accessible description
    // carries the account alone.
    progressLabel_->setToolTip(outcome.isEmpty() ? summary : summary + QLatin1Char('\n') + outcome);
    progressLabel_->setAccessibleDescription(outcome);

    showGainsRow(recommendedRow, best && result.met() ? QStringLiteral("Recommended") : QStringLiteral("Best (not met)"),
                 best, best ? std::optional(best->gains) : std::nullopt);
    showGainsRow(presentRow, QStringLiteral("Drive's present gains"), firstTriedFor(result, TryReason::PresentGains),
                 result.original);
    // Clears any span left by an earlier result before this one decides whether to span again.
    gainsTable_->setSpan(autoConfigurationRow, kpColumn, 1, 1);
    if (!result.autoConfigured) {
        showGainsRow(autoConfigurationRow, QStringLiteral("Auto-Configuration"), nullptr, std::nullopt);
        // Merges the columns from Kp to Error (7 − 1 = 6 cells) under one note. The Kp item exists
        // because showGainsRow has just put it.
        gainsTable_->setSpan(autoConfigurationRow, kpColumn, 1, columnCount - kpColumn);
        gainsTable_->item(autoConfigurationRow, kpColumn)->setText(QStringLiteral("not run in this window"));
    } else {
        // Figures come from the try made at Auto-Configuration's gains. Failing that, when those
        // gains equal the original ones, the present-gains try has the same pair and its figures
        // serve. Otherwise the row shows gains without figures.
        showGainsRow(autoConfigurationRow, QStringLiteral("Auto-Configuration"),
                     firstTriedFor(result, TryReason::AutoConfiguration)
                         ? firstTriedFor(result, TryReason::AutoConfiguration)
                         : (result.autoConfigured == result.original ? firstTriedFor(result, TryReason::PresentGains)
                                                                      : nullptr),
                     result.autoConfigured);
    }
}

// Name, Kp and Ki are always rewritten, with blank gain cells when gains is empty. Without a run,
// the four figure cells are left as they were.
void TuningAssistantPanel::showGainsRow(int row, const QString& name, const TriedGains* run, std::optional<Gains> gains)
{
    const auto put = [&](int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(column == nameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        gainsTable_->setItem(row, column, item);
    };
    put(nameColumn, name);
    put(kpColumn, gains ? QString::number(gains->kp) : QString());
    put(kiColumn, gains ? QString::number(gains->ki) : QString());
    if (!run)
        return;
    const auto& f = run->figures;
    // msOf turns sample counts into milliseconds through the run's sampling period.
    put(riseColumn, figureText(f.msOf(f.riseSamples), 3));
    put(overshootColumn, figureText(f.overshootPercent, 1));
    put(settlingColumn, figureText(f.msOf(f.settling2Samples), 3));
    put(errorColumn, figureText(f.steadyStateErrorPercent, 2));
}

void TuningAssistantPanel::applyRecommendation()
{
    if (!result_ || !result_->recommendation())
        return;
    auto command = link_.tryBeginCommand();
    if (!command)
        return;
    const QString before = progressLabel_->text();
    // nullopt means the backup step said no to the change, so nothing is written. An empty path
    // means no backup file was written but the change may go ahead. The label is put back after
    // the backup's progress texts.
    const auto backup = ui::backUpBeforeChange(link_, context_.boxes, QStringLiteral("apply-gains"), kTitle,
                                               [this](int current, int total) {
                                                   progressLabel_->setText(ui::backupProgressText(current, total));
                                               });
    progressLabel_->setText(before);
    if (!backup)
        return;
    if (!backup->isEmpty())
        context_.status.showFileWritten(*backup);
    const Gains gains = result_->recommendation()->gains;
    link_.setLinkIdle(false);
    // Built from the search's record of the drive before either write. held() is read after the
    // writes to learn what the drive holds now.
    const drivetasks::GainLedger ledger(link_, result_->drive);
    const auto write = drivetasks::writeGains(link_, gains);
    // Gains that did not confirm give way to the drive's own, as at the end
    // of a search, so the drive ends on a pair that was tested.
    const auto back = write.confirmed() ? std::nullopt : std::optional(drivetasks::writeGains(link_, *result_->original));
    link_.setLinkIdle(true);
    // The drive state is replaced, so a later Apply checks drive.confirmed() against what these
    // writes left.
    result_->drive = ledger.held();
    if (const auto held = result_->drive.confirmedPair())
        hooks_.gainsHeld(*held);
    if (back) {
        // The link's failure is reported only when a register write itself failed, not merely when
        // a read-back did not match.
        if (write.failedRegister || back->failedRegister)
            link_.reportCommunicationFailure();
        warn(QStringLiteral("Kp %1, Ki %2 could not be confirmed; the drive's original gains Kp %3, Ki %4 %5. The "
                            "drive holds: %6.%7")
                 .arg(gains.kp)
                 .arg(gains.ki)
                 .arg(back->intended.kp)
                 .arg(back->intended.ki)
                 .arg(back->confirmed() ? QStringLiteral("were written back") : QStringLiteral("could not be written back"),
                      drivetasks::heldGainsText(result_->drive),
                      back->confirmed() ? QString() : QStringLiteral(" Check the gains before the motor runs.")),
             drivelink::BoxIcon::Critical);
        // result_ is kept here, so the recommendation stays pending. Apply remains open only if
        // the new drive state is confirmed.
        progressLabel_->setText(back->confirmed() ? QStringLiteral("Not applied: the drive's gains are back.")
                                                  : QStringLiteral("Not applied, and the drive's gains could NOT be "
                                                                   "written back."));
        setIdleControls();
        return;
    }
    progressLabel_->setText(QStringLiteral("Applied Kp %1, Ki %2.").arg(gains.kp).arg(gains.ki));
    // The drive holds the recommendation now, so the row of its former gains
    // must no longer call them its present ones.
    if (QTableWidgetItem* name = gainsTable_->item(presentRow, nameColumn))
        name->setText(QStringLiteral("Gains before Apply"));
    // With no result, Apply and Discard disable, and a second Apply of the same pair cannot
    // happen.
    result_.reset();
    setIdleControls();
    // The answer defaults to No, so storing needs a deliberate Yes. The backup's note goes with
    // the question.
    const auto answer = context_.boxes.show({QStringLiteral("The drive now works with Kp %1, Ki %2. Store them in the "
                                                            "drive, so that they are kept when it is switched off?")
                                                 .arg(gains.kp)
                                                 .arg(gains.ki),
                                             kTitle, drivelink::BoxIcon::Information, drivelink::BoxButtons::YesNo,
                                             drivelink::BoxAnswer::No, {}, ui::backupNote(*backup)});
    // The label moves to "stored" only when storeDriveSettings reports success. Otherwise
    // "Applied" stays.
    if (answer == drivelink::BoxAnswer::Yes && driveconfig::storeDriveSettings(link_))
        progressLabel_->setText(QStringLiteral("Applied and stored Kp %1, Ki %2.").arg(gains.kp).arg(gains.ki));
}

void TuningAssistantPanel::discardRecommendation()
{
    // No link traffic is needed: the search already wrote the drive's own gains back, so
    // forgetting the result is enough.
    result_.reset();
    gainsTable_->clearContents();
    progressLabel_->setText(QStringLiteral("Discarded: the drive keeps its gains."));
    setIdleControls();
}

} // namespace currentloop
