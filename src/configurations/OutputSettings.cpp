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
    // The plain-integer boxes take the register's range from the map; the
    // output current's 0.1 to 8.2 A is the window's, which rounds to the
    // map's 102 to 8397.
    const auto lowest = [](quint16 number) { return double(reg::registerInfo(number, reg::kWriteSingle)->minimum); };
    const auto highest = [](quint16 number) { return double(reg::registerInfo(number, reg::kWriteSingle)->maximum); };
    static const QList<OutputBoxSpec> specs{
        {9, reg::PeakCurrent, 0.1, 8.2, "0.1", "8.2", "Output current should be 0.1-8.2A", true, true},
        {8, reg::MircoStep, lowest(reg::MircoStep), highest(reg::MircoStep), "1", "512",
         "Micro step should be 1-512", false, false},
        {5, reg::ElectronicDamp, lowest(reg::ElectronicDamp), highest(reg::ElectronicDamp), "1", "6000",
         "Electrical damping should be 1-6,000", false, true},
        {0, reg::IdleCurrent, lowest(reg::IdleCurrent), highest(reg::IdleCurrent), "1", "100",
         "Idle current should be 1-100%", false, true},
        {1, reg::IdleTime, lowest(reg::IdleTime), highest(reg::IdleTime), "1", "10000",
         "Idle start time should be 1-10,000 ms", false, true},
    };
    return specs;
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
    return info.amperes ? ui::twoDecimals(drivelink::driveUnitsToAmps(value)) : ui::plainDecimal(value);
}

void OutputSettings::showLoaded(quint16 regNumber, quint16 value)
{
    for (int row = 0; row < outputBoxSpecs().size(); ++row)
        if (outputBoxSpecs().at(row).reg == regNumber)
            boxes_.at(row)->setText(shown(outputBoxSpecs().at(row), value));
}

// Out-of-range input is not refused: the nearest limit replaces it, with the
// box's message.
void OutputSettings::applyRange(const OutputBoxSpec& info, QLineEdit* edit)
{
    if (controls::replaceOutOfRange(edit, info.lowest, QString::fromLatin1(info.lowText), info.highest,
                                    QString::fromLatin1(info.highText)))
        context_.showInputError(QString::fromUtf8(info.message));
}

void OutputSettings::commit(int row)
{
    const OutputBoxSpec& info = outputBoxSpecs().at(row);
    QLineEdit* edit = boxes_.at(row);
    applyRange(info, edit);
    float value = float(ui::leadingNumber(edit->text()));
    if (info.amperes)
        value = drivelink::ampsToDriveUnits(value);

    drivelink::Link& link = context_.link();
    if (!link.write(info.reg, drivelink::frames::toRegisterValue(value))) {
        context_.reportTransferFailure();
        return;
    }
    if (!info.readBack)
        return;
    const auto readBack = link.read(info.reg, reg::kSingleCount);
    if (!readBack) {
        context_.reportTransferFailure();
        return;
    }
    edit->setText(shown(info, readBack.unsignedRegister()));
}

} // namespace configurations
