#pragma once

#include <QtGlobal>

#include <array>

// The KR7040's holding registers: the one place that names them. Windows use
// these names, never bare numbers. Register numbers start at 0 with no offset;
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

// One row of the factory reset: the register and the value it gets, as the
// drive holds it (currents and resistance in 1/1024 A or ohm).
struct FactoryValue {
    quint16 reg;
    quint16 value;
    friend constexpr bool operator==(const FactoryValue&, const FactoryValue&) = default;
};

// The factory configuration, the one table of it in the program, in the order
// Reset writes it. Output current 2.1 A is 2150.4 drive units and goes out as
// 2150; the winding resistance, 2 ohms, is 2048.
using FactoryTable = std::array<FactoryValue, 21>;
constexpr FactoryTable kFactoryResetOrder{{
    {CurrentLoopProportionalGain, 1000},
    {CurrentLoopIntegralGain, 200},
    {PeakCurrent, 2150},
    {MircoStep, 1},
    {Amplitude1, 0},
    {Phase1, 0},
    {Amplitude2, 0},
    {Phase2, 0},
    {Amplitude3, 128},
    {Phase3, 128},
    {IdleCurrent, 50},
    {IdleTime, 2000},
    {FilteringEnable, 0},
    {ElectronicDamp, 300},
    {PulseInputModeChoice, 0},
    {PhaseErrorDetection, 1},
    {ActiveEna, 1},
    {AlarmSignal, 0},
    {SensorlessStallDetection, 1},
    {Resistance, 2048},
    {EnaReset, 1},
}};

} // namespace drivelink::reg
