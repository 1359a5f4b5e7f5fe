// The Error Log window and the Reset command over the real link, QtSerialPort
// and QtClock, against kr7040-sim on a pseudo-terminal, in real time.

#include "LineRig.h"
#include "errorlog/ErrorLogWindow.h"
#include "errorlog/LedWidget.h"
#include "drive/Registers.h"
#include "shell/DriveCommands.h"
#include "support/Fakes.h"
#include "support/PlatformInput.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace reg = drivelink::reg;
using errorlog::ErrorLogWindow;

const QColor kRed(255, 0, 0);
const QString kClearQuestion =
    QStringLiteral("Clear all ten error records in the drive? They cannot be read again afterwards.");


QString lineText(const QWidget* window, const char* name)
{
    const auto* label = window->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
}

class ErrorLogLine : public ::testing::Test {
protected:
    void startDrive(const QStringList& simArguments)
    {
        // Shorter than the program's 120 ms: a missed request costs eleven of these.
        ASSERT_TRUE(rig.start(simArguments, 20)) << rig.errorText().toStdString();
    }
    // Reads the ten records straight from the drive.
    std::vector<int> recordsInTheDrive()
    {
        std::vector<int> records;
        if (const auto read = rig.link.read(reg::ErrorRecords, reg::kErrorRecordCount))
            for (qint16 value : read.signedRegisters())
                records.push_back(value);
        return records;
    }

    // Opens the window as the Error Log command does and lets act() work it
    // from inside its event loop every 20 ms until act() returns true; a
    // window still open after limitMs fails the test.
    void runWindow(const std::function<bool(ErrorLogWindow&)>& act, int limitMs = 20000)
    {
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (auto* shown = qobject_cast<ErrorLogWindow*>(QApplication::activeModalWidget()); shown && act(*shown))
                driver.stop();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the Error Log window did not close";
            if (auto* shown = qobject_cast<ErrorLogWindow*>(QApplication::activeModalWidget()))
                shown->QDialog::done(QDialog::Rejected);
        });
        driver.start();
        watchdog.start(limitMs);
        errorlog::openErrorLogWindow(rig.context, files, nullptr);
    }

    e2e::LineRig rig;
    testing_support::ScriptedFileDialogs files;  // Save Error Log… is not asked for
};

TEST_F(ErrorLogLine, showsTheDrivesFaultsBlinksAndClearsThem)
{
    // Over current in record 0, phase error and stall in record 5; the drive
    // misses the first two requests, so the opening read needs three attempts.
    startDrive({"--error-record", "0=1", "--error-record", "5=24", "--silent", "--faulty-replies", "2"});

    QColor overCurrent, phaseError, stall;
    bool blinked = false;
    bool clearedOnScreen = false;
    ErrorLogWindow* shown = nullptr;

    // Everything happens inside the window's own event loop: look until a red
    // LED of record 0 has gone dark once, then clear, then close.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!shown) {
            shown = qobject_cast<ErrorLogWindow*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            overCurrent = shown->led(0, 0)->fillColor();
            phaseError = shown->led(5, 3)->fillColor();
            stall = shown->led(5, 4)->fillColor();
        }
        if (!blinked) {
            blinked = shown->led(0, 0)->isHidden();
            if (blinked) // in the middle of a pass: the clear follows the pass
                shown->findChild<QPushButton*>(QStringLiteral("Command1(1)"))->click();
            return;
        }
        // Once the records have been read again: the first request is refused
        // (the opening sequence set blinkActive), one after the next pass closes.
        if (shown->state() == ErrorLogWindow::State::Waiting && shown->led(0, 0)->fillColor() != kRed) {
            clearedOnScreen = true;
            shown->close();
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the Error Log window did not close";
        if (shown)
            shown->QDialog::done(QDialog::Rejected);
    });

    driver.start();
    watchdog.start(30000);
    errorlog::openErrorLogWindow(rig.context, files, nullptr);
    driver.stop();
    watchdog.stop();

    EXPECT_EQ(overCurrent, kRed);
    EXPECT_EQ(phaseError, kRed);
    EXPECT_EQ(stall, kRed);
    EXPECT_TRUE(blinked);
    EXPECT_TRUE(clearedOnScreen);
    EXPECT_EQ(rig.boxes.texts(), QStringList{kClearQuestion});
    EXPECT_EQ(recordsInTheDrive(), std::vector<int>(10, 0));
}

