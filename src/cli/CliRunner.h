#pragma once

#include "CliArguments.h"

#include "link/Link.h"
#include "termination/StopRequest.h"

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
    // A stop signal while the drive is being changed (tune, step-test,
    // restore, reset, store): asked between exchanges; the command then puts
    // the drive back as its Stop does and ends with the signal's exit code.
    termination::StopRequest* stop = nullptr;
};

// Runs one drive subcommand on a link whose port is open; returns the exit code.
// With --json, stdout gets exactly one object: the subcommand's report, with
// "error" (the line said on stderr) and "exit" added when it did not succeed.
int runDriveSubcommand(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err,
                       const RunOptions& options = {});

} // namespace cli
