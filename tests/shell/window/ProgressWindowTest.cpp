/*
 * Checks ProgressWindow, which holds at most one WaitingMessageWindow at a time.
 * showWaitingMessage creates that window, or retitles it when it already exists.
 * hideWaitingMessage destroys it at once, and window() returns nullptr whenever no window exists,
 * including after the user has closed it. The window is a separate top-level window with a fixed
 * layout in twips and a 500 ms timer whose ticks add dots.
 */
#include "shell/WaitingMessageWindow.h"
#include "ui/FormKit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using shell::ProgressWindow;
using shell::WaitingMessageWindow;

namespace {

QString dots(const WaitingMessageWindow* window)
{
    return window->findChild<QLabel*>(QStringLiteral("lblDots"))->text();
}

void deliverDeferredDeletes()
{
    // Objects removed with deleteLater are destroyed only when DeferredDelete events are
    // delivered, and the tests run no event loop, so they deliver those events here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(ProgressWindow, showLoadsItWithTheCaptionAndItsLayout)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    EXPECT_EQ(progress.window(), nullptr);
    progress.showWaitingMessage(QStringLiteral("Resetting KR7040"));
    WaitingMessageWindow* window = progress.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow()) << "a window of its own, not inside the main window";
    EXPECT_EQ(window->objectName(), QStringLiteral("frmWaitingMessage"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Resetting KR7040"));
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    // Size and position are laid out in twips and converted for this window's screen.
    EXPECT_EQ(window->size(), ui::twipsToPixels(QSize(5910, 1365), window));
    EXPECT_EQ(window->pos(), ui::twipsToPixels(QPoint(3000, 3000), window));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // The label texts are compared verbatim, spelling included.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblWwait"))->text(), QStringLiteral("Plase Wait"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblWaitingMessage"))->text(),
              QStringLiteral("This window will disappear automatically. Close it manually may cause malfunction."));
    EXPECT_TRUE(dots(window).isEmpty());
    const auto* timer = window->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isActive());
}

TEST(ProgressWindow, dotsGrowToTenThenStartAgain)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    progress.showWaitingMessage(QStringLiteral("Loading configurations"));
    WaitingMessageWindow* window = progress.window();
    // The initial empty text plus 22 ticks gives 23 entries. Step 10 expects ten dots, and step 11
    // and step 22 expect the dots gone again, since step % 11 wraps.
    QStringList seen{dots(window)};
    for (int tick = 0; tick < 22; ++tick) {
        window->addDot();
        seen.append(dots(window));
    }
    for (int step = 0; step < seen.size(); ++step)
        EXPECT_EQ(seen.at(step), QString(step % 11, QLatin1Char('.'))) << "step " << step;
}

TEST(ProgressWindow, hideUnloadsAndTheNextShowStartsAfresh)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    progress.showWaitingMessage(QStringLiteral("First"));
    QPointer<WaitingMessageWindow> first = progress.window();
    first->addDot();
    first->addDot();
    progress.hideWaitingMessage();
    // The QPointer turns null without any deferred deletes being delivered, so hiding destroys the
    // window at once.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(progress.window(), nullptr);

    progress.showWaitingMessage(QStringLiteral("Second"));
    ASSERT_NE(progress.window(), nullptr);
    EXPECT_EQ(progress.window()->windowTitle(), QStringLiteral("Second"));
    // The second window starts with no dots, though the first had two.
    EXPECT_TRUE(dots(progress.window()).isEmpty());
}

TEST(ProgressWindow, closingItByHandIsHarmless)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    progress.showWaitingMessage(QStringLiteral("Resetting KR7040"));
    progress.window()->close();
    deliverDeferredDeletes();
    EXPECT_EQ(progress.window(), nullptr);
    // Hiding after a manual close must be harmless, because no window is left to remove.
    progress.hideWaitingMessage();   // nothing left to remove
    progress.showWaitingMessage(QStringLiteral("Again"));
    ASSERT_NE(progress.window(), nullptr);
    EXPECT_TRUE(progress.window()->isVisible());
}

TEST(ProgressWindow, showingTwiceKeepsOneWindowWithTheNewCaption)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    progress.showWaitingMessage(QStringLiteral("One"));
    QPointer<WaitingMessageWindow> first = progress.window();
    progress.showWaitingMessage(QStringLiteral("Two"));
    // The same object is reused and only its title changes.
    EXPECT_EQ(progress.window(), first.data());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Two"));
}
