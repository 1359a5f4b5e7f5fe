#pragma once

#include "ConfigContext.h"
#include "drive/Registers.h"

#include <QList>
#include <QObject>

#include <optional>

class QLineEdit;
class QWidget;

namespace configurations {

// One box of "Output Settings". Its caption, range, message, unit and
// whether a value above the range is refused (too much current could harm
// the motor) are the register's in the register map; the text that replaces
// a value out of range is the limit's.
struct OutputBoxSpec {
    int index;                 // of the Text1 array
    quint16 reg;
    bool readBack;             // read back and shown as the drive holds it

    const drivelink::reg::RegisterInfo& info() const;
    double lowest() const { return info().typedRange().lowest; }
    double highest() const { return info().typedRange().highest; }
    bool amperes() const;      // written times 1024, shown "0.00"
};

// The five boxes in the window's layout order (top to bottom).
const QList<OutputBoxSpec>& outputBoxSpecs();

// The frame "Output Settings": output current, micro step, electrical damping,
// idle current and idle start time. A box is committed on Enter and every time
// it loses the focus: range check, write, read back.
class OutputSettings : public QObject {
    Q_OBJECT
public:
    OutputSettings(ConfigContext& context, QWidget* page);

    // What the load read for the box's register, shown as the box shows it;
    // false for a register no box shows.
    bool showLoaded(quint16 reg, quint16 value);
    QList<QWidget*> boxes() const;

private:
    void build(QWidget* page);
    // Commit of the box in row (of outputBoxSpecs()).
    void commit(int row);
    void applyRange(const OutputBoxSpec& info, QLineEdit* box);
    bool refuseAboveRange(int row);
    void showDriveValue(int row);
    QString shown(const OutputBoxSpec& info, quint16 value) const;

    ConfigContext& context_;
    QList<QLineEdit*> boxes_;   // in the order of outputBoxSpecs()
    // What the drive was last seen to hold, by row: read by the load or a
    // read-back; unknown after a write or read-back that did not get through.
    QList<std::optional<quint16>> driveValues_;
};

} // namespace configurations
