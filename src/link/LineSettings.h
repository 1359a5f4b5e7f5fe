#pragma once

#include <QString>

namespace drivelink {

// What a technician may set about the line: how long the drive may take to
// answer and how often an exchange is tried. The defaults leave every exchange
// exactly as the drive tool paces it; the pacing waits themselves (the 1 ms
// after each request byte, the wait after a reply, a command's own settle
// times) are not settings.
//
// The reply wait stands for the 120 ms answer allowance in the pause between a
// request and the first look at its reply (interFrameDelayMs = line time +
// 120 ms). A longer reply wait lengthens that pause of every exchange by the
// difference, whatever pause the exchange takes: 1000 ms puts the first look
// of a usual exchange 1000 ms after the request at the first connection, the
// step command's 502 ms becomes 1382 ms and the Connect probe, which looks at
// once, looks after 880 ms. Since an attempt counts only when the whole reply
// is there at the first look, a drive answering 400 ms late needs a reply wait
// above 400 ms plus the reply's line time.
//
// The number of attempts stands for the twelve of the usual exchange. The
// exchanges tried fewer times keep their share, rounded up: with 24 the
// five-attempt exchanges (slider writes, the Error Log) try 10 times and the
// four-attempt retry wrappers 8; with 3 they try twice and once. An exchange
// tried once (the Connect probe, which has its own looser test) stays once.
struct LineSettings {
    static constexpr int kDefaultReplyWaitMs = 120;
    // The drive relies on the 120 ms; five seconds covers the slowest radio
    // link while a silent drive still fails a twelve-attempt exchange within
    // about a minute and a half.
    static constexpr int kLeastReplyWaitMs = kDefaultReplyWaitMs;
    static constexpr int kMostReplyWaitMs = 5000;
    static constexpr int kDefaultAttempts = 12;
    static constexpr int kLeastAttempts = 1;
    static constexpr int kMostAttempts = 30;

    int replyWaitMs = kDefaultReplyWaitMs;
    int attempts = kDefaultAttempts;

    bool isDefault() const { return *this == LineSettings{}; }
    // Added to the pause before a reply is first looked for; 0 by default.
    int extraReplyWaitMs() const { return replyWaitMs - kDefaultReplyWaitMs; }
    // The attempts of an exchange that the drive tool tries `ownAttempts` times (the exchange's own attempt count).
    int attemptsFor(int ownAttempts) const;

    // Empty when both values lie within their limits, else a message that
    // names the value and its limits.
    QString problem() const;
    // "Reply wait 1000 ms, 12 attempts".
    QString describe() const;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

} // namespace drivelink
