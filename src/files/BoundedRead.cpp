/*
 * Reads a whole regular file of at most a bound using POSIX calls, returning its bytes or a
 * sentence fragment saying why not. The file is opened without blocking, then fstat refuses
 * anything that is not a regular file or whose size is already over the bound. The read loop fills
 * a buffer one byte larger than the bound. Descriptor closes the file on every return path.
 */
#include "BoundedRead.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Closes the descriptor however the read ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("is %1 bytes, more than the %2 bytes such a file can have").arg(size).arg(maxBytes);
}

} // namespace

ReadOutcome readBounded(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO from waiting for a writer; O_NOCTTY stops a terminal becoming the
    // controlling one.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd() < 0)
        return {{}, QStringLiteral("cannot be read: %1").arg(systemError(errno))};
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return {{}, QStringLiteral("cannot be read: %1").arg(systemError(errno))};
    if (!S_ISREG(status.st_mode))
        return {{}, QStringLiteral("is not a regular file")};
    // Refused before any allocation, so a huge file costs no memory.
    if (status.st_size > maxBytes)
        return {{}, tooLarge(status.st_size, maxBytes)};

    // One byte more than the bound shows a file that grew while it was read.
    ReadOutcome outcome;
    outcome.bytes.resize(qsizetype(maxBytes + 1));
    qint64 total = 0;
    // With maxBytes 4 and a file grown to 6 bytes, the reads stop at 5, and tooLarge reports 5,
    // not 6.
    while (total <= maxBytes) {
        const ssize_t got = ::read(file.fd(), outcome.bytes.data() + total, size_t(maxBytes + 1 - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, QStringLiteral("cannot be read: %1").arg(systemError(errno))};
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return {{}, tooLarge(total, maxBytes)};
    // Shrinks the spare byte and any unfilled space away.
    outcome.bytes.truncate(qsizetype(total));
    return outcome;
}

} // namespace files
