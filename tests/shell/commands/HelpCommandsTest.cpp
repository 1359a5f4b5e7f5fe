#include "ShellRig.h"

#include "shell/AboutBox.h"
#include "shell/HelpCommands.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kMainSite = QStringLiteral("https://www.corvath.example/");
const QString kRegionalSite = QStringLiteral("https://www.corvath-usa.example/");

// Help works the same whether or not a drive is connected.
class HelpCommandsTest : public ::testing::TestWithParam<bool> {
protected:
    // GetParam() chooses whether the rig's drive starts connected; the instantiation below names
    // the two runs connected and disconnected.
    shell_testing::ShellRig shell{GetParam()};
};

TEST_P(HelpCommandsTest, manualsOpenThePdfsOnTheMainSiteWithoutTouchingTheDrive)
{
    shell::openUserManual(shell.services);
    shell::openSoftwareManual(shell.services);

    EXPECT_EQ(shell.urls.opened, (QStringList{"https://www.corvath.example/UploadFile/Down/KR7040m.pdf",
                                              "https://www.corvath.example/UploadFile/Down/KR7040sm.pdf"}));
    EXPECT_TRUE(shell.rig.drive.frames().isEmpty());
    EXPECT_TRUE(shell.rig.boxes.shown().isEmpty());
}

TEST_P(HelpCommandsTest, withNoBrowserTheManualsAddressIsShownToBeCopied)
{
    // With the opener reporting that no browser started, each command falls back to a message box
    // carrying the address, one box per command in call order.
    shell.urls.browserStarts = false;
    shell::openUserManual(shell.services);
    shell::openSoftwareManual(shell.services);

    ASSERT_EQ(shell.rig.boxes.shown().size(), 2);
    EXPECT_EQ(shell.rig.boxes.shown().at(0).text,
              "No web browser could be started to open the user manual. Its address is:\n\n"
              "https://www.corvath.example/UploadFile/Down/KR7040m.pdf");
    EXPECT_EQ(shell.rig.boxes.shown().at(1).text,
              "No web browser could be started to open the software manual. Its address is:\n\n"
              "https://www.corvath.example/UploadFile/Down/KR7040sm.pdf");
    EXPECT_EQ(shell.rig.boxes.shown().at(0).title, "Corvath Axivane for KR7040");
    EXPECT_TRUE(shell.rig.drive.frames().isEmpty());
}

TEST_P(HelpCommandsTest, aboutBoxOpensModallyAndOkClosesIt)
{
    QString title;
    // showAboutBox runs the dialog modally and returns only once it closes, so a zero-interval
    // timer is started first; its ticks run inside the modal loop and poll for the dialog named
    // Dialog.
    QTimer whenShown;
    whenShown.setInterval(0);
    QObject::connect(&whenShown, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        // Any other modal widget, or none yet, leaves the work to the next tick.
        if (!shown || shown->objectName() != "Dialog")
            return;
        // Stopped before clicking so that OK is pressed once and the title is read from this
        // dialog only.
        whenShown.stop();
        title = shown->windowTitle();
        shown->findChild<QPushButton*>("Command1(1)")->click();
    });
    whenShown.start();
    shell::showAboutBox(shell.services, nullptr);

    EXPECT_EQ(title, "Corvath Axivane for KR7040");
    EXPECT_TRUE(shell.rig.drive.frames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDrive, HelpCommandsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "connected" : "disconnected"; });

class AboutBoxTest : public ::testing::Test {
protected:
    shell_testing::ShellRig shell{false};

    QLabel* label(const char* name, const shell::AboutBox& box) const { return box.findChild<QLabel*>(name); }
};

TEST_F(AboutBoxTest, copyrightRunsFromTheFirstYearToTheYearTheBoxOpensIn)
{
    // Each year becomes the end of the range: 2010 gives 2009-2010 and 2099 gives 2009-2099, so
    // the box takes the year from the clock when it is built.
    for (int year : {2010, 2026, 2027, 2099}) {
        shell.rig.clock.setToday(QDate(year, 1, 1));
        shell::AboutBox box(shell.services, nullptr);
        EXPECT_EQ(label("Label2", box)->text(),
                  QStringLiteral("Copyright \u00A9 2009-%1 Corvath. All rights reserved.").arg(year));
    }
}

TEST_F(AboutBoxTest, linkClicksOpenTheSitesAndLeaveTheBoxOpen)
{
    shell::AboutBox box(shell.services, nullptr);
    box.show();

    QTest::mouseClick(label("lblCorvathWebLink", box), Qt::LeftButton);
    QTest::mouseClick(label("lblCorvathUSAWebLink", box), Qt::LeftButton);
    // Space on a link label opens its site too, so the log holds main, regional, main in that
    // order, and none of the three closes the box.
    QTest::keyClick(label("lblCorvathWebLink", box), Qt::Key_Space);

    EXPECT_EQ(shell.urls.opened, (QStringList{kMainSite, kRegionalSite, kMainSite}));
    EXPECT_TRUE(box.isVisible());
}

TEST_F(AboutBoxTest, enterPressesOkAndOpensNoSite)
{
    shell::AboutBox box(shell.services, nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    // Return sent to whatever has focus once the box is active must reach OK: the box hides, its
    // result is Accepted and no site is opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_TRUE(shell.urls.opened.isEmpty());

    // A link the technician has tabbed to opens with Space; Enter is still OK.
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    label("lblCorvathWebLink", box)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(label("lblCorvathWebLink", box), Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(shell.urls.opened.isEmpty());
}

TEST_F(AboutBoxTest, showsNameVersionAndTheHostsAsLinks)
{
    shell::AboutBox box(shell.services, nullptr);

    EXPECT_EQ(box.objectName(), "Dialog");
    EXPECT_EQ(label("Label1", box)->text(), "Corvath Axivane for KR7040");
    EXPECT_EQ(label("lblFirmWareVersion", box)->text(), "Version 1.0");
    EXPECT_EQ(label("Label3(0)", box)->text(), "/");
    EXPECT_EQ(label("lblCorvathWebLink", box)->text(), "www.corvath.example");
    // The regional link is checked by its accessible name, which must carry the bare host.
    EXPECT_EQ(label("lblCorvathUSAWebLink", box)->accessibleName(), "www.corvath-usa.example");
    EXPECT_FALSE(label("Image1", box)->pixmap().isNull());
    EXPECT_NE(box.findChild<QWidget*>("Line1"), nullptr);
    EXPECT_NE(box.findChild<QWidget*>("Line2"), nullptr);
    EXPECT_EQ(box.findChild<QPushButton*>("Command1(1)")->text(), "OK");
}

} // namespace
