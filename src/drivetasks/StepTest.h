#pragma once

#include "link/Link.h"

#include <QList>

#include <functional>
#include <optional>

// The current step test: the gains and the test current go to the drive, the
// drive runs one step and records it, and its 200 samples are read back. For
// the Current Loop window and axivane-cli.
namespace drivetasks {

constexpr float kGainCeiling = 65535;        // a 16-bit register
constexpr float kTestCurrentCeilingA = 5;

// Kp and Ki: not above 0 becomes the lowest value, at or above 65535 becomes
// 65535. The lowest value holds for what goes on the wire: a Kp of 0.4 (or
// 0.5, halves going to even) would go out as 0, which register 0 refuses, so
// it becomes 1 as well. Kp's lowest is 1; Ki's is 1 when typed and confirmed
// on its own, 0 in the step test.
float limitGain(float value, float lowest);
constexpr float kStepTestLowestKp = 1;
constexpr float kStepTestLowestKi = 0;

// The test current in amperes: the ceiling first, then not above 0 becomes 0.
float limitTestCurrent(float amps);

// Whether a step at the test current drives the winding above the drive's
// Out Current (register 31, A x 1024), as the drive units the step sends.
bool aboveOutCurrent(float testCurrentA, quint16 outCurrent);
// "the test current 4 A is above the drive's Out Current 2.50 A"
QString aboveOutCurrentText(float testCurrentA, quint16 outCurrent);

// What the step test sends, each value asked for just before its own write:
// the window limits its box at that moment and shows the limited value, so a
// box edited while an earlier write waited for the drive still counts.
struct StepTestValues {
    std::function<float()> kp;
    std::function<float()> ki;
    std::function<float()> testCurrentA;
    // Asked before each exchange when set: true stops the test there, with
    // nothing more sent (the tuning search's Stop).
    std::function<bool()> stopRequested = nullptr;

    static StepTestValues fixed(float kp, float ki, float testCurrentA);
};

struct StepTestRun {
    float kp = 0;            // as sent
    float ki = 0;
    float testCurrentA = 0;
    QList<float> samplesA;   // the drive's 200 samples in amperes; empty on failure
    // The register whose exchange gave up after its twelve attempts; the
    // exchanges after it were not sent.
    std::optional<quint16> failedRegister;
    bool stopped = false;    // stopRequested said so before an exchange

    bool ok() const { return !failedRegister && !stopped; }
};

// Five twelve-attempt exchanges: Kp to register 0, Ki to 1, the test current
// (x 1024) to 4, 1 to the step command (2) with its echo read after the step
// has run, then the 200 samples from register 5. Stops at the first exchange
// that gives up; the caller reports the failure.
StepTestRun runStepTest(drivelink::Link& link, const StepTestValues& values);

// 0 to the step command, as when the Current Loop window closes. Twelve
// attempts, no wait after success.
bool endStepTest(drivelink::Link& link);

} // namespace drivetasks
