#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

// The KR7040's holding registers as the drive's register map documents them,
// written out on the drive's side. The simulated drive takes its factory
// values, ranges and access from here and from nothing in the program, so a
// wrong value in the program shows up as a difference instead of being
// echoed back.
namespace sim::registers {

constexpr quint8 kSlaveAddress = 1;
constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteSingle = 6;

// The blocks a read may ask for: any readable register alone, the ten error
// records from 16, the 200 step-response samples from 5.
constexpr quint16 kErrorRecordsStart = 16;
constexpr int kErrorRecordCount = 10;
constexpr quint16 kStepSamplesStart = 5;
constexpr int kStepSampleCount = 200;

// Currents are held in 1/1024 A: 2.1 A is 2150.
constexpr double kUnitsPerAmp = 1024.0;

// The registers the model acts on by number.
enum Number : quint16 {
    ProportionalGain = 0,
    IntegralGain = 1,
    StepTestCommand = 2,
    StepTestCurrent = 4,
    TestMotionCommand = 9,
    StoreCommand = 12,
    ClearErrorsCommand = 16,
    TestSpeed = 22,
    TestDistance = 24,
    TestRepeatTime = 25,
    TestPositiveDirection = 26,
    TestIntervalTime = 27,
    TestBothDirections = 28,
    FilterTime = 81,
    AutoConfigurationCommand = 97,
};

enum class Kind {
    Setting,        // kept in the working settings, copied to non-volatile memory by Store
    Command,        // acts when written; holds nothing
    TestParameter,  // test-motion parameter; 22, 24 and 25 read as error records instead
};

struct Row {
    quint16 number;
    Kind kind;
    bool readable;                      // a single read returns it
    quint16 minimum;                    // a write outside minimum..maximum is refused
    quint16 maximum;
    std::optional<quint16> factoryValue; // what the drive leaves the factory with and Reset restores
};

// Every register the drive answers for, by number. 74 (winding resistance,
// 0.2 to 20 ohm) and 152 (sensorless stall detection) are written only: the
// drive takes them but a read of either is refused.
constexpr auto kRows = std::to_array<Row>({
    {0, Kind::Setting, true, 1, 65535, 1000},      // current loop proportional gain
    {1, Kind::Setting, true, 0, 65535, 200},       // current loop integral gain
    {2, Kind::Command, false, 0, 1, {}},           // step test: 1 runs one step, 0 ends
    {4, Kind::Setting, false, 0, 5120, {}},        // step test current, 0 to 5 A
    {9, Kind::Command, false, 0, 1, {}},           // test motion: 1 starts, 0 stops
    {12, Kind::Command, false, 1, 1, {}},          // store the working settings
    {16, Kind::Command, false, 1, 1, {}},          // clear the error records
    {22, Kind::TestParameter, false, 10, 6000, {}},   // test speed, 0.01 rev/s
    {24, Kind::TestParameter, false, 0, 65500, {}},   // test distance, 0.01 rev
    {25, Kind::TestParameter, false, 0, 65535, {}},   // repeat time
    {26, Kind::TestParameter, false, 0, 1, {}},       // positive direction
    {27, Kind::TestParameter, false, 0, 65535, {}},   // interval, ms
    {28, Kind::TestParameter, false, 0, 1, {}},       // both directions
    {31, Kind::Setting, true, 102, 8397, 2150},    // output current, 0.1 to 8.2 A; 2.1 A
    {32, Kind::Setting, true, 1, 512, 1},          // micro step
    {64, Kind::Setting, true, 0, 13000, 0},        // anti-resonance amplitude 1
    {65, Kind::Setting, true, 0, 1608, 0},         // phase 1
    {68, Kind::Setting, true, 0, 13000, 0},        // amplitude 2
    {69, Kind::Setting, true, 0, 1608, 0},         // phase 2
    {72, Kind::Setting, true, 0, 256, 128},        // amplitude 3
    {73, Kind::Setting, true, 0, 256, 128},        // phase 3
    {74, Kind::Setting, false, 205, 20480, 2048},  // winding resistance, ohm x 1024; 2 ohm
    {78, Kind::Setting, true, 1, 100, 50},         // idle current, percent
    {79, Kind::Setting, true, 1, 10000, 2000},     // idle time, ms
    {80, Kind::Setting, true, 0, 1, 0},            // input filter on
    {81, Kind::Setting, true, 0, 6400, {}},        // filter time, microseconds
    {97, Kind::Command, false, 1, 1, {}},          // auto configuration
    {148, Kind::Setting, true, 0, 1, 1},           // the enable input resets the drive
    {149, Kind::Setting, true, 0, 1, 1},           // phase error detection
    {150, Kind::Setting, true, 0, 1, 1},           // enable input active high
    {151, Kind::Setting, true, 0, 1, 0},           // alarm output active high
    {152, Kind::Setting, false, 0, 1, 1},          // sensorless stall detection
    {153, Kind::Setting, true, 1, 6000, 300},      // electronic damping
    {255, Kind::Setting, true, 0, 65535, 0},       // input mode, edge, direction level in bits 0 to 2
});

constexpr std::optional<Row> row(quint16 number)
{
    for (const Row& r : kRows)
        if (r.number == number)
            return r;
    return std::nullopt;
}

constexpr bool isErrorRecord(quint16 number)
{
    return number >= kErrorRecordsStart && number < kErrorRecordsStart + kErrorRecordCount;
}

} // namespace sim::registers
