#pragma once

#include "CliArguments.h"

#include "link/Link.h"

#include <QTextStream>

#include <functional>

namespace cli {

struct RunOptions {
    // stderr is a terminal (and neither --json nor --quiet): one progress line
    // that rewrites itself, step n of N, the register and the time so far.
    bool progress = false;
    // Asked before a failure is reported: a non-empty answer is why the tool
    // stopped talking to the drive (the traffic log could not be written); it
    // is printed instead and the exit code is kBadFile.
    std::function<QString()> stoppedBecause;
};

// Runs one drive subcommand on a link whose port is open; returns the exit code.
int runDriveSubcommand(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
                       const RunOptions& options = {});

} // namespace cli
