#pragma once

#include "link/Link.h"
#include "ui/MessageBoxes.h"
#include "ui/StatusPanel.h"

#include <QObject>

namespace ui {

// Shows what the link reports, as the drive tool showed it: a fault box
// ("通讯故障！") the moment a fault is met, the communication error box when a
// drive command gives up (with why, when the drive refused or is late), "Wait..." and "Ready..." in panel 2. Once a port is
// open again, panel 2 no longer speaks of a line that was lost. One presenter
// per link and set of boxes; it must outlive no part of either.
class LinkPresenter final : public QObject {
    Q_OBJECT
public:
    LinkPresenter(drivelink::Link& link, drivelink::MessageBoxes& boxes, drivelink::StatusPanel& status);

    // The box that reports a fault: the drive tool's text and title, with the
    // English beneath.
    static drivelink::MessageBoxRequest faultBox(drivelink::LinkFault fault);
    // The communication error box, its text as it always was, with an English
    // line beneath when the drive refused or answers late.
    static drivelink::MessageBoxRequest communicationErrorBox(const drivelink::FailureCause& cause);

private:
    void clearLostLine();

    drivelink::MessageBoxes& boxes_;
    drivelink::StatusPanel& status_;
};

} // namespace ui
