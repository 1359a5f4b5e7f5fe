#include "PortMap.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <tuple>
#include <utility>

namespace drivelink {

namespace {

const QString kNetworkScheme = QStringLiteral("tcp");

// Where a port falls in the list: USB adapters, then ACM adapters, then the rest.
int groupOf(const QString& name)
{
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 0;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 1;
    return 2;
}

struct SortKey {
    int group;
    QString prefix;   // "ttyS" of "ttyS10"
    qlonglong number; // 10 of "ttyS10"; -1 when the name ends in no number
    QString whole;

    bool operator<(const SortKey& other) const
    {
        return std::tie(group, prefix, number, whole)
             < std::tie(other.group, other.prefix, other.number, other.whole);
    }
};

// Splits the last path section at its trailing digits, so "/dev/ttyS10" gives prefix "ttyS" and
// number 10 and sorts after "/dev/ttyS2"; the whole path breaks ties between equal names in
// different directories.
SortKey sortKeyOf(const QString& device)
{
    const QString name = device.section(QLatin1Char('/'), -1);
    int digitsFrom = int(name.size());
    while (digitsFrom > 0 && name.at(digitsFrom - 1).isDigit())
        --digitsFrom;
    const QString digits = name.mid(digitsFrom);
    return {groupOf(name), name.left(digitsFrom), digits.isEmpty() ? -1 : digits.toLongLong(), device};
}

} // namespace

QStringList orderSerialPorts(QStringList systemPorts)
{
    // Duplicates go first so no device takes two COM numbers; the key is rebuilt for every
    // comparison.
    systemPorts.removeDuplicates();
    std::sort(systemPorts.begin(), systemPorts.end(),
              [](const QString& a, const QString& b) { return sortKeyOf(a) < sortKeyOf(b); });
    return systemPorts;
}

PortMap PortMap::windowsNames()
{
    // An empty map: deviceFor gives each number its own COMn name.
    return PortMap();
}

PortMap PortMap::fromSystemPorts(const QStringList& systemPorts)
{
    return PortMap().withSystemPorts(systemPorts);
}

PortMap PortMap::withSystemPorts(const QStringList& systemPorts) const
{
    // Explicit entries are kept and the automatic ones rebuilt: the first ordered port becomes COM
    // kFirstPort, the next the number after, and ports past kLastPort get none.
    PortMap map;
    map.explicit_ = explicit_;
    const QStringList ordered = orderSerialPorts(systemPorts);
    for (int n = kFirstPort; n <= kLastPort && n - kFirstPort < ordered.size(); ++n)
        map.automatic_.insert(n, ordered.at(n - kFirstPort));
    return map;
}

void PortMap::setExplicit(int portNumber, const QString& device)
{
    // A second entry for the same number replaces the first.
    explicit_.insert(portNumber, device);
}

std::optional<int> PortMap::onlyExplicitPort() const
{
    if (explicit_.size() != 1)
        return std::nullopt;
    return explicit_.firstKey();
}

QString PortMap::comName(int portNumber)
{
    return QStringLiteral("COM%1").arg(portNumber);
}

std::optional<int> PortMap::comNumber(const QString& name)
{
    // Case-insensitive and trimmed, one or two digits: " com07 " gives 7; an unmatched name
    // becomes 0 and goes through the same range test.
    static const QRegularExpression comPattern(QStringLiteral("^COM([0-9]{1,2})$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comPattern.match(name.trimmed());
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (number < kFirstPort || number > kLastPort)
        return std::nullopt;
    return number;
}

QString PortMap::deviceFor(int portNumber) const
{
    // Explicit first, then automatic, then the COM name itself as the device.
    if (explicit_.contains(portNumber))
        return explicit_.value(portNumber);
    return automatic_.value(portNumber, comName(portNumber));
}

QString PortMap::entryText(int portNumber) const
{
    const QString name = comName(portNumber);
    const QString device = deviceFor(portNumber);
    // "COM3 (/dev/ttyUSB0)" for a mapped number, plain "COM3" when the device is the name.
    return device == name ? name : QStringLiteral("%1 (%2)").arg(name, device);
}

PortCatalog::PortCatalog(PortMap fixed) : fixed_(std::move(fixed)) {}

PortCatalog::PortCatalog(PortMap fixed, std::shared_ptr<const PortLister> lister)
    : fixed_(std::move(fixed)), lister_(std::move(lister))
{
}

PortMap PortCatalog::current() const
{
    // With a lister the system ports are listed afresh on every call, and the fixed map's explicit
    // entries survive.
    return lister_ ? fixed_.withSystemPorts(lister_->systemPorts()) : fixed_;
}

bool isNetworkDevice(const QString& device)
{
    // Only the scheme is looked at; parseNetworkDevice does the full check.
    return device.trimmed().startsWith(kNetworkScheme + QStringLiteral("://"), Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkDevice(const QString& device, QString* error)
{
    const QUrl url(device.trimmed(), QUrl::StrictMode);
    const bool whole = url.isValid() && url.scheme().compare(kNetworkScheme, Qt::CaseInsensitive) == 0
                    && !url.host().isEmpty() && url.port() > 0 && url.path().isEmpty() && !url.hasQuery()
                    && !url.hasFragment() && url.userInfo().isEmpty();
    if (!whole) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a network address: write tcp://HOST:PORT, "
                                    "for example tcp://10.0.0.5:4001")
                         .arg(device);
        return std::nullopt;
    }
    return NetworkAddress{url.host(), quint16(url.port())};
}

std::optional<PortOption> parsePortOption(const QString& text, QString* error)
{
    auto fail = [error](const QString& message) -> std::optional<PortOption> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // Split at the first '=', so the device part may itself hold '='; "COM1=/dev/ttyUSB0" gives
    // {1, "/dev/ttyUSB0"}.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return fail(QStringLiteral("--port expects COMn=DEVICE (for example --port COM1=/dev/ttyUSB0), not \"%1\"")
                        .arg(text));

    const QString name = text.left(equals).trimmed();
    const std::optional<int> number = PortMap::comNumber(name);
    if (!number)
        return fail(QStringLiteral("--port: \"%1\" is not one of COM%2 to COM%3")
                        .arg(name)
                        .arg(PortMap::kFirstPort)
                        .arg(PortMap::kLastPort));

    const QString device = text.mid(equals + 1).trimmed();
    if (device.isEmpty())
        return fail(QStringLiteral("--port: no device given for COM%1").arg(*number));
    if (QString why; isNetworkDevice(device) && !parseNetworkDevice(device, &why))
        return fail(QStringLiteral("--port: COM%1: %2").arg(*number).arg(why));
    return PortOption{*number, device};
}

} // namespace drivelink
