#include "RegisterMap.h"

#include <array>

namespace drivelink::reg {

namespace {

constexpr double kPerDriveUnit = 1.0 / kDriveUnitsPerAmp;  // 3072 -> 3.0 A
constexpr int kAny = 65535;

// Ranges are those the windows apply before writing; "as typed" and read-only
// registers take the whole 16 bits.
constexpr std::array kRegisters{
    RegisterInfo{CurrentLoopProportionalGain, 1, "Current Loop Proportional Gain", "", 1, 0, false, 1, kAny, Access::ReadWrite, "Kp"},
    RegisterInfo{CurrentLoopIntegralGain, 1, "Current Loop Integral Gain", "", 1, 0, false, 0, kAny, Access::ReadWrite, "Ki"},
    RegisterInfo{StepTestCommand, 1, "Step Test Command", "", 1, 0, false, 0, 1, Access::Write},
    RegisterInfo{StepTestCurrent, 1, "Step Test Current", "A", kPerDriveUnit, 2, false, 0, 5120, Access::Write, "Test Current (A)"},
    RegisterInfo{StepResponseBuffer, kStepSampleCount, "Step Response Buffer", "A", kPerDriveUnit, 2, true, -32768, 32767, Access::Read},
    RegisterInfo{TestMotionCommand, 1, "Test Motion Command", "", 1, 0, false, 0, 1, Access::Write},
    RegisterInfo{StoreCommand, 1, "Store Command", "", 1, 0, false, 1, 1, Access::Write},
    RegisterInfo{ErrorRecords, kErrorRecordCount, "Error Records", "", 1, 0, false, 0, kAny, Access::Read},
    RegisterInfo{ClearErrorsCommand, 1, "Clear Errors Command", "", 1, 0, false, 1, 1, Access::Write},
    RegisterInfo{TestSpeed, 1, "Test Speed", "rev/s", 0.01, 2, false, 10, 6000, Access::Write, "Speed (rps)"},
    RegisterInfo{TestDistance, 1, "Test Distance", "rev", 0.01, 2, false, 0, 65500, Access::Write, "Distance (r)"},
    RegisterInfo{TestRepeatTime, 1, "Test Repeat Time", "", 1, 0, false, 0, kAny, Access::Write, "Repeat Time"},
    RegisterInfo{TestPositiveDirection, 1, "Test Positive Direction", "", 1, 0, false, 0, 1, Access::Write},
    RegisterInfo{TestIntervalTime, 1, "Test Interval Time", "ms", 1, 0, false, 0, kAny, Access::Write,
                 "Interval Time (ms)"},
    RegisterInfo{TestBothDirections, 1, "Test Both Directions", "", 1, 0, false, 0, 1, Access::Write},
    RegisterInfo{PeakCurrent, 1, "PeakCurrent", "A", kPerDriveUnit, 2, false, 102, 8397, Access::ReadWrite, "Out Current (A)"},
    RegisterInfo{MircoStep, 1, "MircoStep", "", 1, 0, false, 1, 512, Access::ReadWrite, "Mirco Step"},
    RegisterInfo{Amplitude1, 1, "Amplitude 1", "", 1, 0, false, 0, 13000, Access::ReadWrite, "Ampitude 1"},
    RegisterInfo{Phase1, 1, "Phase 1", "", 1, 0, false, 0, 1608, Access::ReadWrite, "Phase 1"},
    RegisterInfo{Amplitude2, 1, "Amplitude 2", "", 1, 0, false, 0, 13000, Access::ReadWrite, " Ampitude 2"},
    RegisterInfo{Phase2, 1, "Phase 2", "", 1, 0, false, 0, 1608, Access::ReadWrite, "Phase 2"},
    RegisterInfo{Amplitude3, 1, "Amplitude 3", "", 1, 0, false, 0, 256, Access::ReadWrite, "Ampitude 3"},
    RegisterInfo{Phase3, 1, "Phase 3", "", 1, 0, false, 0, 256, Access::ReadWrite, "Phase 3"},
    // 0.2 to 20 ohm, as the drive takes it (204.8 rounds up to 205).
    RegisterInfo{Resistance, 1, "Resistance", "ohm", kPerDriveUnit, 2, false, 205, 20480, Access::Write},
    RegisterInfo{IdleCurrent, 1, "Idle Current", "%", 1, 0, false, 1, 100, Access::ReadWrite, "Idle Current (%)"},
    RegisterInfo{IdleTime, 1, "Idle time", "ms", 1, 0, false, 1, 10000, Access::ReadWrite, "Idle Start Time (ms)"},
    RegisterInfo{FilteringEnable, 1, "Filtering Enable", "", 1, 0, false, 0, 1, Access::ReadWrite, "Filter Enable"},
    // Held in microseconds, set and shown in milliseconds.
    RegisterInfo{FilterTime, 1, "Filter Time", "ms", 0.001, kShortest, false, 0, 6400, Access::ReadWrite, "Filter time (ms)"},
    RegisterInfo{AutoConfigurationCommand, 1, "Auto Configuration Command", "", 1, 0, false, 1, 1, Access::Write},
    RegisterInfo{EnaReset, 1, "ENA Reset", "", 1, 0, false, 0, 1, Access::ReadWrite, "ENA to Reset the Drive"},
    RegisterInfo{PhaseErrorDetection, 1, "Phase Error Detection", "", 1, 0, false, 0, 1, Access::ReadWrite, "Phase Error Detection"},
    RegisterInfo{ActiveEna, 1, "active ENA", "", 1, 0, false, 0, 1, Access::ReadWrite},
    RegisterInfo{AlarmSignal, 1, "Alarm Signal", "", 1, 0, false, 0, 1, Access::ReadWrite, "Alarm Signal"},
    RegisterInfo{SensorlessStallDetection, 1, "Sensorless Stall Detection", "", 1, 0, false, 0, 1, Access::Write},
    RegisterInfo{ElectronicDamp, 1, "Electronic Damp", "", 1, 0, false, 1, 6000, Access::ReadWrite, "Electrical Damping"},
    RegisterInfo{PulseInputModeChoice, 1, "Pulse input mode choice", "", 1, 0, false, 0, 7, Access::ReadWrite, "", true},
};

} // namespace

std::span<const RegisterInfo> registerMap()
{
    return kRegisters;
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
    for (const RegisterInfo& info : kRegisters) {
        if (!info.covers(reg) || !(isRead ? info.reads() : info.writes()))
            continue;
        if (info.count == 1)
            return &info;
        if (!block || info.count < block->count)
            block = &info;
    }
    return block;
}

QString caption(quint16 reg)
{
    for (const RegisterInfo& info : kRegisters)
        if (info.count == 1 && info.first == reg)
            return QString::fromUtf8(info.caption);
    return {};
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
