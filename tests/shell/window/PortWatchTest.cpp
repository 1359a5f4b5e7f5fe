// The Connect to Drive list follows the system's serial ports: enumerated when
// the dialog loads, watched while it is on show with the port closed. And the
// narrow port box: the COM name when closed, every entry whole when open.

#include "WindowRig.h"
#include "support/Eventually.h"

#include "shell/PortBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using window_testing::WindowRig;

namespace {

// The system's ports as a test sets them, counting how often it is asked.
struct ListedPorts final : drivelink::PortLister {
    QStringList ports;
    mutable int asked = 0;
    QStringList systemPorts() const override
    {
        ++asked;
        return ports;
    }
};

struct WatchedRig {
    std::shared_ptr<ListedPorts> listed;
    WindowRig w;

    explicit WatchedRig(const QStringList& ports = {}, drivelink::PortMap fixed = {})
        : listed(withPorts(ports)), w(drivelink::PortCatalog(std::move(fixed), listed))
    {
    }
    static std::shared_ptr<ListedPorts> withPorts(const QStringList& ports)
    {
        auto listed = std::make_shared<ListedPorts>();
        listed->ports = ports;
        return listed;
    }
    QTimer* watch() const { return w.dialog()->findChild<QTimer*>(QStringLiteral("portWatch")); }
};

} // namespace

TEST(PortWatch, startUpAsksTheSystemNothingAndEachLoadAsksOnce)
{
    WatchedRig r(QStringList{"/dev/ttyUSB0"});
    EXPECT_EQ(r.listed->asked, 0);
    r.w.window->connectToDriveCommand();
    EXPECT_EQ(r.listed->asked, 1);
    EXPECT_EQ(r.w.portList()->itemText(0), QStringLiteral("COM1 (/dev/ttyUSB0)"));

    r.listed->ports = QStringList{"/dev/ttyACM0"};
    r.w.dialog()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.w.window->connectToDriveCommand();
    EXPECT_EQ(r.listed->asked, 2);
    EXPECT_EQ(r.w.portList()->itemText(0), QStringLiteral("COM1 (/dev/ttyACM0)"));
}

