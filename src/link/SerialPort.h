#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace drivelink {

// The one seam between the link and a serial line. Production wraps QSerialPort;
// tests plug in the simulated drive. Only what the link needs, nothing more.
class SerialPort {
public:
    // A port on the network has this long to connect unless told otherwise.
    static constexpr int kDefaultConnectTimeoutMs = 1440;
    // What a port takes in before it stops reading the line: a few of the
    // longest replies (405 bytes). A peer that floods the line fills it and
    // waits in the system's buffers, and the attempt ends on too many bytes.
    static constexpr int kMostBufferedBytes = 2048;

    virtual ~SerialPort() = default;

    // Opens the device at 38400 baud, 8 data bits, no parity, 2 stop bits.
    // On failure returns false and leaves the system's reason in *reason.
    virtual bool open(const QString& device, qint32 baudRate, QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual int bytesWaiting() = 0;
    // Up to maxBytes of what is waiting, left waiting: a refusal is told from
    // the first bytes of a longer reply before anything is read.
    virtual QByteArray peek(int maxBytes) = 0;
    virtual void clearBuffers() = 0;
    virtual QByteArray readAll() = 0;
    virtual void writeByte(quint8 byte) = 0;
    // A port on the network writes a request whole, because the device server
    // at the far end cuts frames where the bytes pause; a serial line sends
    // them one at a time.
    virtual bool writesWholeFrames() const { return false; }
    virtual void writeFrame(const QByteArray& frame)
    {
        for (char byte : frame)
            writeByte(quint8(byte));
    }
    // The device last opened, as given to open().
    virtual QString deviceName() const = 0;
    // How long open() may take to reach a device on the network; a serial
    // port opens at once and has no use for it.
    virtual void setConnectTimeoutMs(int ms) { Q_UNUSED(ms); }

    // Called once when the device vanishes under an open port (adapter pulled,
    // far end closed). The port is closed by then; open() may try again.
    void setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }

protected:
    void reportLost()
    {
        if (lostHandler_)
            lostHandler_();
    }

private:
    std::function<void()> lostHandler_;
};

} // namespace drivelink
