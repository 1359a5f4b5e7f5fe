// What the program shows of the link's reports: the fault boxes, the
// communication error box and panel 2's texts, at the moment the link meets
// them.
#include "support/DriveFixture.h"

#include "drive/Registers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
namespace reg = drivelink::reg;

namespace {

// Every link fault box in the table below carries this one title, whichever fault raised it; only
// the box text and the English line beneath it change from row to row.
const QString kLinkFaultTitle = QStringLiteral("通讯故障！");

// One row of the fault table: a name that tags failure messages, an action that makes a fresh
// rig's link meet the fault, and the box text and English line the test expects.
struct FaultCase {
    const char* name;
    std::function<void(DriveRig&)> provoke;
    QString text;
    QString english;
};

// Sets the fault on the simulated drive first, so that the single read that follows gets the bad
// reply.
void readWith(DriveRig& rig, void (*setFault)(sim::Faults&))
{
    setFault(rig.drive.faults());
    rig.link.read(reg::MircoStep, 1, 1);
}

} // namespace

TEST(LinkPresenter, eachFaultShowsTheDriveToolsBoxWithTheEnglishBeneath)
{
    // The address and function rows expect the same box text and the same English, so only their
    // names tell them apart; the host row sets no drive fault and instead sends a request with
    // function 4 straight through the link.
    const FaultCase cases[] = {
        {"crc", [](DriveRig& rig) { readWith(rig, [](sim::Faults& f) { f.corruptCrc = true; }); },
         QStringLiteral("接收CRC失败！"), "The drive's reply failed its checksum (CRC) check."},
        {"address", [](DriveRig& rig) { readWith(rig, [](sim::Faults& f) { f.wrongAddress = true; }); },
         QStringLiteral("接收设备号功能码失败！"),
         "The drive's reply came from another device address or answered another function."},
        {"function", [](DriveRig& rig) { readWith(rig, [](sim::Faults& f) { f.wrongFunction = true; }); },
         QStringLiteral("接收设备号功能码失败！"),
         "The drive's reply came from another device address or answered another function."},
        {"host", [](DriveRig& rig) { rig.link.sendRequest(1, 4, 0, 1); }, QStringLiteral("上位机故障！"),
         "The program asked the drive for a function it does not have."},
    };
    // Each row gets a fresh rig, so the boxes list holds only that row's boxes; the ASSERT on
    // exactly one text ends the whole test before first() could be called on an empty list.
    for (const FaultCase& c : cases) {
        DriveRig rig;
        c.provoke(rig);
        ASSERT_EQ(rig.boxes.texts(), QStringList{c.text}) << c.name;
        const auto& box = rig.boxes.shown().first();
        EXPECT_EQ(box.title, kLinkFaultTitle) << c.name;
        EXPECT_EQ(box.icon, drivelink::BoxIcon::None) << c.name;
        EXPECT_EQ(box.buttons, drivelink::BoxButtons::Ok) << c.name;
        EXPECT_EQ(box.informativeText, c.english) << c.name;
    }
}

// The box is up, and answered, before the attempt's verdict is reported.
TEST(LinkPresenter, aFaultBoxShowsBeforeTheLinkGoesOn)
{
    DriveRig rig;
    rig.drive.faults().corruptCrc = true;
    QString lastEventWhileShown;
    // The hook runs while the box is up, so it records the last event logged before the box was
    // answered.
    rig.boxes.whileShown = [&](const drivelink::MessageBoxRequest&) { lastEventWhileShown = rig.events.all().last(); };
    rig.link.read(reg::MircoStep, 1, 1);

    // A "sent " line being last means the verdict checked below had not yet been logged when the
    // box showed.
    EXPECT_TRUE(lastEventWhileShown.startsWith(u"sent ")) << lastEventWhileShown.toStdString();
    EXPECT_EQ(rig.events.all().last(), QStringLiteral("BadCrc 7"));
}

