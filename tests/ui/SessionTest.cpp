/*
 * Tests ui::Session and ui::CloseDeferral. Session names the tool window being run and refuses a
 * main command while another runs or while a drive command holds the line. CloseDeferral lets a
 * window put off its close until the session is free. Each test works the session of a DriveRig
 * and takes the line with the link's tryBeginCommand. It then calls settle() to let a deferred
 * close retry.
 */
#include "support/DriveFixture.h"
#include "ui/Session.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using ui::CloseDeferral;
using ui::Session;
using ui::ToolWindow;

// A window that closes under a deferral, counting the close requests it got.
class DeferringWindow : public QWidget {
public:
    // Every close request goes through deferIfBusy; while that reports busy, the close is ignored,
    // and requests counts each attempt, the deferral's own retry included.
    DeferringWindow(Session& session, CloseDeferral::Until until) : deferral(*this, session, until) {}
    CloseDeferral deferral;
    int requests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++requests;
        if (deferral.deferIfBusy())
            event->ignore();
        else
            event->accept();
    }
};

class SessionTest : public ::testing::Test {
protected:
    testing_support::DriveRig rig;
    Session& session = rig.session;

    // Deferred close retries run from the event loop, so a test settles after the line or the
    // command is freed.
    static void settle() { QCoreApplication::processEvents(); }
};

TEST_F(SessionTest, theOpenWindowIsNamedForItsRunOnlyAndAnnounced)
{
    QSignalSpy changes(&session, &Session::openWindowChanged);
    ToolWindow during = ToolWindow::None;
    session.runToolWindow(ToolWindow::Configurations, [&] { during = session.openWindow(); });

    EXPECT_EQ(during, ToolWindow::Configurations);
    EXPECT_EQ(session.openWindow(), ToolWindow::None);
    EXPECT_FALSE(session.toolWindowOpen());
    // Two signals: one as the run starts and one as it ends.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<ToolWindow>(), ToolWindow::Configurations);
    EXPECT_EQ(changes.at(1).at(0).value<ToolWindow>(), ToolWindow::None);
}

TEST_F(SessionTest, aMainCommandIsRefusedWhileAnotherOrADriveCommandRuns)
{
    bool innerRan = false;
    EXPECT_TRUE(session.runMainCommand([&] {
        EXPECT_TRUE(session.busy());
        // A main command counts as busy but does not itself hold the line.
        EXPECT_FALSE(session.commandHoldsLine());
        EXPECT_FALSE(session.runMainCommand([&] { innerRan = true; }));
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(session.busy());

    // The lease holds the line until it goes out of scope at the test's end.
    auto lease = rig.link.tryBeginCommand();
    EXPECT_TRUE(session.commandHoldsLine());
    EXPECT_FALSE(session.runMainCommand([&] { innerRan = true; }));
    EXPECT_FALSE(innerRan);
}

TEST_F(SessionTest, aCloseDuringADriveCommandWaitsForItsEndAndIsQueuedOnce)
{
    DeferringWindow window(session, CloseDeferral::Until::LineFree);
    window.show();
    {
        auto lease = rig.link.tryBeginCommand();
        EXPECT_FALSE(window.close());
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.deferral.pending());
        settle();
        EXPECT_TRUE(window.isVisible()) << "nothing closes under a running command";
    }
    settle();
    EXPECT_FALSE(window.isVisible());
    // Three: the two refused closes and one retry once the line was free, so the second refusal
    // queued no second retry.
    EXPECT_EQ(window.requests, 3) << "two requests, one retry";
}

TEST_F(SessionTest, aToolWindowsCloseIgnoresTheMainCommandItRunsIn)
{
    session.runMainCommand([&] {
        DeferringWindow window(session, CloseDeferral::Until::LineFree);
        window.show();
        // Closing here succeeds at once, although the main command is still running.
        EXPECT_TRUE(window.close()) << "a tool window's close waits only for the line";
    });
}

TEST_F(SessionTest, theMainWindowsCloseWaitsForItsCommandAndThenTheLine)
{
    DeferringWindow window(session, CloseDeferral::Until::NotBusy);
    window.show();
    std::optional<drivelink::Link::Command> lease;
    session.runMainCommand([&] {
        EXPECT_FALSE(window.close());
        // The command hands over to a window's drive command before it ends.
        lease.emplace(std::move(*rig.link.tryBeginCommand()));
    });
    settle();
    EXPECT_TRUE(window.isVisible()) << "the line is still held";
    lease.reset();
    settle();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(SessionTest, aRetryForAWindowThatHasGoneDoesNothing)
{
    auto window = std::make_unique<DeferringWindow>(session, CloseDeferral::Until::LineFree);
    window->show();
    {
        auto lease = rig.link.tryBeginCommand();
        window->close();
        // The window is destroyed while its close is still pending.
        window.reset();
    }
    settle(); // would crash on a dangling window
    SUCCEED();
}

} // namespace
