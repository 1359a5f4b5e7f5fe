#pragma once

#include "sim/DriveRegisters.h"
#include "sim/SimulatedDrive.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// One request as it went on the wire: "W31=3072" writes 3072 to register 31,
// "R5x200" reads 200 registers from register 5.
inline std::string describeRequest(const QByteArray& request)
{
    const int function = quint8(request.at(1));
    const int number = quint8(request.at(2)) * 256 + quint8(request.at(3));
    const int value = quint8(request.at(4)) * 256 + quint8(request.at(5));
    return (function == 6 ? "W" + std::to_string(number) + "=" : "R" + std::to_string(number) + "x")
        + std::to_string(value);
}

// Every request the simulated drive has heard, described, in order.
inline std::vector<std::string> wire(const sim::SimulatedDrive& drive)
{
    std::vector<std::string> requests;
    for (const auto& frame : drive.frames())
        requests.push_back(describeRequest(frame.request));
    return requests;
}

// Every write the drive took lies inside its register's range, as the drive's
// own table has it.
inline void expectWritesInsideTheDrivesRanges(const sim::SimulatedDrive& drive)
{
    for (const auto& write : drive.writes()) {
        const auto info = sim::registers::row(write.reg);
        ASSERT_TRUE(info.has_value()) << write.reg;
        EXPECT_GE(write.value, info->minimum) << "register " << write.reg;
        EXPECT_LE(write.value, info->maximum) << "register " << write.reg;
    }
}

} // namespace testing_support