TEST(LinkPresenter, aCommandThatGivesUpShowsOneCommunicationErrorAfterItsWaits)
{
    DriveRig rig;
    rig.drive.faults().silent = true;
    QStringList panelWhileShown;
    // Taken while the box is up; comparing it with the history after the call shows that all four
    // waits come before the box and none come after it.
    rig.boxes.whileShown = [&](const drivelink::MessageBoxRequest&) { panelWhileShown = rig.status.history(); };
    EXPECT_FALSE(rig.link.readRegistersWithRetry(1, reg::CurrentLoopProportionalGain, 1));

    ASSERT_EQ(rig.boxes.shown().size(), 1);
    const auto& box = rig.boxes.shown().first();
    EXPECT_EQ(box.text, QStringLiteral("Unable to communicate with the connected drive. Check your connection"));
    EXPECT_EQ(box.title, QStringLiteral("Cmmunication Error"));
    EXPECT_EQ(box.icon, drivelink::BoxIcon::Critical);
    EXPECT_EQ(panelWhileShown, QStringList(4, QStringLiteral("Wait...")));
    EXPECT_EQ(rig.status.history(), QStringList(4, QStringLiteral("Wait...")));
}

// The box's own text stays; an English line beneath says why, when the link
// knows more than that the attempts ran out.
TEST(LinkPresenter, theCommunicationErrorBoxNamesARefusalOrALateDrive)
{
    // Every row expects the same box text; the English line is empty only for the silent drive,
    // where the link knows no more than that the attempts ran out.
    const struct {
        const char* name;
        void (*setFaults)(sim::Faults&);
        QString english;
    } cases[] = {
        {"silent", [](sim::Faults& f) { f.silent = true; }, QString()},
        {"refused", [](sim::Faults& f) { f.refuseRegister = reg::PeakCurrent; },
         QStringLiteral("The drive refused the read of PeakCurrent (31): exception 2, illegal data address.")},
        {"late", [](sim::Faults& f) { f.replyDelayMs = 400; },
         QStringLiteral("The drive answers about 400 ms late; set Communication > Line Settings… > Reply wait to 600 ms.")},
    };
    for (const auto& c : cases) {
        DriveRig rig;
        c.setFaults(rig.drive.faults());
        EXPECT_FALSE(rig.link.readRegistersWithRetry(1, reg::PeakCurrent, 1));
        ASSERT_EQ(rig.boxes.texts(),
                  QStringList{QStringLiteral("Unable to communicate with the connected drive. Check your connection")})
            << c.name;
        EXPECT_EQ(rig.boxes.shown().first().informativeText, c.english) << c.name;
    }
}

TEST(LinkPresenter, aGoodCommandLeavesReadyInThePanel)
{
    DriveRig rig;
    ASSERT_TRUE(rig.link.writeRegisterWithRetry(1, reg::CurrentLoopProportionalGain, 1234));
    EXPECT_EQ(rig.status.history(), (QStringList{QStringLiteral("Wait..."), QStringLiteral("Ready...")}));
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// Panel 2 says "Line lost" while the lost line lasts (the tool windows set
// it), and no longer once a port is opened again.
TEST(LinkPresenter, openingAPortAgainClearsTheLostLineFromThePanel)
{
    DriveRig rig;
    rig.port.vanish();
    rig.status.setStatusText(drivelink::kStatusLineLost);
    ASSERT_TRUE(rig.link.openPort(QStringLiteral("COM1"), 38400, nullptr));
    EXPECT_EQ(rig.status.statusText(), QString());

    // The second half checks that reopening clears only the lost-line text: a ready text set
    // before a close and reopen survives.
    rig.status.setStatusText(drivelink::kStatusReady);
    rig.link.closePort();
    ASSERT_TRUE(rig.link.openPort(QStringLiteral("COM1"), 38400, nullptr));
    EXPECT_EQ(rig.status.statusText(), drivelink::kStatusReady) << "any other text is left alone";
}

// Without a presenter the link shows nothing: the tool prints its own lines.
TEST(LinkPresenter, aLinkWithoutOneShowsNoBox)
{
    DriveRig rig;
    // Dropping the presenter is the only difference from the silent-drive test above: still no box
    // and no panel text, while the events log still takes the link's five reports.
    rig.presenter.reset();
    rig.drive.faults().silent = true;
    rig.link.readRegistersWithRetry(1, reg::CurrentLoopProportionalGain, 1);
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_TRUE(rig.status.history().isEmpty());
    EXPECT_EQ(rig.events.reports().size(), 5);
}
