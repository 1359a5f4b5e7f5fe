#pragma once

#include "Link.h"

#include <QString>

// The drive's timing rules in one place: the pause between frames, the pauses
// of the commands the drive takes its time over (the step, the store, the
// error clear), the Connect probe's looser test, and how long a connection
// over the network may take. The link applies them; the windows and the tool
// take them from here.
namespace drivelink {

constexpr int kDefaultBaudRate = 38400;

// "38400,n,8,2" -> 38: the baud rate in whole kilobaud, for the wait formulas.
int kiloBaudFromSettings(const QString& portSettings);

// The pause between a request and its reply, set each time the port opens:
// (ExpectedReplyLength x 10) / KiloBaud + 120 in 16-bit whole-number arithmetic.
// 0 before the first request gives 120 ms; after a write (8) 122 ms at 38 kBd;
// after a 200-register read (406) 226 ms. A KiloBaud of 0 is taken as 1 so a
// malformed settings text cannot divide by zero.
int interFrameDelayFor(int expectedReplyLength, int kiloBaud);

// Before the port opens: KiloBaud from the settings and the pause from the
// last request's length, as the Connect dialog and the tool both set them.
void paceForOpening(Link& link, const QString& portSettings);

namespace pacing {

// The Connect probe: one read of register 0 whose reply is looked at at once,
// one attempt. The poll count doubles as its time-out: a reply complete
// within ten waits of interFrameDelayMs is a drive, even one that then fails
// a check.
constexpr int kMostProbeErrors = 10;
Exchange connectProbe();
bool probeFoundDrive(const ExchangeResult& probe);

// The step command (register 2 = 1) is echoed only once the drive has run
// the step: its 8 bytes' line time (counted at 10 bits a character, as it
// always was) and half a second, measured from the request before it.
Exchange stepCommand(const Link& link);

// The store command (register 12): the drive copies its settings into
// non-volatile memory before it answers, so the reply is looked for a second
// after the usual pause, and half a second more passes after it.
Exchange storeCommand(Link& link);

// The error clear (register 16 = 1): the echo's line time with a wide margin
// (25 ms a byte per kBd, plus 5: 10 ms at 38400 baud), then 120 ms more.
Exchange clearErrorsCommand(Link& link, int attempts);

// A connection over the network may take as long as an attempt may wait for
// its reply: the first pause and eleven more polls of the reply wait, 12 x
// 120 = 1440 ms by default.
int connectTimeoutMs(const LineSettings& settings);

} // namespace pacing

} // namespace drivelink
