/*
 * Shows the drive's configuration beside another one as a read-only table inside a dialog.
 * ComparisonModel copies each configuration register's drive and file values into rows once, at
 * construction, so changedCount, the summary text and the choice of buttons all rest on that one
 * snapshot. The dialog asks the model for its changed count when building its summary and buttons,
 * then sizes itself on its first show, when fonts and header heights are final. Only the reference
 * column's heading can change afterwards.
 */
#include "ConfigurationComparison.h"

#include "drive/RegisterMap.h"
#include "ui/FormKit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace shell {

namespace {

// Light amber behind a changed row; the "changed" word and the bold type say
// the same for whoever does not see the colour.
const QColor kChangedBackground(255, 236, 179);

// The button has no parent here; the dialog takes it over once the row's layout is installed. Its
// accessible name drops the mnemonic marker, so "&Write Changed Registers" is read as "Write
// Changed Registers".
QPushButton* addButton(QHBoxLayout* row, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    ui::name(button, QLatin1String(name), QString(caption).remove(QLatin1Char('&')));
    row->addWidget(button);
    return button;
}

} // namespace

const QString ComparisonModel::kChangedMark = QStringLiteral("changed");
const QString ComparisonDialog::kCompareTitle = QStringLiteral("Compare Drive with File");
const QString ComparisonDialog::kLoadTitle = QStringLiteral("Load Drive Configuration");

ComparisonModel::ComparisonModel(const driveconfig::Configuration& drive, const driveconfig::Configuration& file,
                                 QObject* parent)
    : QAbstractTableModel(parent)
{
    // Rows follow configurationRegisters' order. A value either side lacks is stored as 0; a
    // register absent from the file is flagged with inFile false, so Row::changed never counts it
    // whatever the drive holds.
    for (quint16 reg : driveconfig::configurationRegisters())
        rows_.append({reg, drive.valueOf(reg).value_or(0), file.valueOf(reg).value_or(0), file.valueOf(reg).has_value()});
}

int ComparisonModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ComparisonModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int ComparisonModel::changedCount() const
{
    // Counted afresh on each call; the rows never change after construction, so summary and
    // buttonRow get the same number.
    return int(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.changed(); }));
}

QVariant ComparisonModel::text(const Row& row, int column) const
{
    switch (column) {
    case RegisterColumn: return QString::number(row.reg);
    case NameColumn: return driveconfig::registerName(row.reg);
    case DriveColumn: return drivelink::reg::numberWithText(row.reg, row.driveValue);
    case FileColumn:
        // An absent register shows this text instead of its stored 0.
        return row.inFile ? drivelink::reg::numberWithText(row.reg, row.fileValue) : QStringLiteral("not in the file");
    case ChangedColumn: return row.changed() ? kChangedMark : QString();
    default: return {};
    }
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index past the last row, which would otherwise read outside rows_.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return text(row, index.column());
    case Qt::AccessibleTextRole:
        // A screen reader says "unchanged" where the eye sees an empty cell.
        if (index.column() == ChangedColumn && !row.changed())
            return QStringLiteral("unchanged");
        return text(row, index.column());
    case Qt::BackgroundRole: return row.changed() ? QVariant(kChangedBackground) : QVariant();
    // Black text on a changed row, so it keeps its contrast against the light amber whatever text
    // colour the palette gives.
    case Qt::ForegroundRole: return row.changed() ? QVariant(QColor(Qt::black)) : QVariant();
    case Qt::FontRole: {
        if (!row.changed())
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::TextAlignmentRole:
        // Only register numbers are right-aligned; the other columns keep the view's default
        // alignment.
        return index.column() == RegisterColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
    }
}

void ComparisonModel::setReferenceHeading(const QString& heading)
{
    referenceHeading_ = heading;
    // Signals only the reference column, so an attached view repaints just that heading.
    emit headerDataChanged(Qt::Horizontal, FileColumn, FileColumn);
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is given; the dialog hides the vertical header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RegisterColumn: return QStringLiteral("Register");
    case NameColumn: return QStringLiteral("Name");
    case DriveColumn: return QStringLiteral("Drive value");
    case FileColumn: return referenceHeading_;
    case ChangedColumn: return QStringLiteral("Changed");
    default: return {};
    }
}

