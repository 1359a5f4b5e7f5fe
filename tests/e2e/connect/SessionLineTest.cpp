// One drive, one session, through the whole program against kr7040-sim in
// real time: what a session keeps never reaches another drive, and Connect
// puts the probe alone on the wire.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "currentloop/CurrentLoopWindow.h"
#include "drive/Registers.h"
#include "driveconfig/DriveSession.h"
#include "support/Fakes.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

namespace reg = drivelink::reg;

const QString kProbeRequest = QStringLiteral("01 03 00 00 00 01 84 0a");

class SessionLine : public ::testing::Test {
protected:
    void connectTo(int portNumber)
    {
        program.window().connectToDriveCommand();
        auto* portList = program.window().connectDialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)"));
        portList->setCurrentIndex(portNumber - 1);
        program.window().connectDialog()->findChild<QPushButton*>(QStringLiteral("openPort"))->click();
    }
    // As a click does: once the item is on (the Tools items follow once the connect has let go of the line).
    void trigger(const char* item)
    {
        QAction* action = program.window().findChild<QAction*>(QLatin1String(item));
        ASSERT_TRUE(QTest::qWaitFor([action] { return action->isEnabled(); }, 5000)) << item;
        action->trigger();
    }

    // The requests a simulator logged, in hex, lower case, one per line.
    static QStringList requests(const QString& log)
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList sent;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const QList<QByteArray> fields = line.split('\t'); fields.size() >= 2)
                sent.append(QString::fromLatin1(fields.at(1)).toLower());
        return sent;
    }
    static bool anyWrite(const QStringList& sent)
    {
        return std::any_of(sent.begin(), sent.end(), [](const QString& r) { return r.startsWith("01 06 "); });
    }

    QString pdfText(const QString& path)
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).simplified();
    }

    QTemporaryDir dir;
    QString logA = dir.filePath(QStringLiteral("a.log"));
    QString logB = dir.filePath(QStringLiteral("b.log"));
    e2e::SimProcess driveB;
    testing_support::ScriptedFileDialogs files;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
};

// Two drives on one bench: A on COM1, B on COM2, with different values.
TEST_F(SessionLine, whatTheSessionOnDriveAKeptNeverReachesDriveB)
{
    ASSERT_TRUE(driveB.start({"--register", "0=1500", "--register", "31=2150", "--register", "78=60", "--log", logB}))
        << driveB.errorText().toStdString();
    drivelink::PortMap ports;
    ports.setExplicit(2, driveB.devicePath());
    ASSERT_TRUE(program.start({"--register", "0=1000", "--register", "31=3072", "--log", logA}, ports))
        << program.errorText().toStdString();
    program.window().setFileDialogs(files);

    connectTo(1);
    drivelink::Link& link = program.link();
    {
        // Kp changed on A, as a step test writes it, and a step test made there.
        auto command = link.tryBeginCommand();
        ASSERT_TRUE(link.write(reg::CurrentLoopProportionalGain, quint16(1200)));
    }
    currentloop::StepRun run;
    for (int k = 0; k < 200; ++k)
        run.samplesA.push_back(float(0.5 * (1 - std::exp(-k / 10.0))));
    run.kp = 1200;
    run.ki = 200;
    run.testCurrentA = 0.5;
    run.port = program.window().driveSession()->port();
    run.session = program.window().driveSession()->id();
    currentloop::sessionRuns(run.session).add(run);
    trigger("mnuDisconnect");
    ASSERT_EQ(program.window().driveSession(), nullptr);

    connectTo(2);
    ASSERT_TRUE(program.port().isOpen());
    const QString portB = program.window().driveSession()->port();
    EXPECT_TRUE(portB.startsWith(QStringLiteral("COM2"))) << portB.toStdString();
    trigger("mnuBackToSessionStart");
    ASSERT_EQ(boxes.shown().size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.shown().first().text.contains(QStringLiteral("on %1 has been read").arg(portB)))
        << boxes.shown().first().text.toStdString();
    EXPECT_FALSE(anyWrite(requests(logB))) << requests(logB).join(", ").toStdString();

    // The report written on B: B's port, and nothing of A's step test or change.
    files.path = dir.filePath(QStringLiteral("report.pdf"));
    e2e::WhenShown details(QStringLiteral("reportDetailsDialog"), [](QWidget* dialog) {
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("reportButtons"))->button(QDialogButtonBox::Ok)->click();
    });
    trigger("mnuCommissioningReport");
    ASSERT_TRUE(QFile::exists(files.path)) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(anyWrite(requests(logB)));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: the report's text is not looked at";
    const QString text = pdfText(files.path);
    EXPECT_TRUE(text.contains(portB)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No step test was made on this drive in this session.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No setting was changed or stored in this session."))) << text.toStdString();
}

// Drive > Current Loop a second after Connect: the window opens, and until its
// own reads the wire has carried the probe alone.
TEST_F(SessionLine, currentLoopJustAfterConnectOpensWithOnlyTheProbeBeforeIt)
{
    ASSERT_TRUE(program.start({"--log", logA})) << program.errorText().toStdString();
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    connectTo(1);
    const qint64 usableAfterMs = sinceConnect.elapsed();
    ASSERT_TRUE(program.window().findChild<QAction*>(QStringLiteral("I_test"))->isEnabled());
    std::cout << "Connect to drive menus usable: " << usableAfterMs << " ms\n";

    QStringList beforeTheWindow;
    bool opened = false;
    e2e::WhenShown currentLoop(QStringLiteral("Form1"), [&](QWidget* window) {
        opened = true;
        window->close();
    });
    QTimer::singleShot(1000, &program.window(), [&] {
        beforeTheWindow = requests(logA);
        trigger("I_test");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 30000));
    EXPECT_EQ(beforeTheWindow, QStringList{kProbeRequest});
    const QStringList all = requests(logA);
    ASSERT_GT(all.size(), 1);
    EXPECT_EQ(all.first(), kProbeRequest);
}

} // namespace
