#pragma once

#include "ConfigContext.h"

#include <QList>
#include <QObject>

class QLineEdit;
class QSlider;
class QWidget;

namespace configurations {

// One row of the anti-resonance page: a value, its slider, its box, its
// register. The caption beside them is the register's in the register map;
// the register's name there is the value's proper name, for messages.
struct AntiResonanceRow {
    int area;                  // 1 to 3
    const char* slider;        // objectName
    const char* box;           // objectName
    quint16 reg;
    int maximum;               // the slider runs from 0
    int pageStep;
};
// Area 1 amplitude, area 1 phase, area 2 amplitude, ... in layout order.
const QList<AntiResonanceRow>& antiResonanceRows();

// The "Anti-Resonance Settings" page: three areas of an amplitude and a phase.
// One writer per value, the slider: a box moves its slider, and the slider's
// change handling shows the value in the box and writes the register.
class AntiResonance : public QObject {
    Q_OBJECT
public:
    AntiResonance(ConfigContext& context, QWidget* page);

    // The load: the box shows the value read, then the slider is set from the
    // box; a slider this moves writes the value back, as the drive tool did.
    // A value outside the slider's range is shown as read and written nowhere.
    bool showLoaded(quint16 reg, quint16 value);   // false: not one of this area's

private:
    void build(QWidget* page);
    void sliderMoved(int row);
    void writePosition(int row);
    void commit(int row);

    ConfigContext& context_;
    QList<QSlider*> sliders_;   // by row
    QList<QLineEdit*> boxes_;
    QList<bool> writeQueued_;   // a write of the row waits its turn
};

} // namespace configurations
