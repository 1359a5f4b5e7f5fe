#pragma once

#include "SimulatedDrive.h"

#include <QList>
#include <QtGlobal>

namespace sim {

// The drive's current loop as the step test exercises it: a discrete PI
// controller driving a resistive-inductive winding from a limited supply.
//
// Gain scaling (register units to physical gains):
//   Kp: 1 unit = 0.001 V/A, so the factory 1000 is 1 V/A;
//   Ki: 1 unit = 5 V/(A s), so the factory 200 is 1000 V/(A s).
// With the default winding (2 ohm, 2 mH) the factory PI zero (Ki/Kp = 1000/s)
// sits on the winding's pole (R/L = 1000/s) and the loop closes with a time
// constant of L/Kp = 2 ms: a clean but slightly slow rise that reaches the
// test current near the end of the 10 ms record. The output voltage is
// computed one sample before it is applied (the drive's computation delay),
// which is what makes a large Kp ring: at Kp 20000 the first peak overshoots
// by about 16 %, at 30000 by over 50 %, and above roughly 41000 the loop only
// settles into a limit cycle at the supply voltage.
namespace loop {

constexpr double kVoltsPerAmpPerKpUnit = 0.001;
constexpr double kVoltsPerAmpSecondPerKiUnit = 5.0;

// The 200 samples (A x 1024, signed) of one step from 0 A to currentDriveUnits/1024 A.
QList<qint16> simulateStep(const Winding& winding, quint16 kp, quint16 ki, quint16 currentDriveUnits);

struct Gains {
    quint16 kp = 0;
    quint16 ki = 0;
};

// What auto-configuration chooses: a crossover at 0.15 rad per sample
// (3000 rad/s at 20 kHz), Kp = L x crossover, Ki = R x crossover. The PI zero
// cancels the winding's pole and the one-sample delay stays well damped, so the
// step rises within about 1 ms without overshoot.
Gains autoTunedGains(const Winding& winding);

} // namespace loop
} // namespace sim
