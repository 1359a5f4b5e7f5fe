// The Error Log window and the Reset command over the real link, QtSerialPort
// and QtClock, against kr7040-sim on a pseudo-terminal, in real time.

#include "LineRig.h"
#include "errorlog/ErrorLogWindow.h"
#include "errorlog/LedWidget.h"
#include "errorlog/OpenErrorLogWindow.h"
#include "link/Registers.h"
#include "shell/DriveCommands.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace reg = drivelink::reg;
using errorlog::ErrorLogWindow;

const QColor kRed(255, 0, 0);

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

    e2e::LineRig rig;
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
    errorlog::openErrorLogWindow(rig.context, nullptr);
    driver.stop();
    watchdog.stop();

    EXPECT_EQ(overCurrent, kRed);
    EXPECT_EQ(phaseError, kRed);
    EXPECT_EQ(stall, kRed);
    EXPECT_TRUE(blinked);
    EXPECT_TRUE(clearedOnScreen);
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(recordsInTheDrive(), std::vector<int>(10, 0));
}

TEST_F(ErrorLogLine, resetBringsTheFactoryConfigurationBack)
{
    startDrive({"--register", "31=3072", "--register", "79=500"});
    e2e::NoWaitingMessage waiting;
    e2e::NoPointer pointer;
    testing_support::FakeUrlOpener urls;
    double inputConfigWord = 0;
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
