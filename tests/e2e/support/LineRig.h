#pragma once

#include "SimProcess.h"
#include "link/Link.h"
#include "link/QtClock.h"
#include "link/QtSerialPort.h"
#include "shell/ShellServices.h"
#include "support/Fakes.h"
#include "ui/LinkPresenter.h"
#include "ui/ToolContext.h"

#include <QString>
#include <QStringList>

namespace e2e {

// Opens the simulator's line at 38400 baud and sets the link as a Connect at
// that speed does, but with interFrameDelayMs between frames (the program's is
// 120 ms). False, with the reason in *error, when the port will not open.
bool openSimulatorLine(const SimProcess& sim, drivelink::Link& link, int interFrameDelayMs, QString* error);

// The real link over QSerialPort to kr7040-sim on a pseudo-terminal, in real
// time, with recording fakes for the boxes, the status panel and the lamp:
// what the main window hands a tool window or a command.
class LineRig {
public:
    // Starts the simulator with these arguments and opens its line (see
    // openSimulatorLine). False, with errorText(), when either fails.
    bool start(const QStringList& simArguments, int interFrameDelayMs);
    QString errorText() const { return errorText_; }

    SimProcess sim;
    drivelink::QtSerialPort port;
    drivelink::QtClock clock;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeStatusPanel status;
    testing_support::FakeLamp lamp;
    drivelink::Link link{port, clock};
    ui::LinkPresenter presenter{link, boxes, status};
    ui::Session session{link};
    ui::ToolContext context{link, boxes, status, lamp, session, clock};

private:
    QString errorText_;
};

// For the shell's commands run without the main window: no progress window
// and no busy pointer to show.
class NoWaitingMessage final : public shell::WaitingMessage {
public:
    void showWaitingMessage(const QString&) override {}
    void hideWaitingMessage() override {}
};

class NoPointer final : public shell::BusyPointer {
public:
    void setBusy(bool) override {}
};

} // namespace e2e
