/*
 * Runs the current step test over the link and bounds the values it sends. runStepTest writes Kp,
 * Ki and the test current in that order, asking each callback just before its own write, then runs
 * the step command and reads back the sample block; it checks the stop callback before each
 * exchange and returns at the first exchange that fails. endStepTest writes 0 to the step command
 * afterwards.
 */
#include "StepTest.h"

#include "link/Frames.h"
#include "link/Pacing.h"
#include "drive/RegisterMap.h"
#include "drive/Registers.h"

#include <algorithm>

namespace drivetasks {

namespace reg = drivelink::reg;
namespace frames = drivelink::frames;

namespace {


} // namespace

float limitGain(float value, float lowest)
{
    if (value <= 0)
        return lowest;
    if (value >= kGainCeiling)
        return kGainCeiling;
    if (frames::toRegisterValue(value) < lowest)
        return lowest;
    return value;
}

float limitTestCurrent(float amps)
{
    amps = std::min(amps, kTestCurrentCeilingA);
    return amps <= 0 ? 0.0f : amps;
}

bool aboveOutCurrent(float testCurrentA, quint16 outCurrent)
{
    // An empty result from toRegisterValue counts as 0, so such a current never reads as above Out
    // Current.
    return frames::toRegisterValue(drivelink::ampsToDriveUnits(limitTestCurrent(testCurrentA))).value_or(0) > outCurrent;
}

QString aboveOutCurrentText(float testCurrentA, quint16 outCurrent)
{
    return QStringLiteral("the test current %1 A is above the drive's Out Current %2")
        .arg(QString::number(double(testCurrentA), 'g', 7), drivelink::reg::valueText(reg::PeakCurrent, outCurrent));
}

StepTestValues StepTestValues::fixed(float kp, float ki, float testCurrentA)
{
    // Each callback returns its captured value, and stopRequested stays unset, so the test never
    // stops on request.
    return {[kp] { return kp; }, [ki] { return ki; }, [testCurrentA] { return testCurrentA; }};
}

StepTestRun runStepTest(drivelink::Link& link, const StepTestValues& values)
{
    StepTestRun run;
    // The run keeps what was already set, such as the gains sent before the failing write.
    const auto gaveUp = [&run](quint16 number) {
        run.failedRegister = number;
        return run;
    };
    const auto stopHere = [&values, &run] {
        // With no callback set, the test never stops on request.
        run.stopped = values.stopRequested && values.stopRequested();
        return run.stopped;
    };
    if (stopHere())
        return run;
    run.kp = values.kp();
    if (!link.write(reg::CurrentLoopProportionalGain, frames::toRegisterValue(run.kp)))
        return gaveUp(reg::CurrentLoopProportionalGain);
    if (stopHere())
        return run;
    run.ki = values.ki();
    if (!link.write(reg::CurrentLoopIntegralGain, frames::toRegisterValue(run.ki)))
        return gaveUp(reg::CurrentLoopIntegralGain);
    if (stopHere())
        return run;
    run.testCurrentA = values.testCurrentA();
    if (!link.write(reg::StepTestCurrent, frames::toRegisterValue(drivelink::ampsToDriveUnits(run.testCurrentA))))
        return gaveUp(reg::StepTestCurrent);

    // The echo of the step command comes only after the step has run.
    const drivelink::Exchange step = drivelink::pacing::stepCommand(link);
    if (stopHere())
        return run;
    if (!link.run(step))
        return gaveUp(reg::StepTestCommand);

    // Reads kStepSampleCount registers from the response buffer in one exchange, without the wait
    // after success.
    const drivelink::Exchange response{
        .reg = reg::StepResponseBuffer, .value = reg::kStepSampleCount, .waitAfterSuccess = false};
    if (stopHere())
        return run;
    const auto block = link.run(response);
    if (!block)
        return gaveUp(reg::StepResponseBuffer);
    // Samples are signed: 0xFFFF is -1/1024 A.
    for (qint16 value : block.signedRegisters())
        run.samplesA.append(drivelink::driveUnitsToAmps(value));
    return run;
}

bool endStepTest(drivelink::Link& link)
{
    // Reports only whether the exchange succeeded.
    return bool(
        link.run({.function = reg::kWriteSingle, .reg = reg::StepTestCommand, .value = 0, .waitAfterSuccess = false}));
}

} // namespace drivetasks
