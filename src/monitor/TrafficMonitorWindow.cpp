/*
 * Shows the link's traffic as a table. A TrafficRecorder owned by the window feeds each recorded
 * row into a TrafficModel, where rows wait until a timer tick flushes them into view. A
 * TrafficFilter sits between the model and the table and narrows the rows by register or to
 * failures. The controls made in buildControls drive pausing, clearing, copying, saving and both
 * filters. Copying maps the selected view rows back through the filter to model rows, while saving
 * walks the model itself and so ignores the filter. The window's place is stored in user settings
 * when the program hides it and read back by restorePlace.
 */
#include "TrafficMonitorWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWindow>

#include "TrafficCellDelegate.h"

#include "link/Link.h"
#include "drive/RegisterMap.h"
#include "link/TrafficRecorder.h"
#include "ui/FileDialogs.h"
#include "ui/UserSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <set>

namespace monitor {

namespace {

// Two batches a second: following the newest rows still looks live, and each
// repaint of the table is paid for a batch of frames, not for one. Repainting
// is nearly all the monitor costs, so this sets its CPU load.
constexpr int kTickMs = 500;
const QString kTitle = QStringLiteral("Traffic Monitor");
const QString kPlaceKey = QStringLiteral("TrafficMonitor/geometry");

// The accessible name drops the mnemonic ampersand and any "...", so "&Save..." is read out as
// "Save".
QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    return button;
}

} // namespace

