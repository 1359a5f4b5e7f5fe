#pragma once

#include "CliArguments.h"

#include "link/Link.h"

#include <QTextStream>

namespace cli {

// tune: the gain search on the drive, a line per step test while it runs (or
// one JSON object at the end), the drive's gains back, then --apply and --store.
// Returns the exit code.
int runTune(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err);

} // namespace cli
