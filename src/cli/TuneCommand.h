#pragma once

#include "CliArguments.h"

#include "link/Link.h"

#include <QTextStream>

#include <functional>

namespace cli {

// tune: the gain search on the drive, a line per step test while it runs (or
// one JSON object at the end), the drive's gains back, then --apply and --store.
// failureOf turns the exchange that gave up ("Current Loop Proportional Gain
// (0)") into the line that says how. Returns the exit code.
int runTune(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
            const std::function<QString(const QString& exchange)>& failureOf);

} // namespace cli