// The model and filter are children of the window and outlive every widget that uses them, since
// they are made in the initialiser list before buildControls.
TrafficMonitorWindow::TrafficMonitorWindow(drivelink::Link& link, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      model_(new TrafficModel(TrafficModel::kDefaultCap, this)),
      filter_(new TrafficFilter(this)),
      recorder_(new drivelink::TrafficRecorder(link, this))
{
    setObjectName(QStringLiteral("TrafficMonitor"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    resize(900, 480);
    // This must run before buildControls, which hands the filter to the table as its model.
    filter_->setSourceModel(model_);
    buildControls();

    // append only queues the row, so a burst of frames costs nothing on screen until the next
    // tick.
    connect(recorder_, &drivelink::TrafficRecorder::recorded, model_, &TrafficModel::append);
    connect(model_, &TrafficModel::rowsDropped, this, &TrafficMonitorWindow::showDroppedNote);
    tick_ = new QTimer(this);
    tick_->setObjectName(QStringLiteral("rowTick"));
    tick_->setInterval(kTickMs);
    connect(tick_, &QTimer::timeout, this, &TrafficMonitorWindow::tick);
    // The timer keeps running while paused: tick itself checks the pause button, and recording
    // goes on meanwhile.
    tick_->start();
    // Above the program's tool windows while shown: a click into one of them
    // raises it over the monitor, so the monitor goes back on top (without
    // taking the keyboard from it).
    // A message box or a file dialog stays on top: it wants an answer.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        // Nothing happens when the monitor is hidden, when focus has left the program (focused is
        // null), or when the monitor itself took the focus. raise() does not activate the window,
        // so the focused window keeps the keyboard.
        const QWidget* active = QApplication::activeWindow();
        if (!isVisible() || !focused || focused == windowHandle() || qobject_cast<const QMessageBox*>(active)
            || qobject_cast<const QFileDialog*>(active))
            return;
        raise();
    });
    // Escape closes it, as it does the program's other windows.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Closing a widget hides it, and that hide is not spontaneous, so hideEvent stores the place.
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

TrafficMonitorWindow::~TrafficMonitorWindow() = default;

bool TrafficMonitorWindow::restorePlace()
{
    // The value is empty when no place was ever stored, and then false is returned.
    const QByteArray place = ui::userSettings().value(kPlaceKey).toByteArray();
    // restoreGeometry brings a place on a screen that has gone back onto one.
    return !place.isEmpty() && restoreGeometry(place);
}

void TrafficMonitorWindow::rememberPlace() const
{
    ui::userSettings().setValue(kPlaceKey, saveGeometry());
}

void TrafficMonitorWindow::showAbove(QWidget* owner)
{
    if (!isVisible()) {
        QWindow* ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
        // A widget has no QWindow until its native window exists, so windowHandle() would be null
        // on the next line without this call.
        winId(); // the native window, to take the transient parent before it is mapped
        windowHandle()->setTransientParent(ownerWindow);
        show();
        // The owner is only needed when the window is mapped; once shown, it is cleared again.
        windowHandle()->setTransientParent(nullptr);
    }
    // These run for an already visible window too, bringing it forward.
    raise();
    activateWindow();
}

// Closing (Escape, the close box, the program's exit) hides the window.
void TrafficMonitorWindow::hideEvent(QHideEvent* event)
{
    // Spontaneous hides come from the window system, such as minimising. Only hides made by the
    // program (close, hide, exit) store the place.
    if (!event->spontaneous())
        rememberPlace();
    QWidget::hideEvent(event);
}

void TrafficMonitorWindow::buildControls()
{
    pauseButton_ = makeButton(QStringLiteral("&Pause"), "pauseButton", this);
    pauseButton_->setCheckable(true);
    connect(pauseButton_, &QPushButton::toggled, this, &TrafficMonitorWindow::setPaused);
    QPushButton* clearButton = makeButton(QStringLiteral("C&lear"), "clearButton", this);
    connect(clearButton, &QPushButton::clicked, this, [this] {
        model_->clear();
        droppedNote_->hide();
    });
    QPushButton* copyButton = makeButton(QStringLiteral("&Copy"), "copyButton", this);
    connect(copyButton, &QPushButton::clicked, this, &TrafficMonitorWindow::copySelectedRows);
    QPushButton* saveButton = makeButton(QStringLiteral("&Save..."), "saveButton", this);
    connect(saveButton, &QPushButton::clicked, this, &TrafficMonitorWindow::saveRows);

    auto* registerLabel = new QLabel(QStringLiteral("&Register"), this);
    registerBox_ = new QComboBox(this);
    registerBox_->setObjectName(QStringLiteral("registerFilter"));
    registerBox_->setAccessibleName(QStringLiteral("Register"));
    registerLabel->setBuddy(registerBox_);
    registerBox_->addItem(QStringLiteral("All registers"), -1);
    // A register number may appear more than once in the map; only its first entry gets an item.
    // The item's data is the number, and -1 stands for all registers.
    std::set<quint16> listed;
    for (const drivelink::reg::RegisterInfo& info : drivelink::reg::registerMap()) {
        if (listed.insert(info.first).second)
            registerBox_->addItem(QStringLiteral("%1 %2").arg(info.first).arg(QLatin1String(info.name)), info.first);
    }
    // The signal's index argument is dropped; applyRegisterFilter reads the current item's data
    // instead.
    connect(registerBox_, &QComboBox::currentIndexChanged, this, &TrafficMonitorWindow::applyRegisterFilter);
    failuresOnlyBox_ = new QCheckBox(QStringLiteral("&Failures only"), this);
    failuresOnlyBox_->setObjectName(QStringLiteral("failuresOnly"));
    failuresOnlyBox_->setAccessibleName(QStringLiteral("Failures only"));
    connect(failuresOnlyBox_, &QCheckBox::toggled, filter_, &TrafficFilter::setFailuresOnly);

    auto* controls = new QHBoxLayout;
    for (QWidget* widget : {static_cast<QWidget*>(pauseButton_), static_cast<QWidget*>(clearButton),
                            static_cast<QWidget*>(copyButton), static_cast<QWidget*>(saveButton)})
        controls->addWidget(widget);
    controls->addSpacing(16);
    controls->addWidget(registerLabel);
    controls->addWidget(registerBox_);
    controls->addWidget(failuresOnlyBox_);
    controls->addStretch();

    droppedNote_ = new QLabel(this);
    droppedNote_->setObjectName(QStringLiteral("droppedNote"));
    droppedNote_->setAccessibleName(QStringLiteral("Dropped rows"));
    droppedNote_->hide();

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("trafficRows"));
    view_->setAccessibleName(QStringLiteral("Traffic"));
    view_->setModel(filter_);
    view_->setItemDelegate(new TrafficCellDelegate(view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    // Grid lines cost as much to draw as the cached cells; the rows' own
    // backgrounds separate them well enough.
    view_->setShowGrid(false);
    view_->verticalHeader()->hide();
    // Fixed row heights and column widths: no measuring 100 000 rows.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed height from the font plus 4 pixels, so the view never measures rows.
    view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    view_->setColumnWidth(TrafficModel::Time, 70);
    view_->setColumnWidth(TrafficModel::Direction, 70);
    view_->setColumnWidth(TrafficModel::Bytes, 260);
    view_->setColumnWidth(TrafficModel::Decoded, 330);
    view_->horizontalHeader()->setStretchLastSection(true);
    // WidgetShortcut: the copy key works only while the table has the focus.
    auto* copy = new QShortcut(QKeySequence::Copy, view_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &TrafficMonitorWindow::copySelectedRows);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(droppedNote_);
    layout->addWidget(view_);
}

void TrafficMonitorWindow::setPaused(bool paused)
{
    // setPaused is reached both from the button's toggled signal and from callers, so the button
    // is brought into line only when it differs.
    if (pauseButton_->isChecked() != paused)
        pauseButton_->setChecked(paused);
    pauseButton_->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    pauseButton_->setAccessibleName(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // Resuming shows the queued rows at once rather than at the next tick.
    if (!paused)
        tick();
}

void TrafficMonitorWindow::tick()
{
    // While paused, pending rows keep piling up in the model; they join in one batch on resume.
    if (pauseButton_->isChecked() || model_->pendingCount() == 0)
        return;
    // Follow the newest rows only while the view is at the bottom: a user who
    // scrolled up to read keeps his place.
    const QScrollBar* bar = view_->verticalScrollBar();
    // Read before the flush, which raises the maximum. With value 1000 and maximum 1000 the view
    // follows; after the flush the maximum grows and scrollToBottom moves to it.
    const bool following = bar->value() == bar->maximum();
    model_->flush();
    if (following)
        view_->scrollToBottom();
}

void TrafficMonitorWindow::showDroppedNote(qint64 dropped)
{
    // %L groups digits by locale, so 100000 reads "100,000" in English.
    droppedNote_->setText(QStringLiteral("The list keeps the last %L1 rows: %L2 older rows were dropped.")
                              .arg(TrafficModel::kDefaultCap)
                              .arg(dropped));
    droppedNote_->show();
}

void TrafficMonitorWindow::applyRegisterFilter()
{
    // -1 from the "All registers" item means every register.
    filter_->setRegister(registerBox_->currentData().toInt());
}

QString TrafficMonitorWindow::selectedRowsText() const
{
    // The indices come in selection order and are sorted by view row so that the copied lines
    // follow the screen. mapToSource turns filter rows into model rows for row().
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : rows)
        lines << model_->row(filter_->mapToSource(index).row()).toTextLine();
    return lines.join(QLatin1Char('\n'));
}

void TrafficMonitorWindow::copySelectedRows()
{
    const QString text = selectedRowsText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool TrafficMonitorWindow::saveTo(const QString& path, QString* error) const
{
    // The test ignores case, so "log.CSV" is written as CSV.
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const files::SaveOutcome outcome = files::saveAtomically(path, [this, csv](QIODevice& device) {
        // Only CSV gets a header line; write returns -1 on failure.
        if (csv && device.write(drivelink::TrafficRow::csvHeader().toUtf8().append('\n')) < 0)
            return false;
        for (int i = 0; i < model_->rowCount(); ++i) {
            const drivelink::TrafficRow& row = model_->row(i);
            const QByteArray line = (csv ? row.toCsvLine() : row.toTextLine()).toUtf8().append('\n');
            // A short or failed write ends the loop with false.
            if (device.write(line) != line.size())
                return false;
        }
        return true;
    });
    // error is written only on failure and only when a place for it was given.
    if (!outcome && error)
        *error = outcome.reason;
    return outcome.saved;
}

void TrafficMonitorWindow::saveRows()
{
    const QString textFilter = QStringLiteral("Text (*.txt)");
    // The rows stay in the window: a place that cannot take them is said and
    // the dialog comes back until a save succeeds or is cancelled.
    ui::saveUntilSavedOrCancelled(
        [this, &textFilter] {
            QString selectedFilter;
            const QString path = QFileDialog::getSaveFileName(
                this, QStringLiteral("Save Traffic"), QString(), textFilter + QStringLiteral(";;CSV (*.csv)"),
                &selectedFilter);
            // The suffix added follows the filter picked: "txt" for Text, otherwise "csv".
            return ui::withDefaultSuffix(path, selectedFilter == textFilter ? QStringLiteral("txt") : QStringLiteral("csv"));
        },
        [this](const QString& path) {
            QString error;
            // The bool result of saveTo is turned into an outcome carrying the path and, on
            // failure, the reason.
            return saveTo(path, &error) ? files::SaveOutcome{true, path, {}} : files::SaveOutcome{false, path, error};
        },
        [this](const files::SaveOutcome& outcome) {
            // The path is shown with the platform's separators, and the reason comes from saveTo.
            QMessageBox::warning(this, kTitle,
                                 QStringLiteral("The traffic could not be saved to %1: %2\n\nChoose another place, "
                                                "or Cancel.")
                                     .arg(QDir::toNativeSeparators(outcome.path), outcome.reason));
        });
}

} // namespace monitor
