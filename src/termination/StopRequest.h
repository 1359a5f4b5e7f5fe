#pragma once

#include <QString>

#include <functional>

namespace termination {

// A stop asked from outside while a command talks to the drive. The first
// signal is kept: the command asks requested() between exchanges, then puts
// the drive back as its Stop does and ends with exitCode() (128 + the signal,
// as a shell reports a program the signal ended: 130, 143, 129). Every later
// signal is refused with a line that says what is being finished first.
class StopRequest {
public:
    // say: prints one line (without the program's name) where the user sees it.
    explicit StopRequest(std::function<void(const QString&)> say) : say_(std::move(say)) {}

    void receive(int signalNumber);
    bool requested() const { return signalNumber_ != 0; }
    int signalNumber() const { return signalNumber_; }
    QString signalName() const;
    int exitCode() const { return 128 + signalNumber_; }

    // What the command finishes before it ends once stopped, for the refusal
    // of a later signal: "the original gains are being written back".
    void setFinishing(const QString& what) { finishing_ = what; }

private:
    std::function<void(const QString&)> say_;
    int signalNumber_ = 0;
    QString finishing_ = QStringLiteral("the exchange under way ends first");
};

} // namespace termination
