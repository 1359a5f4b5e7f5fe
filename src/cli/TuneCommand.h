#pragma once

#include "CliArguments.h"

#include "link/Link.h"
#include "termination/StopRequest.h"

#include <QTextStream>

#include <functional>

namespace cli {

// tune: the gain search on the drive, a line per step test while it runs (or
// one JSON object at the end), the drive's gains back, then --apply and --store.
// failureOf turns the exchange that gave up ("Current Loop Proportional Gain
// (0)") into the line that says how. A stop signal (stop, when given) ends
// the search as its Stop does: the original gains written back and read back,
// nothing applied, exit 128 + the signal. Returns the exit code.
int runTune(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
            const std::function<QString(const QString& exchange)>& failureOf,
            termination::StopRequest* stop = nullptr);

} // namespace cli
