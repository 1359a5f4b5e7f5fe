#pragma once

#include "ShellServices.h"

namespace shell {

// DriveParameters as the main window fills them at start-up: the KR7040's
// factory configuration, in the order Reset writes them.
inline DriveParameterTable factoryDriveParameters()
{
    return {
        1000,  // 0  current loop proportional gain  -> register 0
        200,   // 1  current loop integral gain      -> 1
        2.1f,  // 2  output current, A (x 1024)      -> 31
        1,     // 3  micro step                      -> 32
        0,     // 4  anti-resonance amplitude 1      -> 64
        0,     // 5  phase 1                         -> 65
        0,     // 6  amplitude 2                     -> 68
        0,     // 7  phase 2                         -> 69
        128,   // 8  amplitude 3                     -> 72
        128,   // 9  phase 3                         -> 73
        50,    // 10 idle current, percent           -> 78
        2000,  // 11 idle time, ms                   -> 79
        0,     // 12 filtering enable                -> 80
        300,   // 13 electronic damping              -> 153
        0,     // 14 pulse input mode                -> 255
        1,     // 15 phase error detection           -> 149
        1,     // 16 active ENA level                -> 150
        0,     // 17 alarm signal                    -> 151
        1,     // 18 sensorless stall detection      -> 152
        2,     // 19 winding resistance, ohm (x 1024)-> 74
        1,     // 20 ENA reset                       -> 148
    };
}

} // namespace shell
