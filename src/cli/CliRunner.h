#pragma once

#include "CliArguments.h"

#include "link/Link.h"
#include "link/MessageBoxes.h"
#include "link/StatusPanel.h"

#include <QTextStream>

namespace cli {

// The link's message boxes as the tool shows them: one line on stderr each,
// never a wait for a click (a question takes its default answer).
class StderrMessageBoxes final : public drivelink::MessageBoxes {
public:
    explicit StderrMessageBoxes(QTextStream& err) : err_(err) {}
    drivelink::BoxAnswer show(const drivelink::MessageBoxRequest& box) override;

private:
    QTextStream& err_;
};

// The status panel's "Wait..." / "Ready..." mean nothing on a terminal.
class SilentStatusPanel final : public drivelink::StatusPanel {
public:
    void setStatusText(const QString& text) override { text_ = text; }
    QString statusText() const override { return text_; }

private:
    QString text_;
};

// Runs one drive subcommand on a link whose port is open; returns the exit code.
int runDriveSubcommand(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err);

} // namespace cli
