#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// The KR7040's holding registers: the one place that names and describes
// them. Windows use these names, never bare numbers. Register numbers start at 0 with no offset;
// every number fits the low byte, so the high byte sent is always 0.
namespace drivelink::reg {

constexpr quint8 kDriveAddress = 1;
constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteSingle = 6;

// Block reads: the drive knows exactly three counts.
constexpr int kSingleCount = 1;
constexpr int kErrorRecordCount = 10;
constexpr int kStepSampleCount = 200;

// Currents (and the winding resistance) are held in 1/1024 A (ohm).
constexpr double kDriveUnitsPerAmp = 1024.0;

enum Register : quint16 {
    CurrentLoopProportionalGain = 0,
    CurrentLoopIntegralGain = 1,
    StepTestCommand = 2,
    StepTestCurrent = 4,
    StepResponseBuffer = 5,     // 5 .. 204, sample k in 5 + k
    TestMotionCommand = 9,
    StoreCommand = 12,
    ErrorRecords = 16,          // 16 .. 25, record k in 16 + k
    ClearErrorsCommand = 16,
    TestSpeed = 22,             // 0.01 rev/s; lies inside the error records when read
    TestDistance = 24,          // 0.01 rev
    TestRepeatTime = 25,
    TestPositiveDirection = 26,
    TestIntervalTime = 27,      // ms
    TestBothDirections = 28,
    PeakCurrent = 31,           // A x 1024
    MircoStep = 32,
    Amplitude1 = 64,
    Phase1 = 65,
    Amplitude2 = 68,
    Phase2 = 69,
    Amplitude3 = 72,
    Phase3 = 73,
    Resistance = 74,            // ohm x 1024
    IdleCurrent = 78,           // percent
    IdleTime = 79,              // ms
    FilteringEnable = 80,       // bit 0
    FilterTime = 81,            // microseconds
    AutoConfigurationCommand = 97,
    EnaReset = 148,             // bit 0
    PhaseErrorDetection = 149,  // bit 0
    ActiveEna = 150,            // bit 0: 1 = enable input active high
    AlarmSignal = 151,          // bit 0: 1 = alarm output active high
    SensorlessStallDetection = 152,
    ElectronicDamp = 153,
    PulseInputModeChoice = 255, // bit 0 CW/CCW, bit 1 falling edge, bit 2 direction high
};

constexpr int kStepResponseLast = StepResponseBuffer + kStepSampleCount - 1;  // 204

// Input-settings bits of register 255.
constexpr quint16 kInputModeCwCcwBit = 1 << 0;
constexpr quint16 kFallingEdgeBit = 1 << 1;
constexpr quint16 kDirectionHighBit = 1 << 2;

// --- the register map: one description per register ----------------------------
//
// Everything the program knows of a register is in its entry below; the
// lists that used to be kept beside it (the configuration file's registers,
// the Configurations window's load, the factory reset's order, the windows'
// ranges and messages) are worked out from the entries. A new configuration
// register is one entry here, the control that shows it, the simulated
// drive's own row and the docs.

enum class Access { Read, Write, ReadWrite };

constexpr int kShortest = -1;      // 500 us in ms is "0.5", 6400 is "6.4"
constexpr int kNoFactoryValue = -1;

// A range in the unit a window takes (amperes, milliseconds, revolutions).
struct TypedRange {
    double lowest = 0;
    double highest = 0;
    constexpr bool given() const { return lowest != highest; }
};

struct RegisterInfo {
    quint16 first;
    quint16 count = 1;        // registers covered: 200 for the step-response buffer
    const char* name;         // "PeakCurrent", "Idle time": the drive's own spelling
    const char* unit = "";    // "" for plain integers, flags and commands
    double scale = 1;         // unit per register count: 1/1024 for amperes
    int decimals = 0;         // shown after the point once scaled; kShortest: as few as it needs
    bool isSigned = false;    // the step-response samples are signed
    int minimum;              // the values the program writes, in register counts
    int maximum;
    Access access;
    // What a window shows beside the register's box or as its control's
    // caption, as the window spells it ("Out Current (A)", " Ampitude 2"
    // with its leading space); empty where no caption names the register alone.
    const char* caption = "";
    bool packedInputSettings = false;  // register 255: shown as its three bits
    // The range a window's box takes, in its unit, where it is not simply
    // minimum..maximum times scale (0.1 to 8.2 A rounds to 102..8397).
    TypedRange typed = {};
    // What the window says of a typed value outside that range.
    const char* rangeMessage = "";
    // A value above the range could harm the motor: refused, never limited.
    bool refusedAbove = false;
    int factoryValue = kNoFactoryValue;  // what Reset writes, in register counts
    int resetStep = 0;         // its place in Reset's order, from 1; 0: Reset leaves it
    bool backedUp = false;     // kept in the configuration file, restored from it
    // Its place in the Configurations window's load, from 1; 0: not loaded.
    // A failed read of a loadGoesOn register shows its box and the load goes
    // on with the next; any other failed read ends the load.
    int loadStep = 0;
    bool loadGoesOn = false;

