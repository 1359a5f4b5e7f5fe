#include "AntiResonance.h"

#include "Controls.h"
#include "link/Frames.h"
#include "drive/Registers.h"
#include "drive/RegisterMap.h"
#include "ui/FormKit.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSlider>

#include <cmath>

namespace configurations {

namespace reg = drivelink::reg;
using ui::TwipsRect;

namespace {
constexpr int kSliderWriteAttempts = 5;

// A slider's range is the register's, as the register map gives it.
int rangeOf(quint16 number) { return reg::registerInfo(number, reg::kWriteSingle)->maximum; }

QString valueName(quint16 number) { return QLatin1String(reg::registerInfo(number, reg::kWriteSingle)->name); }

// The commit's rounding: nearest integer, halves to the even neighbour.
double roundHalfEven(double value) { return value - std::remainder(value, 1.0); }
} // namespace

const QList<AntiResonanceRow>& antiResonanceRows()
{
    static const QList<AntiResonanceRow> rows{
        {1, "Slider1(0)", "Text2(3)", reg::Amplitude1, rangeOf(reg::Amplitude1), 350},
        {1, "Slider1(1)", "Text2(2)", reg::Phase1, rangeOf(reg::Phase1), 160},
        {2, "Slider2(0)", "Text3(3)", reg::Amplitude2, rangeOf(reg::Amplitude2), 350},
        {2, "Slider2(1)", "Text3(2)", reg::Phase2, rangeOf(reg::Phase2), 160},
        {3, "Slider3(0)", "Text4(3)", reg::Amplitude3, rangeOf(reg::Amplitude3), 32},
        {3, "Slider3(1)", "Text4(2)", reg::Phase3, rangeOf(reg::Phase3), 32},
    };
    return rows;
}

AntiResonance::AntiResonance(ConfigContext& context, QWidget* page) : QObject(page), context_(context)
{
    build(page);
}

void AntiResonance::build(QWidget* page)
{
    constexpr int kFrameHeight = 1455;
    constexpr int kFramePitch = 1500;
    constexpr int kRowTop = 330;
    constexpr int kRowPitch = 540;
    QGroupBox* frame = nullptr;
    for (int row = 0; row < antiResonanceRows().size(); ++row) {
        const AntiResonanceRow& info = antiResonanceRows().at(row);
        const bool amplitude = row % 2 == 0;
        if (amplitude)
            frame = ui::frame(page, QStringLiteral("FrameArea%1").arg(info.area),
                                    QStringLiteral("Anti-Resonance Area %1").arg(info.area),
                                    TwipsRect{120, 60 + (info.area - 1) * kFramePitch, 9375, kFrameHeight});
        const int top = kRowTop + (amplitude ? 0 : kRowPitch);
        const QString caption = reg::caption(info.reg);
        ui::label(frame, QStringLiteral("LabelArea%1(%2)").arg(info.area).arg(amplitude ? 0 : 1), caption,
                        TwipsRect{240, top + 45, 1215, 285});
        auto* box = ui::textBox(frame, QString::fromLatin1(info.box), caption, {},
                                      TwipsRect{1560, top, 975, 330});
        auto* bar = ui::slider(frame, QString::fromLatin1(info.slider), caption, info.maximum,
                                     info.pageStep, TwipsRect{2760, top - 45, 6375, 420});
        boxes_.append(box);
        sliders_.append(bar);
        writeQueued_.append(false);

        connect(bar, &QSlider::valueChanged, this, [this, row] { sliderMoved(row); });
        ui::NumericKeyFilter::install(box, [this, row] { commit(row); });
        controls::watchFocus(box, this, {}, [this, row](Qt::FocusReason reason) {
            if (context_.focusActionsEnabled() && controls::isTechniciansFocusMove(reason))
                commit(row);
        });
    }
}

bool AntiResonance::showLoaded(quint16 regNumber, quint16 value)
{
    for (int row = 0; row < antiResonanceRows().size(); ++row) {
        if (antiResonanceRows().at(row).reg != regNumber)
            continue;
        boxes_[row]->setText(ui::plainDecimal(value));
        QSlider* bar = sliders_[row];
        const int position = int(roundHalfEven(ui::leadingNumber(boxes_[row]->text())));
        if (position > bar->maximum()) {
            // Out of the slider's range: the slider rests at its end and
            // nothing is written; the drive keeps its value until the
            // technician sets one.
            controls::setSliderQuietly(bar, bar->maximum());
            return true;
        }
        if (controls::setSliderQuietly(bar, position)) {
            // The change action of a slider set by the program, inside the load's command.
            boxes_[row]->setText(ui::plainDecimal(bar->value()));
            writePosition(row);
        }
        return true;
    }
    return false;
}

// Slider change handling: the box shows the new position before any drive
// traffic; the write follows when the link is free. Moves made while a write
// of the row waits its turn are covered by that write, which reads the
// position afresh.
void AntiResonance::sliderMoved(int row)
{
    boxes_[row]->setText(ui::plainDecimal(sliders_[row]->value()));
    if (writeQueued_[row])
        return;
    writeQueued_[row] = true;
    context_.runCommand([this, row] {
        writeQueued_[row] = false;
        writePosition(row);
    });
}

void AntiResonance::writePosition(int row)
{
    AttemptedWrite write;
    write.reg = antiResonanceRows().at(row).reg;
    write.value = [bar = sliders_[row]] { return drivelink::frames::toRegisterValue(bar->value()); };
    write.attempts = kSliderWriteAttempts;
    write.waitAfterSuccess = false;
    if (!context_.writeAttempts(write)) {
        // The slider stays where it was moved; the box no longer claims the value.
        controls::showNotKnown(boxes_[row]);
        context_.link().reportCommunicationFailure();   // transferIdle is left alone here
    }
}

// Commit of a box: its number, rounded half to even, goes to the slider. A
// value beyond the slider's range is replaced by the range's end with a
// message, and the slider then writes that end even if it already sat there,
// so that the drive holds what the message announced. A value whose write
// did not get through is written again even where the slider already sits.
void AntiResonance::commit(int row)
{
    const AntiResonanceRow& info = antiResonanceRows().at(row);
    QSlider* bar = sliders_[row];
    if (controls::showsNotKnown(boxes_[row]))
        return;   // nothing typed since the write did not get through
    int position = 0;
    bool limited = false;
    const double typed = roundHalfEven(ui::leadingNumber(boxes_[row]->text()));
    if (typed > bar->maximum()) {
        position = bar->maximum();
        limited = true;
        boxes_[row]->setText(ui::plainDecimal(position));
        context_.showInputError(QStringLiteral("%1 should be 0-%2").arg(valueName(info.reg)).arg(position));
    } else {
        position = int(typed);
    }
    if (controls::setSliderQuietly(bar, position) || limited || context_.unconfirmed(info.reg))
        sliderMoved(row);
}

} // namespace configurations