ComparisonDialog::ComparisonDialog(const driveconfig::Configuration& drive, const driveconfig::Configuration& file,
                                   const QString& fileName, Purpose purpose, QWidget* owner,
                                   const QString& referenceHeading)
    : QDialog(owner), model_(new ComparisonModel(drive, file, this))
{
    // An empty heading keeps the model's default "File value".
    if (!referenceHeading.isEmpty())
        model_->setReferenceHeading(referenceHeading);
    setWindowTitle(purpose == Purpose::Load ? kLoadTitle : kCompareTitle);
    ui::name(this, QStringLiteral("comparisonDialog"), windowTitle());

    // An older file names what it lacks: those registers stay as the drive holds them.
    const QString lacking = driveconfig::missingRegistersNote(file);
    // The note, when there is one, follows the summary after a space.
    auto* summaryLabel = new QLabel(lacking.isEmpty() ? summary(fileName, purpose)
                                                      : summary(fileName, purpose) + QLatin1Char(' ') + lacking);
    ui::name(summaryLabel, QStringLiteral("comparisonSummary"), summaryLabel->text());
    summaryLabel->setWordWrap(true);

    table_ = new QTableView;
    ui::name(table_, QStringLiteral("comparisonTable"), QStringLiteral("Registers of the drive and the file"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLabel);
    layout->addWidget(table_, 1);
    layout->addLayout(buttonRow(purpose));
}

void ComparisonDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (sized_)
        return;
    sized_ = true;
    // Once shown, the fonts and the header's height are final: the dialog
    // grows so that every column and all twenty rows show without scrolling
    // (about 560 x 400 pixels); it may be made smaller again.
    QHeaderView* columns = table_->horizontalHeader();
    // Turned off only while measuring, then turned back on, so the table still fills the width it
    // is given.
    columns->setStretchLastSection(false);  // else the last column keeps its stretched width
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();
    const int frame = 2 * table_->frameWidth();
    // Width is the sum of the column widths plus the frame on both sides; height is the header
    // plus every row plus the frame.
    const QSize whole(columns->length() + frame, columns->height() + table_->verticalHeader()->length() + frame);
    columns->setStretchLastSection(true);
    // The dialog only grows: a negative difference is clamped to zero. With the table at 500 x 300
    // and whole at 540 x 280, it grows by 40 x 0.
    resize(size() + (whole - table_->size()).expandedTo(QSize(0, 0)));
    if (const QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
}

QString ComparisonDialog::summary(const QString& fileName, Purpose purpose) const
{
    const int changed = model_->changedCount();
    // With nothing changed, Load shows only Close, so nothing can be written.
    if (changed == 0)
        return QStringLiteral("The drive already holds every value of %1.").arg(fileName);
    QString text = QStringLiteral("%1 of %2 registers differ between the drive and %3; their rows are marked "
                                  "\"changed\".")
                       .arg(changed)
                       .arg(model_->rowCount())
                       .arg(fileName);
    if (purpose == Purpose::Load)
        text += QStringLiteral(" Write Changed Registers writes only these, in the order a Reset writes them, "
                               "and reads each one back.");
    return text;
}

QHBoxLayout* ComparisonDialog::buttonRow(Purpose purpose)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Write is offered only when loading with at least one changed row. Every other case gets
    // Close alone, which rejects, so the caller's exec never reports Accepted.
    if (purpose == Purpose::Load && model_->changedCount() > 0) {
        QPushButton* write = addButton(row, "writeButton", QStringLiteral("&Write Changed Registers"));
        // Without this, Write would become the Enter target whenever it holds the focus.
        write->setAutoDefault(false);
        connect(write, &QPushButton::clicked, this, &QDialog::accept);
        QPushButton* cancel = addButton(row, "cancelButton", QStringLiteral("Cancel"));
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        return row;
    }
    QPushButton* close = addButton(row, "closeButton", QStringLiteral("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    return row;
}

} // namespace shell
