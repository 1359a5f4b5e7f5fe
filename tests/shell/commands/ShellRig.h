#pragma once

#include <functional>

#include "shell/DriveCommands.h"
#include "shell/ShellServices.h"
#include "support/DriveFixture.h"

#include <QStringList>

namespace shell_testing {

// The progress window as a log: "show <caption>" and "hide", each stamped with
// the number of frames the drive had seen by then.
class FakeWaitingMessage final : public shell::WaitingMessage {
public:
    explicit FakeWaitingMessage(const sim::SimulatedDrive& drive) : drive_(drive) {}
    void showWaitingMessage(const QString& caption) override
    {
        log("show " + caption);
        if (onShow)
            onShow(caption);
    }
    // Runs as each caption is shown: a test can change the drive from there on.
    std::function<void(const QString&)> onShow;
    void hideWaitingMessage() override { log(QStringLiteral("hide")); }
    QStringList events;

private:
    void log(const QString& event) { events.append(QStringLiteral("%1 @%2").arg(event).arg(drive_.frames().size())); }
    const sim::SimulatedDrive& drive_;
};

// The mouse pointer's settings in order: true for the hourglass.
class FakeBusyPointer final : public shell::BusyPointer {
public:
    void setBusy(bool busy) override { settings.append(busy); }
    QList<bool> settings;
};

// What the main window hands its commands, over the simulated drive.
struct ShellRig {
    testing_support::DriveRig rig;
    testing_support::FakeUrlOpener urls;
    FakeWaitingMessage waiting{rig.drive};
    FakeBusyPointer pointer;
    shell::DriveParameterTable driveParameters = drivelink::reg::kFactoryResetOrder;
    quint16 inputConfigWord = 0;
    shell::ShellServices services{rig.context(), urls, waiting, pointer, driveParameters, inputConfigWord};

    explicit ShellRig(bool connected = true) : rig(connected) {}
};

} // namespace shell_testing
