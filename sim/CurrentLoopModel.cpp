#include "CurrentLoopModel.h"

#include "DriveRegisters.h"

#include <algorithm>
#include <cmath>

namespace sim::loop {

namespace {

constexpr double kCrossoverRadPerSample = 0.15;

// Measurement noise of a few milliamperes, the same every run: a fixed
// linear congruential sequence mapped to -2..+2 drive units.
class MeasurementNoise {
public:
    int next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return int((state_ >> 16) % 5) - 2;
    }

private:
    quint32 state_ = 7040;
};

qint16 toSample(double amps)
{
    const double units = std::round(amps * registers::kUnitsPerAmp);
    return qint16(std::clamp(units, -32768.0, 32767.0));
}

quint16 toGainRegister(double value)
{
    return quint16(std::clamp(std::round(value), 1.0, 65535.0));
}

} // namespace

QList<qint16> simulateStep(const Winding& winding, quint16 kp, quint16 ki, quint16 currentDriveUnits)
{
    // Exact discretisation of L di/dt = v - R i for a voltage held over one sample.
    const double decay = std::exp(-winding.resistanceOhm * winding.samplePeriodS / winding.inductanceH);
    const double ampsPerVolt = (1.0 - decay) / winding.resistanceOhm;
    const double kpVoltsPerAmp = kp * kVoltsPerAmpPerKpUnit;
    const double kiVoltsPerAmpPerSample = ki * kVoltsPerAmpSecondPerKiUnit * winding.samplePeriodS;
    const double target = currentDriveUnits / registers::kUnitsPerAmp;
    const double supply = winding.supplyV;

    MeasurementNoise noise;
    QList<qint16> samples;
    samples.reserve(registers::kStepSampleCount);
    double current = 0.0;
    double integral = 0.0;
    double appliedVolts = 0.0;
    for (int k = 0; k < registers::kStepSampleCount; ++k) {
        samples.append(qint16(std::clamp(toSample(current) + noise.next(), -32768, 32767)));
        const double error = target - current;
        // Clamping the integral at the supply keeps it from winding up while
        // the output is saturated.
        integral = std::clamp(integral + kiVoltsPerAmpPerSample * error, -supply, supply);
        const double commandVolts = std::clamp(kpVoltsPerAmp * error + integral, -supply, supply);
        current = decay * current + ampsPerVolt * appliedVolts;
        appliedVolts = commandVolts;
    }
    return samples;
}

Gains autoTunedGains(const Winding& winding)
{
    const double crossoverRadPerS = kCrossoverRadPerSample / winding.samplePeriodS;
    const double kpVoltsPerAmp = winding.inductanceH * crossoverRadPerS;
    const double kiVoltsPerAmpSecond = winding.resistanceOhm * crossoverRadPerS;
    return {toGainRegister(kpVoltsPerAmp / kVoltsPerAmpPerKpUnit),
            toGainRegister(kiVoltsPerAmpSecond / kVoltsPerAmpSecondPerKiUnit)};
}

} // namespace sim::loop
