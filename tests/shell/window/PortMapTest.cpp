#include "app/CommandLine.h"
#include "link/PortMap.h"

#include <gtest/gtest.h>

#include <memory>

using drivelink::PortMap;

TEST(PortMap, systemPortsInAStableOrder)
{
    struct Case {
        QStringList system;
        QStringList expected;   // what COM1, COM2 ... open
    };
    // Order is by device family and then by number as a number, not as text: the second case
    // expects ttyS1, ttyS2, ttyS10, where a text sort would put ttyS10 before ttyS2. A repeated
    // device takes one COM number only.
    const Case cases[] = {
        {{"/dev/ttyS1", "/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"},
         {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1"}},
        {{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS1"}, {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10"}},
        {{"ttyUSB10", "ttyUSB9", "ttyAMA0"}, {"ttyUSB9", "ttyUSB10", "ttyAMA0"}},
        {{"/dev/ttyS0", "/dev/ttyS0"}, {"/dev/ttyS0"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const PortMap map = PortMap::fromSystemPorts(c.system);
        for (int n = 1; n <= 12; ++n) {
            // COM numbers past the sorted list expect their bare name, so the empty case expects
            // COM1 to COM12 to open COM1 to COM12.
            const QString expected = n <= c.expected.size() ? c.expected.at(n - 1) : QStringLiteral("COM%1").arg(n);
            EXPECT_EQ(map.deviceFor(n), expected) << "COM" << n << " of " << qPrintable(c.system.join(' '));
        }
    }
}

TEST(PortMap, moreThanTwelvePortsKeepTheFirstTwelve)
{
    // Twenty ports sorted numerically give ttyS0 to ttyS19, so COM12 gets ttyS11 and ttyS12 to
    // ttyS19 get no COM number.
    QStringList system;
    for (int i = 0; i < 20; ++i)
        system.append(QStringLiteral("/dev/ttyS%1").arg(i));
    const PortMap map = PortMap::fromSystemPorts(system);
    EXPECT_EQ(map.deviceFor(12), QStringLiteral("/dev/ttyS11"));
}

TEST(PortMap, explicitMappingsWinAndEntriesSayWhatTheyOpen)
{
    // From the system list, COM1 is ttyUSB0 and COM2 is ttyS0. The explicit COM2 then replaces
    // ttyS0, and COM5 is mapped past the end of the list.
    PortMap map = PortMap::fromSystemPorts({"/dev/ttyUSB0", "/dev/ttyS0"});
    map.setExplicit(2, QStringLiteral("/dev/pts/4"));
    map.setExplicit(5, QStringLiteral("/dev/ttyACM3"));
    EXPECT_EQ(map.entryText(1), QStringLiteral("COM1 (/dev/ttyUSB0)"));
    EXPECT_EQ(map.entryText(2), QStringLiteral("COM2 (/dev/pts/4)"));
    // A number with no device shows its bare name as the entry and as the device to open.
    EXPECT_EQ(map.entryText(3), QStringLiteral("COM3"));
    EXPECT_EQ(map.deviceFor(3), QStringLiteral("COM3"));
    EXPECT_EQ(map.entryText(5), QStringLiteral("COM5 (/dev/ttyACM3)"));
    map.setExplicit(3, QStringLiteral("tcp://10.0.0.5:4001"));
    EXPECT_EQ(map.entryText(3), QStringLiteral("COM3 (tcp://10.0.0.5:4001)"));

    // windowsNames maps each number to its own COM name, and its entries carry no bracketed
    // device.
    const PortMap windows = PortMap::windowsNames();
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(windows.deviceFor(n), QStringLiteral("COM%1").arg(n));
        EXPECT_EQ(windows.entryText(n), QStringLiteral("COM%1").arg(n));
    }
}

// Only connecting can tell whether a device server is there, so its entry
// is always offered and a lost connection can always be reconnected.
TEST(PortCatalog, aDeviceOnTheNetworkCountsAsPresent)
{
    struct NoPorts final : drivelink::PortLister {
        QStringList systemPorts() const override { return {}; }
    };
    // The lister reports no ports, so the tcp address can only be present without being listed,
    // while the /dev path counts as absent.
    const drivelink::PortCatalog catalog(PortMap(), std::make_shared<NoPorts>());
    EXPECT_TRUE(catalog.isPresent(QStringLiteral("tcp://10.0.0.5:4001")));
    EXPECT_FALSE(catalog.isPresent(QStringLiteral("/dev/ttyUSB0")));
}

TEST(PortOption, parsesComNumberAndDevice)
{
    struct Case {
        const char* text;
        int portNumber;      // 0: refused
        const char* device;
        // Only a substring of the error message is checked for each refused case.
        const char* errorPart;
    };
    // The COM prefix is matched in any case and spaces around both sides are trimmed. The device
    // may itself be a COM name. A tcp device must have a host and a port up to 65535, and nothing
    // after the port.
    const Case cases[] = {
        {"COM1=/dev/ttyUSB0", 1, "/dev/ttyUSB0", ""},
        {"com12=/dev/pts/3", 12, "/dev/pts/3", ""},
        {" COM3 = /dev/ttyS0 ", 3, "/dev/ttyS0", ""},
        {"COM4=COM9", 4, "COM9", ""},
        {"COM0=/dev/ttyS0", 0, "", "COM1 to COM12"},
        {"COM13=/dev/ttyS0", 0, "", "COM1 to COM12"},
        {"COMX=/dev/ttyS0", 0, "", "COM1 to COM12"},
        {"=/dev/ttyS0", 0, "", "COM1 to COM12"},
        {"COM2=", 0, "", "no device"},
        {"COM2=  ", 0, "", "no device"},
        {"COM2", 0, "", "COMn=DEVICE"},
        {"COM3=tcp://10.0.0.5:4001", 3, "tcp://10.0.0.5:4001", ""},
        {"COM3=TCP://[::1]:502", 3, "TCP://[::1]:502", ""},
        {"COM3=tcp://10.0.0.5", 0, "", "tcp://HOST:PORT"},
        {"COM3=tcp://10.0.0.5:70000", 0, "", "tcp://HOST:PORT"},
        {"COM3=tcp://10.0.0.5:4001/drive", 0, "", "tcp://HOST:PORT"},
        {"COM3=tcp://:4001", 0, "", "tcp://HOST:PORT"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto option = drivelink::parsePortOption(QLatin1String(c.text), &error);
        if (c.portNumber == 0) {
            EXPECT_FALSE(option.has_value()) << c.text;
            // A refused option yields no value and leaves a message containing the expected part.
            EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << c.text << ": " << qPrintable(error);
        } else {
            ASSERT_TRUE(option.has_value()) << c.text << ": " << qPrintable(error);
            EXPECT_EQ(option->portNumber, c.portNumber);
            EXPECT_EQ(option->device, QLatin1String(c.device));
        }
    }
}

TEST(PortMap, bareComNamesFromCom1ToCom12Only)
{
    // comNumber trims spaces and ignores case, but refuses anything beyond a bare COM1 to COM12.
    EXPECT_EQ(PortMap::comNumber(QStringLiteral("COM1")), 1);
    EXPECT_EQ(PortMap::comNumber(QStringLiteral(" com12 ")), 12);
    for (const char* other : {"COM0", "COM13", "COM", "COM1=x", "/dev/ttyUSB0", "xCOM1", ""})
        EXPECT_FALSE(PortMap::comNumber(QLatin1String(other)).has_value()) << other;
}

TEST(CommandLine, simulatorOnCom1AndExplicitPortsOverEverything)
{
    QString error;
    // The later --port for COM1 is expected to take COM1 even though --simulate is also given.
    const auto line = app::parseCommandLine(
        {"axivane", "--simulate", "--port", "COM2=/dev/ttyUSB5", "--port", "COM1=/dev/pts/9"}, &error);
    ASSERT_TRUE(line.has_value()) << qPrintable(error);
    EXPECT_TRUE(line->simulate);
    // The arguments are the parsed line, the system's ports and the simulator's device.
    const PortMap map = app::buildPortMap(*line, {"/dev/ttyS0"}, QStringLiteral("/dev/pts/2"));
    EXPECT_EQ(map.deviceFor(1), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(map.deviceFor(2), QStringLiteral("/dev/ttyUSB5"));

    const auto simulated = app::parseCommandLine({"axivane", "--simulate"}, &error);
    ASSERT_TRUE(simulated.has_value());
    // With --simulate and no --port, COM1 opens the simulator's device rather than the first
    // system port.
    EXPECT_EQ(app::buildPortMap(*simulated, {"/dev/ttyS0"}, QStringLiteral("/dev/pts/2")).deviceFor(1),
              QStringLiteral("/dev/pts/2"));
}

TEST(CommandLine, badOptionsAreRefusedWithAMessage)
{
    // Four refusals: a COM number out of range, --port without its value, an unknown option and a
    // stray positional argument.
    for (const QStringList& arguments : {QStringList{"axivane", "--port", "COM13=/dev/ttyS0"},
                                         QStringList{"axivane", "--port"}, QStringList{"axivane", "--bogus"},
                                         QStringList{"axivane", "stray"}}) {
        QString error;
        EXPECT_FALSE(app::parseCommandLine(arguments, &error).has_value()) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(error.isEmpty());
    }
}
