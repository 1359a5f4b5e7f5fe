#include "RegisterMap.h"


namespace drivelink::reg {

std::span<const RegisterInfo> registerMap()
{
    return kRegisterMap;
}

const RegisterInfo* registerInfo(quint16 reg, quint8 function)
{
    if (function != kReadHolding && function != kWriteSingle)
        return nullptr;
    const bool isRead = function == kReadHolding;
    // The blocks (5..204, 16..25) span single registers: 31 read alone is
    // PeakCurrent, not a step-response sample, so a single entry wins, and
    // the error records (16..25) win over the step-response buffer they lie in.
    const RegisterInfo* block = nullptr;
    for (const RegisterInfo& info : kRegisterMap) {
        if (!info.covers(reg) || !(isRead ? info.reads() : info.writes()))
            continue;
        if (info.count == 1)
            return &info;
        if (!block || info.count < block->count)
            block = &info;
    }
    // The step-response buffer is only ever read whole: a single register
    // inside it that has an entry of its own (74, 152, written only) is that
    // register, not a sample.
    if (block && block->first == StepResponseBuffer)
        if (const RegisterInfo* own = entry(reg))
            return own;
    return block;
}

const RegisterInfo* entry(quint16 reg)
{
    for (const RegisterInfo& info : kRegisterMap)
        if (info.count == 1 && info.first == reg)
            return &info;
    return nullptr;
}

QString caption(quint16 reg)
{
    const RegisterInfo* info = entry(reg);
    return info ? QString::fromUtf8(info->caption) : QString();
}

QString limitText(double limit)
{
    return QString::number(limit, 'g', 15);
}

namespace {

// The input-settings bits in the words of the window's option buttons.
QString inputSettingsText(quint16 raw)
{
    return QStringLiteral("%1, %2 edge, direction %3")
        .arg(raw & kInputModeCwCcwBit ? QStringLiteral("CW/CCW") : QStringLiteral("PUL/DIR"),
             raw & kFallingEdgeBit ? QStringLiteral("falling") : QStringLiteral("rising"),
             raw & kDirectionHighBit ? QStringLiteral("high") : QStringLiteral("low"));
}

QString scaledNumber(const RegisterInfo& info, double value)
{
    if (info.scale == 1)
        return QString::number(value, 'f', 0);
    if (info.decimals == kShortest)
        return QString::number(value * info.scale);
    return QString::number(value * info.scale, 'f', info.decimals);
}

} // namespace

QString valueText(const RegisterInfo& info, quint16 raw)
{
    if (info.packedInputSettings)
        return inputSettingsText(raw);
    if (!*info.unit)
        return {};
    const double value = info.isSigned ? double(qint16(raw)) : double(raw);
    return QStringLiteral("%1 %2").arg(scaledNumber(info, value), QLatin1String(info.unit));
}

QString valueText(quint16 reg, quint16 raw)
{
    const RegisterInfo* info = registerInfo(reg, kReadHolding);
    return info ? valueText(*info, raw) : QString();
}

QString numberWithText(quint16 reg, quint16 raw, quint8 function)
{
    const QString number = QString::number(raw);
    const RegisterInfo* info = registerInfo(reg, function);
    const QString text = info ? valueText(*info, raw) : QString();
    if (text.isEmpty())
        return number;
    if (text.section(QLatin1Char(' '), 0, 0) == number)
        return text;
    return QStringLiteral("%1 (%2)").arg(number, text);
}

} // namespace drivelink::reg
