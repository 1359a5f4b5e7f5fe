#pragma once

#include "CliArguments.h"

#include "link/Link.h"
#include "link/MessageBoxes.h"
#include "link/StatusPanel.h"

#include <QTextStream>

#include <functional>

namespace cli {

// The link's message boxes as the tool takes them: never a wait for a click (a
// question takes its default answer) and nothing printed. The link shows a
// box per failed attempt and another when an exchange gives up; the tool
// says it once instead, in the runner's one line per failed exchange, which
// names the register and the verdict.
class StderrMessageBoxes final : public drivelink::MessageBoxes {
public:
    explicit StderrMessageBoxes(QTextStream& err) : err_(err) {}
    drivelink::BoxAnswer show(const drivelink::MessageBoxRequest& box) override;

private:
    [[maybe_unused]] QTextStream& err_;
};

// The status panel's "Wait..." / "Ready..." mean nothing on a terminal.
class SilentStatusPanel final : public drivelink::StatusPanel {
public:
    void setStatusText(const QString& text) override { text_ = text; }
    QString statusText() const override { return text_; }

private:
    QString text_;
};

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
