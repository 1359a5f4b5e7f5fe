#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace drivelink {

// "tcp://HOST:PORT": a drive behind a serial device server in raw TCP mode
// (RS-485 to Ethernet, or a Linux box relaying its serial port). HOST is a
// name, an IPv4 address or an IPv6 address in brackets; PORT is 1 to 65535.
struct NetworkAddress {
    QString host;
    quint16 port = 0;
};
bool isNetworkDevice(const QString& device);
// Nothing, with a message in *error, for a device that is not a whole tcp:// address.
std::optional<NetworkAddress> parseNetworkDevice(const QString& device, QString* error);

// The Connect to Drive list always offers COM1 to COM12 (item data 1 to 12).
// This decides which device each entry opens. On Windows COMn opens "COMn".
// Elsewhere COMn stands for the n-th serial port the system reports, in a
// stable order: USB adapters (ttyUSB0, ttyUSB1 ...), then ACM adapters
// (ttyACM0 ...), then every other port (ttyS0, ttyS1 ... built in), each group
// by number. Mappings given on the command line win over the automatic ones.
// A PortMap is one moment's answer; PortCatalog below asks again when needed.
class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 12;

    // COMn opens "COMn" (Windows, and the in-memory tests).
    static PortMap windowsNames();
    // COMn opens the n-th of systemPorts in the order above. Names may be bare
    // ("ttyUSB0") or paths ("/dev/ttyUSB0"); they are opened as given.
    static PortMap fromSystemPorts(const QStringList& systemPorts);
    // The same explicit mappings over the automatic ones of these system ports.
    PortMap withSystemPorts(const QStringList& systemPorts) const;

    // An explicit mapping; a later one for the same number replaces the earlier.
    void setExplicit(int portNumber, const QString& device);
    // The one port mapped on the command line, when exactly one was.
    std::optional<int> onlyExplicitPort() const;

    // The device COMn opens: the mapped device, or "COMn" itself when nothing
    // stands behind it (so opening it fails with the system's reason).
    QString deviceFor(int portNumber) const;
    // The list entry: "COM1 (/dev/ttyUSB0)", or plain "COM1" when it opens "COM1".
    QString entryText(int portNumber) const;

    static QString comName(int portNumber);
    // The n of a bare "COMn" from COM1 to COM12 (the prefix in any case,
    // spaces around allowed); nothing for any other text.
    static std::optional<int> comNumber(const QString& name);

private:
    QMap<int, QString> automatic_;
    QMap<int, QString> explicit_;
};

// The serial ports the system has at the moment of asking (device paths, in
// any order). QtPortLister asks the system; tests list what they please.
class PortLister {
public:
    virtual ~PortLister() = default;
    virtual QStringList systemPorts() const = 0;
    // Whether the device is there at the moment of asking (an adapter plugged
    // back in): by default, whether it is among systemPorts().
    virtual bool isPresent(const QString& device) const { return systemPorts().contains(device); }
};

// Where the list's entries come from: each current() asks the lister afresh,
// so COMn is the n-th port present at that moment, under the explicit
// mappings of the fixed map. Without a lister the fixed map is all there is
// (Windows names, the in-memory tests). Making one asks the system nothing.
class PortCatalog {
public:
    // A fixed map is a catalog whose entries never change, hence no explicit.
    PortCatalog(PortMap fixed = PortMap::windowsNames());
    PortCatalog(PortMap fixed, std::shared_ptr<const PortLister> lister);

    PortMap current() const;
    // Whether the device is there now, as far as the lister can tell; without
    // a lister always (the fixed names are always offered).
    // A device on the network counts as there: only connecting can tell.
    bool isPresent(const QString& device) const
    {
        return !lister_ || isNetworkDevice(device) || lister_->isPresent(device);
    }
    // Whether the entries follow the system's ports (and so are worth watching).
    bool followsSystem() const { return lister_ != nullptr; }

private:
    PortMap fixed_;
    std::shared_ptr<const PortLister> lister_;
};

// The system's ports in the order the list assigns them.
QStringList orderSerialPorts(QStringList systemPorts);

struct PortOption {
    int portNumber = 0;
    QString device;
};

// Parses one "--port COMn=DEVICE" value: n from 1 to 12 (the prefix "COM" in
// any case), a device that is not empty (a whole address when it is tcp://). On error returns nothing and leaves a
// message for the user in *error.
std::optional<PortOption> parsePortOption(const QString& text, QString* error);

} // namespace drivelink
