#pragma once

#include "ConfigContext.h"

#include <QList>
#include <QObject>

class QLineEdit;
class QWidget;

namespace configurations {

// One box of "Output Settings": its register, limits and message. The
// caption beside the box is the register's in the register map.
struct OutputBoxSpec {
    int index;                 // of the Text1 array
    quint16 reg;
    double lowest;
    double highest;
    const char* lowText;       // the text that replaces a value below lowest
    const char* highText;      // ... above highest
    const char* message;
    bool amperes;              // written times 1024, shown "0.00"
    bool readBack;             // read back and shown as the drive holds it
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

    // What the load read for the box's register, shown as the box shows it.
    void showLoaded(quint16 reg, quint16 value);
    QList<QWidget*> boxes() const;

private:
    void build(QWidget* page);
    // Commit of the box in row (of outputBoxSpecs()).
    void commit(int row);
    void applyRange(const OutputBoxSpec& info, QLineEdit* box);
    QString shown(const OutputBoxSpec& info, quint16 value) const;

    ConfigContext& context_;
    QList<QLineEdit*> boxes_;   // in the order of outputBoxSpecs()
};

} // namespace configurations
