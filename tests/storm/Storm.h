#pragma once

#include "support/Fakes.h"
#include "support/VirtualClock.h"
#include "link/Link.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedSerialPort.h"
#include "ui/LinkPresenter.h"
#include "ui/ToolContext.h"

#include <QAction>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <optional>
#include <random>

namespace storm {

// The simulated drive's port, watched: a request may begin only after the
// link has finished with the reply to the one before.
class OrderCheckingPort final : public drivelink::SerialPort {
public:
    explicit OrderCheckingPort(sim::SimulatedSerialPort& port) : port_(port) {}

    bool open(const QString& device, qint32 baud, QString* reason) override { return port_.open(device, baud, reason); }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    int bytesWaiting() override { return port_.bytesWaiting(); }
    QByteArray peek(int maxBytes) override { return port_.peek(maxBytes); }
    void clearBuffers() override { port_.clearBuffers(); }
    QByteArray readAll() override { return port_.readAll(); }
    QString deviceName() const override { return port_.deviceName(); }
    void writeByte(quint8 byte) override;

    void attemptEnded() { awaitingReply_ = false; }
    int interleavings() const { return interleavings_; }

private:
    sim::SimulatedSerialPort& port_;
    int bytesOfRequest_ = 0;
    bool awaitingReply_ = false;
    int interleavings_ = 0;
};

// A link to the simulated drive in virtual time, as DriveRig, with the port
// watched and the message boxes answered at random. Connected (port open,
// paced for 38400 baud) unless a main window is to connect it itself.
struct StormRig {
    testing_support::VirtualClock clock;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeStatusPanel status;
    testing_support::FakeLamp lamp;
    sim::SimulatedDrive drive;
    sim::SimulatedSerialPort simPort{drive, [this] { return clock.nowMs(); }};
    OrderCheckingPort port{simPort};
    drivelink::Link link{port, clock};
    // Reset before a main window is made over the rig: it presents the link itself.
    std::optional<ui::LinkPresenter> presenter{std::in_place, link, boxes, status};
    ui::Session session{link};
    ui::ToolContext context() { return {link, boxes, status, lamp, session, clock}; }
    // A failed Stop leaves the drive moving while the window shows it idle, and
    // only a later Start and Stop stops it; so an attempt that fails while the
    // drive's test motion runs (or its step test is active) excuses a window
    // that closes with it still so, until the drive has stopped.
    bool motionLeftByFailure = false;
    bool stepTestLeftByFailure = false;

    explicit StormRig(bool connected = true);
};

// What a window under a storm tells the storm about itself. The optional parts
// draw on the seed only when set, so the storms of the windows that leave them
// unset replay as they always did.
struct WindowUnderStorm {
    std::function<QWidget*()> open;          // builds, loads and shows a fresh window
    std::function<bool()> mayClose;          // the window's close rule, asked before a close request
    QStringList skipped;                     // objectNames the storm leaves alone

    // The user acts while the drive is waited for: clicks, keys, ticks and
    // close requests arrive inside the window's exchanges.
    bool eventsDuringWaits = false;
    // Whether a close request made while the drive is waited for must have
    // closed the window by the end of the event (carried out when the running
    // command lets go); unset: not checked.
    std::function<bool()> closeCarriedOutLater;
    // The window's timers tick only when the storm makes them, one event a
    // tick, so a storm replays the same in virtual time.
    bool timerTicks = false;
    // Menu commands beside the controls, picked when enabled.
    std::function<QList<QAction*>()> commands;
    // objectName of a command that is a close request as well (Exit).
    QString closeCommand;
    // Yes/No boxes get Yes or No at random, changing as the storm goes.
    bool randomAnswers = false;
};

// How the storm treats a window that another opens modally (exec), found by its
// class; the description's open gives back that window. nullopt: the storm
// does not know the window, which is a breach (a window the user cannot get
// past, or a message box around the program's MessageBoxes).
using ModalWindows = std::function<std::optional<WindowUnderStorm>(QWidget* modal)>;

struct StormFigures {
    int events = 0;
    int faultsInjected = 0;
    int closes = 0;
    int requests = 0;
    int modalWindows = 0;
    QStringList breaches;
};

// A seeded random sequence of user events against the window, with line
// faults switched on and off, checking the invariants after each event.
// Windows it opens modally get a storm of their own until they close.
// A breach is reported with the seed and the last events.
StormFigures runStorm(StormRig& rig, const WindowUnderStorm& window, quint32 seed, int events,
                      ModalWindows modalWindows = {});

// STORM_EVENTS and STORM_SEED from the environment, for scripts/storm.sh.
int eventsFromEnvironment(int fallback);
quint32 seedFromEnvironment(quint32 fallback);

} // namespace storm
