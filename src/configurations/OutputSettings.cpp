#include "OutputSettings.h"

#include "Controls.h"
#include "link/Frames.h"
#include "drive/RegisterMap.h"
#include "ui/FormKit.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"

#include <QGroupBox>
#include <QLineEdit>

namespace configurations {

namespace reg = drivelink::reg;
using ui::TwipsRect;

const QList<OutputBoxSpec>& outputBoxSpecs()
{
    // The micro step is written only: the box keeps what was typed.
    static const QList<OutputBoxSpec> specs{
        {9, reg::PeakCurrent, true},
        {8, reg::MircoStep, false},
        {5, reg::ElectronicDamp, true},
        {0, reg::IdleCurrent, true},
        {1, reg::IdleTime, true},
    };
    return specs;
}

const reg::RegisterInfo& OutputBoxSpec::info() const
{
    return *reg::entry(reg);
}

bool OutputBoxSpec::amperes() const
{
    return QLatin1String(info().unit) == QLatin1String("A");
}

namespace {
// The boxes' initial texts, before the load replaces them.
const char* initialText(int index)
{
    switch (index) {
    case 9: return "3";
    case 8: return "8";
    case 5: return "2000";
    default: return "50";
    }
}
} // namespace

OutputSettings::OutputSettings(ConfigContext& context, QWidget* page) : QObject(page), context_(context)
{
    build(page);
}

void OutputSettings::build(QWidget* page)
{
    auto* frame = ui::frame(page, QStringLiteral("Frame5"), QStringLiteral("Output Settings"),
                                  TwipsRect{120, 120, 4455, 4215});
    constexpr int kFirstRowTop = 480;
    constexpr int kRowPitch = 720;
    int top = kFirstRowTop;
    for (int row = 0; row < outputBoxSpecs().size(); ++row) {
        const OutputBoxSpec& info = outputBoxSpecs().at(row);
        const QString caption = reg::caption(info.reg);
        ui::label(frame, QStringLiteral("Label2(%1)").arg(info.index), caption, TwipsRect{240, top + 45, 2280, 285});
        auto* box = ui::textBox(frame, QStringLiteral("Text1(%1)").arg(info.index), caption,
                                      QString::fromLatin1(initialText(info.index)), TwipsRect{2640, top, 1335, 330});
        boxes_.append(box);
        driveValues_.append(std::nullopt);
        ui::NumericKeyFilter::install(box, [this, row] { context_.runCommand([this, row] { commit(row); }); });
        controls::watchFocus(box, this, {}, [this, row](Qt::FocusReason reason) {
            if (context_.focusActionsEnabled() && controls::isTechniciansFocusMove(reason))
                context_.runCommand([this, row] { commit(row); });
        });
        top += kRowPitch;
    }
}

QList<QWidget*> OutputSettings::boxes() const { return {boxes_.begin(), boxes_.end()}; }

QString OutputSettings::shown(const OutputBoxSpec& info, quint16 value) const
{
    return info.amperes() ? ui::twoDecimals(drivelink::driveUnitsToAmps(value)) : ui::plainDecimal(value);
}

bool OutputSettings::showLoaded(quint16 regNumber, quint16 value)
{
    for (int row = 0; row < outputBoxSpecs().size(); ++row) {
        if (outputBoxSpecs().at(row).reg == regNumber) {
            boxes_.at(row)->setText(shown(outputBoxSpecs().at(row), value));
            driveValues_[row] = value;
            return true;
        }
    }
    return false;
}

// A current above the box's range is refused: the box's message, then the
// box shows what the drive holds again and nothing is written. (A typo of 12
// for 1.2 A would otherwise give the motor 8.2 A.)
bool OutputSettings::refuseAboveRange(int row)
{
    const OutputBoxSpec& info = outputBoxSpecs().at(row);
    if (!info.info().refusedAbove || !(ui::leadingNumber(boxes_.at(row)->text()) > info.highest()))
        return false;
    context_.showInputError(QString::fromUtf8(info.info().rangeMessage));
    showDriveValue(row);
    return true;
}

// The value the drive was last seen to hold; read once more when a failed
// exchange left it unknown, and blank when that read fails too.
void OutputSettings::showDriveValue(int row)
{
    const OutputBoxSpec& info = outputBoxSpecs().at(row);
    if (!driveValues_.at(row)) {
        if (const auto held = context_.read(info.reg))
            driveValues_[row] = held.unsignedRegister();
        else
            context_.reportTransferFailure();
    }
    if (const auto& held = driveValues_.at(row))
        boxes_.at(row)->setText(shown(info, *held));
    else
        controls::showNotKnown(boxes_.at(row));
}

// Below the range (and above it, in the boxes that do not refuse), input is
// not refused: the nearest limit replaces it, with the box's message.
void OutputSettings::applyRange(const OutputBoxSpec& info, QLineEdit* edit)
{
    if (controls::replaceOutOfRange(edit, info.lowest(), reg::limitText(info.lowest()), info.highest(),
                                    reg::limitText(info.highest())))
        context_.showInputError(QString::fromUtf8(info.info().rangeMessage));
}

// A write or read-back that does not get through leaves the box blank: the
// drive holds the value sent or its earlier one, and the window's line says
// which values went out.
void OutputSettings::commit(int row)
{
    const OutputBoxSpec& info = outputBoxSpecs().at(row);
    QLineEdit* edit = boxes_.at(row);
    if (controls::showsNotKnown(edit))
        return;   // nothing typed since the window stopped knowing the drive's value
    if (refuseAboveRange(row))
        return;
    applyRange(info, edit);
    float value = float(ui::leadingNumber(edit->text()));
    if (info.amperes())
        value = drivelink::ampsToDriveUnits(value);
    const auto written = drivelink::frames::toRegisterValue(value);

    driveValues_[row].reset();   // until the drive says what it holds now
    if (!context_.accountedWrite({.function = reg::kWriteSingle, .reg = info.reg, .value = written})) {
        controls::showNotKnown(edit);   // before the box: nothing unconfirmed shows behind it
        context_.reportTransferFailure();
        return;
    }
    if (!info.readBack)
        return;
    const auto readBack = context_.read(info.reg);
    if (!readBack) {
        if (written)
            context_.noteEchoedNotReadBack(info.reg, *written);
        controls::showNotKnown(edit);
        context_.reportTransferFailure();
        return;
    }
    driveValues_[row] = readBack.unsignedRegister();
    edit->setText(shown(info, readBack.unsignedRegister()));
}

} // namespace configurations
