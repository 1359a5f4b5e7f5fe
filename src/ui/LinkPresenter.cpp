/*
 * Turns the link's signals into what the user sees: a fault box for each fault, the communication
 * error box with the failure's explanation when a command gives up, the status text in the panel,
 * and clearing of the lost-line notice once a port opens. All four connections are direct, so a
 * box's show call returns before the emitting code in the link goes on. The two box builders are
 * static and use no presenter state.
 */
#include "LinkPresenter.h"

namespace ui {

namespace {
// The one title every fault box carries, whichever fault it reports.
const QString kLinkFaultTitle = QStringLiteral("通讯故障！");
} // namespace

LinkPresenter::LinkPresenter(drivelink::Link& link, drivelink::MessageBoxes& boxes, drivelink::StatusPanel& status)
    : boxes_(boxes), status_(status)
{
    // Direct: each box is shown, and answered, before the link goes on.
    connect(&link, &drivelink::Link::linkFault, this,
            [this](drivelink::LinkFault fault) { boxes_.show(faultBox(fault)); }, Qt::DirectConnection);
    connect(&link, &drivelink::Link::communicationFailed, this,
            [this, &link] { boxes_.show(communicationErrorBox(link.lastFailureCause())); }, Qt::DirectConnection);
    connect(&link, &drivelink::Link::statusChanged, this,
            [this](const QString& text) { status_.setStatusText(text); }, Qt::DirectConnection);
    connect(&link, &drivelink::Link::portOpened, this, &LinkPresenter::clearLostLine, Qt::DirectConnection);
}

drivelink::MessageBoxRequest LinkPresenter::faultBox(drivelink::LinkFault fault)
{
    // The drive tool's texts stay as they were; the English explains them.
    auto box = [](const QString& text, const QString& english) {
        return drivelink::MessageBoxRequest{.text = text, .title = kLinkFaultTitle, .informativeText = english};
    };
    switch (fault) {
    case drivelink::LinkFault::AddressOrFunction:
        return box(QStringLiteral("接收设备号功能码失败！"),
                   QStringLiteral("The drive's reply came from another device address or answered another function."));
    case drivelink::LinkFault::Crc:
        return box(QStringLiteral("接收CRC失败！"), QStringLiteral("The drive's reply failed its checksum (CRC) check."));
    case drivelink::LinkFault::HostFunction:
        // HostFunction, and any value outside the enum, falls through to the host fault box below.
        break;
    }
    return box(QStringLiteral("上位机故障！"),
               QStringLiteral("The program asked the drive for a function it does not have."));
}

drivelink::MessageBoxRequest LinkPresenter::communicationErrorBox(const drivelink::FailureCause& cause)
{
    // Built on the shared box so its text, title and icon stay the same as everywhere else; only
    // the informative line is added, and an empty explanation shows no second paragraph.
    drivelink::MessageBoxRequest box = drivelink::boxes::communicationError();
    box.informativeText = drivelink::windowExplanation(cause);
    return box;
}

void LinkPresenter::clearLostLine()
{
    // Clears only when the panel still shows exactly the lost-line text; any other status is left
    // as it stands.
    if (status_.statusText() == drivelink::kStatusLineLost)
        status_.setStatusText({});
}

} // namespace ui
