/*
 * Keeps the first signal number it receives and reports each later one through say_, naming the
 * work still being finished.
 */
#include "StopRequest.h"

#include "TerminationSignals.h"

namespace termination {

void StopRequest::receive(int signalNumber)
{
    // A zero signal number counts as no request.
    if (!requested()) {
        signalNumber_ = signalNumber;
        return;
    }
    if (say_)
        say_(QStringLiteral("%1 ignored: stopping already; %2")
                 .arg(QLatin1String(termination::signalName(signalNumber)), finishing_));
}

QString StopRequest::signalName() const { return QLatin1String(termination::signalName(signalNumber_)); }

} // namespace termination