// A drive that does not answer: the lamps stay unlit rather than green, the
// window says why, and the close box (pressed as the user presses it) closes
// the window on its second request, as after any failed opening.
TEST_F(ErrorLogLine, aFailedReadLeavesTheLampsUnlitAndSaysSo)
{
    startDrive({"--silent"});
    int unlit = -1;
    QString readState;
    runWindow([&](ErrorLogWindow& window) {
        unlit = 0;
        for (int k = 0; k < ErrorLogWindow::kRecordCount; ++k)
            for (int bit : ErrorLogWindow::kShownBits)
                unlit += window.led(k, bit)->fillColor() == ErrorLogWindow::kUnlit ? 1 : 0;
        readState = lineText(&window, "ReadState");
        testing_support::typeKeyAsUser(&window, Qt::Key_Escape, QStringLiteral("\x1b"));
        testing_support::typeKeyAsUser(&window, Qt::Key_Escape, QStringLiteral("\x1b"));
        return true;
    });

    EXPECT_EQ(unlit, 40);
    EXPECT_EQ(readState, "The error records could not be read: the lamps show nothing.");
    EXPECT_EQ(rig.boxes.count(drivelink::boxes::kCommunicationErrorText), 1);
}

// The simulator goes while the window is open: Clear is off, the window says
// the line is lost and how old its lamps are, Enter sends nothing, and the
// window still closes.
TEST_F(ErrorLogLine, aLostLineTurnsClearOffAndSaysSo)
{
    startDrive({"--error-record", "3=4"});
    bool killed = false;
    bool clearOn = true;
    QString readState, withoutLamp;
    runWindow([&](ErrorLogWindow& window) {
        if (!killed) {
            if (window.state() != ErrorLogWindow::State::Waiting || window.blinkActive())
                return false;
            withoutLamp = lineText(&window, "ErrorsWithoutLamp");
            rig.sim.kill();
            killed = true;
            return false;
        }
        if (!rig.link.lineIsLost() || window.state() != ErrorLogWindow::State::Stalled)
            return false;
        clearOn = window.findChild<QPushButton*>(QStringLiteral("Command1(1)"))->isEnabled();
        readState = lineText(&window, "ReadState");
        testing_support::typeKeyAsUser(&window, Qt::Key_Return, QStringLiteral("\r"));
        window.close();
        return true;
    });

    EXPECT_EQ(withoutLamp, "Errors without a lamp: record 3 Under Voltage.");
    EXPECT_FALSE(clearOn);
    EXPECT_TRUE(readState.startsWith("The line to the drive was lost. The lamps show the records as read at "))
        << readState.toStdString();
    EXPECT_TRUE(rig.boxes.shown().isEmpty())
        << "no question, no clear: " << rig.boxes.texts().join(" / ").toStdString();
}

TEST_F(ErrorLogLine, resetBringsTheFactoryConfigurationBack)
{
    startDrive({"--register", "31=3072", "--register", "79=500"});
    e2e::NoWaitingMessage waiting;
    e2e::NoPointer pointer;
    testing_support::FakeUrlOpener urls;
    quint16 inputConfigWord = 0;
    shell::ShellServices services{rig.context, urls, waiting, pointer, drivelink::reg::kFactoryResetOrder,
                                  inputConfigWord};

    shell::resetDrive(services);

    ASSERT_EQ(rig.boxes.shown().size(), 2) << rig.boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(rig.boxes.shown().last().text,
              "All configurations in the connected KR7040 stepper drive have been reset to factory default "
              "successfully!");
    const auto peakCurrent = rig.link.read(reg::PeakCurrent);
    ASSERT_TRUE(peakCurrent);
    EXPECT_EQ(peakCurrent.unsignedRegister(), 2150);
    const auto idleTime = rig.link.read(reg::IdleTime);
    ASSERT_TRUE(idleTime);
    EXPECT_EQ(idleTime.unsignedRegister(), 2000);
}

} // namespace
