#pragma once

#include "driveconfig/ConfigFile.h"

#include <QAbstractTableModel>
#include <QDialog>

class QHBoxLayout;
class QTableView;

namespace shell {

// The drive's configuration beside a file's, one row per configuration
// register in file order: number, name, the drive's value, the file's value
// (each raw, with its unit where the register has one), and "changed" in the
// last column where they differ, so a changed row is marked by a word as well
// as by its colour and bold type.
class ComparisonModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { RegisterColumn, NameColumn, DriveColumn, FileColumn, ChangedColumn, ColumnCount };

    ComparisonModel(const driveconfig::Configuration& drive, const driveconfig::Configuration& file,
                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int changedCount() const;
    // The heading of the column that holds what the drive is compared with
    // ("File value" unless set).
    void setReferenceHeading(const QString& heading);

    static const QString kChangedMark;

private:
    struct Row {
        quint16 reg;
        quint16 driveValue;
        quint16 fileValue;
        bool inFile = true;   // an older file may lack a register: the drive keeps its own
        bool changed() const { return inFile && driveValue != fileValue; }
    };
    QVariant text(const Row& row, int column) const;
    QList<Row> rows_;
    QString referenceHeading_ = QStringLiteral("File value");
};

// The comparison before a Load writes anything, or on its own for Compare
// Drive with File. Loading, "Write Changed Registers" accepts and Cancel (or
// Escape) rejects; comparing, or when nothing differs, Close is the only
// button. Cancel is the default button, so Enter never writes by accident.
class ComparisonDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { Compare, Load };

    // referenceHeading: the heading of the file's column, "File value" unless given.
    ComparisonDialog(const driveconfig::Configuration& drive, const driveconfig::Configuration& file,
                     const QString& fileName, Purpose purpose, QWidget* owner, const QString& referenceHeading = {});

    static const QString kCompareTitle;
    static const QString kLoadTitle;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString summary(const QString& fileName, Purpose purpose) const;
    QHBoxLayout* buttonRow(Purpose purpose);

    ComparisonModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    bool sized_ = false;
};

} // namespace shell
