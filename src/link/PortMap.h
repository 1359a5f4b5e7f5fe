#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace drivelink {

// The Connect to Drive list always offers COM1 to COM12 (item data 1 to 12).
// This decides which device each entry opens. On Windows COMn opens "COMn".
// Elsewhere COMn stands for the n-th serial port the system reports, in a
// stable order: USB adapters (ttyUSB0, ttyUSB1 ...), then ACM adapters
// (ttyACM0 ...), then every other port (ttyS0, ttyS1 ... built in), each group
// by number. Mappings given on the command line win over the automatic ones.
class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 12;

    // COMn opens "COMn" (Windows, and the in-memory tests).
    static PortMap windowsNames();
    // COMn opens the n-th of systemPorts in the order above. Names may be bare
    // ("ttyUSB0") or paths ("/dev/ttyUSB0"); they are opened as given.
    static PortMap fromSystemPorts(const QStringList& systemPorts);

    // An explicit mapping; a later one for the same number replaces the earlier.
    void setExplicit(int portNumber, const QString& device);

    // The device COMn opens: the mapped device, or "COMn" itself when nothing
    // stands behind it (so opening it fails with the system's reason).
    QString deviceFor(int portNumber) const;
    // The list entry: "COM1 (/dev/ttyUSB0)", or plain "COM1" when it opens "COM1".
    QString entryText(int portNumber) const;

    static QString comName(int portNumber);

private:
    QMap<int, QString> automatic_;
    QMap<int, QString> explicit_;
};

// The system's ports in the order the list assigns them.
QStringList orderSerialPorts(QStringList systemPorts);

struct PortOption {
    int portNumber = 0;
    QString device;
};

// Parses one "--port COMn=DEVICE" value: n from 1 to 12 (the prefix "COM" in
// any case), a device that is not empty. On error returns nothing and leaves a
// message for the user in *error.
std::optional<PortOption> parsePortOption(const QString& text, QString* error);

} // namespace drivelink
