#pragma once

#include "Fakes.h"
#include "VirtualClock.h"
#include "link/Link.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedSerialPort.h"
#include "ui/LinkPresenter.h"
#include "ui/ToolContext.h"

#include <optional>

namespace testing_support {

// A connected link to the simulated drive, in virtual time: port open on
// "COM1", 38 kBd, 120 ms between frames, as after the first Connect.
// Window tests build their window from context().
struct DriveRig {
    VirtualClock clock;
    RecordingMessageBoxes boxes;
    FakeStatusPanel status;
    FakeLamp lamp;
    sim::SimulatedDrive drive;
    sim::SimulatedSerialPort port{drive, [this] { return clock.nowMs(); }};
    drivelink::Link link{port, clock};
    // The link's reports in boxes and status. A main window made over the rig
    // presents them itself, so the rig's own presenter is reset first.
    std::optional<ui::LinkPresenter> presenter{std::in_place, link, boxes, status};
    LinkEvents events{link};
    ui::Session session{link};
    ui::ToolContext context() { return {link, boxes, status, lamp, session, clock}; }

    explicit DriveRig(bool connected = true)
    {
        if (connected)
            connect();
    }
    void connect()
    {
        port.open(QStringLiteral("COM1"), 38400, nullptr);
        link.setKiloBaud(38);
        link.setInterFrameDelayMs(120);
    }
    // Forget what the rig has seen so far (set-up traffic, boxes, waits).
    void clearRecords()
    {
        drive.clearLogs();
        boxes.clear();
        events.clear();
        clock.clearWaits();
    }
};

} // namespace testing_support
