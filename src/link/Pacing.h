#pragma once

#include <QString>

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

} // namespace drivelink
