#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace termination {

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
    default: return "a signal";
    }
}

#ifdef Q_OS_UNIX

namespace {

constexpr std::array kCaught{SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, for the handler: a plain int, set before the handler
// is installed and cleared after it is removed.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int signalNumber)
{
    // write(2) is async-signal-safe; a full pipe (a storm of signals) loses
    // only repeats, which are ignored anyway.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

class PosixTerminationSignals final : public TerminationSignals {
public:
    ~PosixTerminationSignals() override
    {
        for (int signalNumber : kCaught)
            std::signal(signalNumber, SIG_DFL);
        writeEnd = -1;
        notifier_.reset();
        for (int end : pipe_)
            if (end >= 0)
                ::close(end);
    }

    bool listen(std::function<void(int)> received) override
    {
        if (pipe_[0] >= 0 || writeEnd >= 0)
            return false;  // one listener at a time
        if (::pipe(pipe_.data()) != 0)
            return false;
        for (int end : pipe_) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        received_ = std::move(received);
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { deliver(); });
        writeEnd = pipe_[1];
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a read or write the signal interrupts goes on
        for (int signalNumber : kCaught)
            if (::sigaction(signalNumber, &action, nullptr) != 0)
                return false;
        return true;
    }

private:
    void deliver()
    {
        unsigned char byte = 0;
        while (::read(pipe_[0], &byte, 1) == 1)
            received_(byte);
    }

    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> received_;
};

} // namespace

std::unique_ptr<TerminationSignals> platformTerminationSignals()
{
    return std::make_unique<PosixTerminationSignals>();
}

#else

namespace {

// No catching here yet: the signals keep their default action (a console
// control handler would go in a class of its own beside the POSIX one).
class DefaultTerminationSignals final : public TerminationSignals {
public:
    bool listen(std::function<void(int)>) override { return false; }
};

} // namespace

std::unique_ptr<TerminationSignals> platformTerminationSignals()
{
    return std::make_unique<DefaultTerminationSignals>();
}

#endif

} // namespace termination