// Ports come and go while the list is on show: the entries follow, and the
// selection stays on its device while that is still there.
TEST(PortWatch, entriesFollowThePortsAndTheSelectionItsDevice)
{
    struct Case {
        const char* what;
        QStringList before;
        int selected;   // COM number chosen before the change
        QStringList after;
        int expectedPort;
        const char* expectedEntry;
    };
    const Case cases[] = {
        {"an adapter plugged in goes first", {"/dev/ttyS0"}, 1, {"/dev/ttyS0", "/dev/ttyUSB0"}, 2,
         "COM2 (/dev/ttyS0)"},
        {"an adapter pulled moves the later ones up", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 2, {"/dev/ttyUSB1"}, 1,
         "COM1 (/dev/ttyUSB1)"},
        {"the selected port pulled keeps the COM number", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 2, {"/dev/ttyUSB0"}, 2,
         "COM2"},
        {"a free COM number stays where it is", {}, 4, {"/dev/ttyUSB0"}, 4, "COM4"},
        {"the first port appears", {}, 1, {"/dev/pts/3"}, 1, "COM1 (/dev/pts/3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRig r(c.before);
        r.w.window->connectToDriveCommand();
        r.w.portList()->setCurrentIndex(c.selected - 1);
        r.listed->ports = c.after;
        r.w.dialog()->refreshPortList();
        EXPECT_EQ(r.w.dialog()->portNumber(), c.expectedPort);
        EXPECT_EQ(r.w.portList()->currentText(), QLatin1String(c.expectedEntry));
        EXPECT_EQ(r.w.portList()->toolTip(), QLatin1String(c.expectedEntry));
        EXPECT_EQ(r.w.portList()->count(), 12);

        r.w.openPort()->click();
        const QString entry = QLatin1String(c.expectedEntry);
        const QString device = entry.contains('(') ? entry.section('(', 1).chopped(1) : entry;
        EXPECT_EQ(r.w.rig.port.openedDevice(), device) << "Connect opens what the entry shows";
    }
}

TEST(PortWatch, explicitMappingsStayOverThePortsThatComeAndGo)
{
    drivelink::PortMap fixed;
    fixed.setExplicit(1, QStringLiteral("/dev/pts/7"));
    WatchedRig r(QStringList{"/dev/ttyUSB0"}, fixed);
    r.w.window->connectToDriveCommand();
    EXPECT_EQ(r.w.portList()->itemText(0), QStringLiteral("COM1 (/dev/pts/7)"));
    r.listed->ports = QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    r.w.dialog()->refreshPortList();
    EXPECT_EQ(r.w.portList()->itemText(0), QStringLiteral("COM1 (/dev/pts/7)"));
    EXPECT_EQ(r.w.portList()->itemText(1), QStringLiteral("COM2 (/dev/ttyUSB1)"));
}

// The watch costs an enumeration a second, so it runs only while it can matter.
TEST(PortWatch, watchesOnlyWhileOnShowWithThePortClosed)
{
    WatchedRig r(QStringList{"/dev/ttyUSB0"});
    r.w.window->connectToDriveCommand();
    ASSERT_NE(r.watch(), nullptr);
    EXPECT_TRUE(r.watch()->isActive());
    EXPECT_EQ(r.watch()->interval(), 1000);

    r.w.openPort()->click();   // connected: hidden, the list disabled
    EXPECT_TRUE(r.w.rig.port.isOpen());
    EXPECT_FALSE(r.watch()->isActive());
    r.w.window->connectToDriveCommand();   // on show with "Close"
    EXPECT_FALSE(r.watch()->isActive());
    const int asked = r.listed->asked;
    r.w.dialog()->refreshPortList();
    EXPECT_EQ(r.listed->asked, asked) << "an open port's list is left alone";

    r.listed->ports = QStringList{"/dev/ttyACM0"};
    r.w.openPort()->click();   // Close
    EXPECT_TRUE(r.watch()->isActive());
    EXPECT_EQ(r.w.portList()->itemText(0), QStringLiteral("COM1 (/dev/ttyACM0)")) << "looked at on closing";

    WindowRig fixed;   // the entries never change: nothing to watch
    fixed.window->connectToDriveCommand();
    EXPECT_FALSE(fixed.dialog()->findChild<QTimer*>(QStringLiteral("portWatch"))->isActive());
}

TEST(PortWatch, aPortPluggedInShowsWithinAboutASecond)
{
    WatchedRig r;
    r.w.window->connectToDriveCommand();
    r.listed->ports = QStringList{"/dev/ttyUSB0"};
    // "About a second" is the watch's interval (checked above); the wait
    // itself is generous, so a busy machine makes it slower, not red.
    EXPECT_TRUE(testing_support::eventually([&] { return r.w.portList()->itemText(0) == "COM1 (/dev/ttyUSB0)"; }));
}

TEST(PortBox, closedShowsTheComNameAndTheWholeEntryInItsTooltip)
{
    WatchedRig r(QStringList{"/dev/pts/0"});
    r.w.window->connectToDriveCommand();
    auto* box = qobject_cast<shell::PortBox*>(r.w.portList());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("COM1 (/dev/pts/0)"));
    EXPECT_EQ(box->closedText(), QStringLiteral("COM1"));
    EXPECT_EQ(box->toolTip(), QStringLiteral("COM1 (/dev/pts/0)"));
    box->setCurrentIndex(11);
    EXPECT_EQ(box->closedText(), QStringLiteral("COM12"));

    QStyleOptionComboBox option;
    option.initFrom(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(QStringLiteral("COM12")))
        << "the longest COM name fits the closed box";
}

TEST(PortBox, theDropDownShowsEveryEntryWhole)
{
    QStringList ports;
    for (int i = 0; i < 12; ++i)
        ports.append(QStringLiteral("/dev/ttyUSB%1").arg(i));
    drivelink::PortMap fixed;
    fixed.setExplicit(12, QStringLiteral("/dev/serial/by-id/usb-KR7040_adapter-if00"));
    WatchedRig r(ports, fixed);
    r.w.window->connectToDriveCommand();
    QComboBox* box = r.w.portList();
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width()) << qPrintable(box->itemText(i));
    }
    box->hidePopup();
}
