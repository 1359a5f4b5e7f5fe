#include "cli/CliTool.h"

#include <gtest/gtest.h>

namespace {

struct PortCase {
    const char* name;
    int asked;
    QStringList devices;  // COM1 to COM12's; "COMn" for none
    const char* text;
};

QStringList devices(QStringList mapped)
{
    for (qsizetype n = mapped.size() + 1; n <= 12; ++n)
        mapped.append(QStringLiteral("COM%1").arg(n));
    return mapped;
}

// A COM name with nothing behind it is not tried as a file "/dev/COM3": the
// line says what each name stands for on this computer.
TEST(CliTool, AComNameWithoutADeviceSaysWhatTheNamesStandFor)
{
    const PortCase cases[] = {
        {"two ports", 3, devices({"/dev/ttyUSB0", "/dev/ttyS0"}),
         "COM3 has no device: COM1 stands for /dev/ttyUSB0, COM2 for /dev/ttyS0; the others stand for none "
         "(axivane-cli ports lists them)"},
        {"no port at all", 1, devices({}),
         "COM1 has no device: no serial port was found, so COM1 to COM12 stand for none; give a device path such as "
         "/dev/ttyUSB0"},
    };
    for (const PortCase& c : cases)
        EXPECT_EQ(cli::portWithoutDeviceText(c.asked, c.devices), QString::fromUtf8(c.text)) << c.name;
}

} // namespace