    constexpr bool reads() const { return access != Access::Write; }
    constexpr bool writes() const { return access != Access::Read; }
    constexpr bool covers(quint16 reg) const { return reg >= first && reg < first + count; }
    // The range a window takes, in its unit.
    constexpr TypedRange typedRange() const
    {
        return typed.given() ? typed : TypedRange{minimum * scale, maximum * scale};
    }
};

namespace detail {
constexpr double kPerDriveUnit = 1.0 / kDriveUnitsPerAmp;  // 3072 -> 3.0 A
constexpr int kAny = 65535;
} // namespace detail

// By register number. Ranges are the values the program writes, which the
// drive takes; "as typed" and read-only registers take the whole 16 bits.
constexpr std::array kRegisterMap{
    RegisterInfo{.first = CurrentLoopProportionalGain, .name = "Current Loop Proportional Gain", .minimum = 1,
                 .maximum = detail::kAny, .access = Access::ReadWrite, .caption = "Kp", .refusedAbove = true,
                 .factoryValue = 1000, .resetStep = 1, .backedUp = true},
    RegisterInfo{.first = CurrentLoopIntegralGain, .name = "Current Loop Integral Gain", .minimum = 0,
                 .maximum = detail::kAny, .access = Access::ReadWrite, .caption = "Ki", .refusedAbove = true,
                 .factoryValue = 200, .resetStep = 2, .backedUp = true},
    RegisterInfo{.first = StepTestCommand, .name = "Step Test Command", .minimum = 0, .maximum = 1,
                 .access = Access::Write},
    RegisterInfo{.first = StepTestCurrent, .name = "Step Test Current", .unit = "A", .scale = detail::kPerDriveUnit,
                 .decimals = 2, .minimum = 0, .maximum = 5120, .access = Access::Write, .caption = "Test Current (A)",
                 .typed = {0, 5}, .refusedAbove = true},
    RegisterInfo{.first = StepResponseBuffer, .count = kStepSampleCount, .name = "Step Response Buffer", .unit = "A",
                 .scale = detail::kPerDriveUnit, .decimals = 2, .isSigned = true, .minimum = -32768,
                 .maximum = 32767, .access = Access::Read},
    RegisterInfo{.first = TestMotionCommand, .name = "Test Motion Command", .minimum = 0, .maximum = 1,
                 .access = Access::Write},
    RegisterInfo{.first = StoreCommand, .name = "Store Command", .minimum = 1, .maximum = 1, .access = Access::Write},
    RegisterInfo{.first = ErrorRecords, .count = kErrorRecordCount, .name = "Error Records", .minimum = 0,
                 .maximum = detail::kAny, .access = Access::Read},
    RegisterInfo{.first = ClearErrorsCommand, .name = "Clear Errors Command", .minimum = 1, .maximum = 1,
                 .access = Access::Write},
    RegisterInfo{.first = TestSpeed, .name = "Test Speed", .unit = "rev/s", .scale = 0.01, .decimals = 2,
                 .minimum = 10, .maximum = 6000, .access = Access::Write, .caption = "Speed (rps)"},
    RegisterInfo{.first = TestDistance, .name = "Test Distance", .unit = "rev", .scale = 0.01, .decimals = 2,
                 .minimum = 0, .maximum = 65500, .access = Access::Write, .caption = "Distance (r)",
                 .rangeMessage = "Distance should be 0-655"},
    RegisterInfo{.first = TestRepeatTime, .name = "Test Repeat Time", .minimum = 0, .maximum = detail::kAny,
                 .access = Access::Write, .caption = "Repeat Time", .rangeMessage = "Repeat time should be 0-65535"},
    RegisterInfo{.first = TestPositiveDirection, .name = "Test Positive Direction", .minimum = 0, .maximum = 1,
                 .access = Access::Write},
    RegisterInfo{.first = TestIntervalTime, .name = "Test Interval Time", .unit = "ms", .minimum = 0,
                 .maximum = detail::kAny, .access = Access::Write, .caption = "Interval Time (ms)",
                 .rangeMessage = "Interval time should be 0-65535 ms"},
    RegisterInfo{.first = TestBothDirections, .name = "Test Both Directions", .minimum = 0, .maximum = 1,
                 .access = Access::Write},
    RegisterInfo{.first = PeakCurrent, .name = "PeakCurrent", .unit = "A", .scale = detail::kPerDriveUnit,
                 .decimals = 2, .minimum = 102, .maximum = 8397, .access = Access::ReadWrite,
                 .caption = "Out Current (A)", .typed = {0.1, 8.2},
                 .rangeMessage = "Output current should be 0.1-8.2A", .refusedAbove = true,
                 .factoryValue = 2150, .resetStep = 3, .backedUp = true, .loadStep = 1},
    RegisterInfo{.first = MircoStep, .name = "MircoStep", .minimum = 1, .maximum = 512, .access = Access::ReadWrite,
                 .caption = "Mirco Step", .rangeMessage = "Micro step should be 1-512", .factoryValue = 1,
                 .resetStep = 4, .backedUp = true, .loadStep = 2},
    RegisterInfo{.first = Amplitude1, .name = "Amplitude 1", .minimum = 0, .maximum = 13000,
                 .access = Access::ReadWrite, .caption = "Ampitude 1", .factoryValue = 0, .resetStep = 5,
                 .backedUp = true, .loadStep = 6},
    RegisterInfo{.first = Phase1, .name = "Phase 1", .minimum = 0, .maximum = 1608, .access = Access::ReadWrite,
                 .caption = "Phase 1", .factoryValue = 0, .resetStep = 6, .backedUp = true, .loadStep = 7},
    RegisterInfo{.first = Amplitude2, .name = "Amplitude 2", .minimum = 0, .maximum = 13000,
                 .access = Access::ReadWrite, .caption = " Ampitude 2", .factoryValue = 0, .resetStep = 7,
                 .backedUp = true, .loadStep = 8},
    RegisterInfo{.first = Phase2, .name = "Phase 2", .minimum = 0, .maximum = 1608, .access = Access::ReadWrite,
                 .caption = "Phase 2", .factoryValue = 0, .resetStep = 8, .backedUp = true, .loadStep = 9},
    RegisterInfo{.first = Amplitude3, .name = "Amplitude 3", .minimum = 0, .maximum = 256,
                 .access = Access::ReadWrite, .caption = "Ampitude 3", .factoryValue = 128, .resetStep = 9,
                 .backedUp = true, .loadStep = 10},
    RegisterInfo{.first = Phase3, .name = "Phase 3", .minimum = 0, .maximum = 256, .access = Access::ReadWrite,
                 .caption = "Phase 3", .factoryValue = 128, .resetStep = 10, .backedUp = true, .loadStep = 11},
    // 0.2 to 20 ohm, as the drive takes it (204.8 rounds up to 205); 2 ohms is 2048.
    RegisterInfo{.first = Resistance, .name = "Resistance", .unit = "ohm", .scale = detail::kPerDriveUnit,
                 .decimals = 2, .minimum = 205, .maximum = 20480, .access = Access::Write, .factoryValue = 2048,
                 .resetStep = 20},
    RegisterInfo{.first = IdleCurrent, .name = "Idle Current", .unit = "%", .minimum = 1, .maximum = 100,
                 .access = Access::ReadWrite, .caption = "Idle Current (%)",
                 .rangeMessage = "Idle current should be 1-100%", .refusedAbove = true, .factoryValue = 50,
                 .resetStep = 11, .backedUp = true, .loadStep = 4},
    RegisterInfo{.first = IdleTime, .name = "Idle time", .unit = "ms", .minimum = 1, .maximum = 10000,
                 .access = Access::ReadWrite, .caption = "Idle Start Time (ms)",
                 .rangeMessage = "Idle start time should be 1-10,000 ms", .factoryValue = 2000, .resetStep = 12,
                 .backedUp = true, .loadStep = 5},
    RegisterInfo{.first = FilteringEnable, .name = "Filtering Enable", .minimum = 0, .maximum = 1,
                 .access = Access::ReadWrite, .caption = "Filter Enable", .factoryValue = 0, .resetStep = 13,
                 .backedUp = true, .loadStep = 14},
    // Held in microseconds, set and shown in milliseconds. Reset leaves it.
    RegisterInfo{.first = FilterTime, .name = "Filter Time", .unit = "ms", .scale = 0.001, .decimals = kShortest,
                 .minimum = 0, .maximum = 6400, .access = Access::ReadWrite, .caption = "Filter time (ms)",
                 .rangeMessage = "The input value should be：0～6.4", .backedUp = true, .loadStep = 13},
    RegisterInfo{.first = AutoConfigurationCommand, .name = "Auto Configuration Command", .minimum = 1,
                 .maximum = 1, .access = Access::Write},
    RegisterInfo{.first = EnaReset, .name = "ENA Reset", .minimum = 0, .maximum = 1, .access = Access::ReadWrite,
                 .caption = "ENA to Reset the Drive", .factoryValue = 1, .resetStep = 21, .backedUp = true,
                 .loadStep = 18, .loadGoesOn = true},
    RegisterInfo{.first = PhaseErrorDetection, .name = "Phase Error Detection", .minimum = 0, .maximum = 1,
                 .access = Access::ReadWrite, .caption = "Phase Error Detection", .factoryValue = 1,
                 .resetStep = 16, .backedUp = true, .loadStep = 15, .loadGoesOn = true},
    RegisterInfo{.first = ActiveEna, .name = "active ENA", .minimum = 0, .maximum = 1, .access = Access::ReadWrite,
                 .factoryValue = 1, .resetStep = 17, .backedUp = true, .loadStep = 16, .loadGoesOn = true},
    RegisterInfo{.first = AlarmSignal, .name = "Alarm Signal", .minimum = 0, .maximum = 1,
                 .access = Access::ReadWrite, .caption = "Alarm Signal", .factoryValue = 0, .resetStep = 18,
                 .backedUp = true, .loadStep = 17, .loadGoesOn = true},
    RegisterInfo{.first = SensorlessStallDetection, .name = "Sensorless Stall Detection", .minimum = 0,
                 .maximum = 1, .access = Access::Write, .factoryValue = 1, .resetStep = 19},
    RegisterInfo{.first = ElectronicDamp, .name = "Electronic Damp", .minimum = 1, .maximum = 6000,
                 .access = Access::ReadWrite, .caption = "Electrical Damping",
                 .rangeMessage = "Electrical damping should be 1-6,000", .factoryValue = 300, .resetStep = 14,
                 .backedUp = true, .loadStep = 3},
    // Bits 0 to 2 are the window's; the others are written back as read.
    RegisterInfo{.first = PulseInputModeChoice, .name = "Pulse input mode choice", .minimum = 0,
                 .maximum = 7, .access = Access::ReadWrite, .packedInputSettings = true,
                 .factoryValue = 0, .resetStep = 15, .backedUp = true, .loadStep = 12},
};

// --- lists worked out from the map -----------------------------------------------

namespace detail {

template <typename Pick>
constexpr std::size_t countOf(Pick pick)
{
    std::size_t n = 0;
    for (const RegisterInfo& info : kRegisterMap)
        n += pick(info) ? 1 : 0;
    return n;
}

// Steps numbered 1..n, each once: no gap, no two registers in one place.
template <typename Step>
constexpr bool stepsAreDense(Step step)
{
    std::size_t n = 0;
    for (const RegisterInfo& info : kRegisterMap)
        n += step(info) > 0 ? 1 : 0;
    for (std::size_t want = 1; want <= n; ++want) {
        int found = 0;
        for (const RegisterInfo& info : kRegisterMap)
            found += std::size_t(step(info)) == want ? 1 : 0;
        if (found != 1)
            return false;
    }
    return true;
}

constexpr auto resetStepOf = [](const RegisterInfo& info) { return info.resetStep; };
constexpr auto loadStepOf = [](const RegisterInfo& info) { return info.loadStep; };
static_assert(stepsAreDense(resetStepOf), "every register Reset writes has its own step, 1..n");
static_assert(stepsAreDense(loadStepOf), "every register the load reads has its own step, 1..n");

} // namespace detail

// One row of the factory reset: the register and the value it gets, as the
// drive holds it (currents and resistance in 1/1024 A or ohm).
struct FactoryValue {
    quint16 reg;
    quint16 value;
    friend constexpr bool operator==(const FactoryValue&, const FactoryValue&) = default;
};

// The factory configuration in the order Reset writes it. Output current
// 2.1 A is 2150.4 drive units and goes out as 2150; the winding resistance,
// 2 ohms, is 2048.
using FactoryTable = std::array<FactoryValue, detail::countOf(detail::resetStepOf)>;
constexpr FactoryTable kFactoryResetOrder = [] {
    FactoryTable table{};
    for (const RegisterInfo& info : kRegisterMap)
        if (info.resetStep > 0)
            table[std::size_t(info.resetStep - 1)] = {info.first, quint16(info.factoryValue)};
    return table;
}();

// The registers a configuration file keeps, by number.
constexpr auto kBackedUpRegisters = [] {
    std::array<quint16, detail::countOf([](const RegisterInfo& info) { return info.backedUp; })> list{};
    std::size_t next = 0;
    for (const RegisterInfo& info : kRegisterMap)
        if (info.backedUp)
            list[next++] = info.first;
    return list;
}();

// The Configurations window's load, in order.
struct LoadRead {
    quint16 reg;
    bool goesOnAfterFailure;
};
constexpr auto kLoadOrder = [] {
    std::array<LoadRead, detail::countOf(detail::loadStepOf)> list{};
    for (const RegisterInfo& info : kRegisterMap)
        if (info.loadStep > 0)
            list[std::size_t(info.loadStep - 1)] = {info.first, info.loadGoesOn};
    return list;
}();

} // namespace drivelink::reg

namespace drivelink {

// Amperes and the drive's 1/1024 A: 2.1 A is 2150.4 drive units. Both work in
// single precision; a register value comes from the result through
// frames::toRegisterValue.
constexpr float ampsToDriveUnits(float amps) { return amps * float(reg::kDriveUnitsPerAmp); }
constexpr float driveUnitsToAmps(float driveUnits) { return driveUnits / float(reg::kDriveUnitsPerAmp); }

} // namespace drivelink
