// The traffic monitor over the real serial port and clock, against
// kr7040-sim with faults switched on: its rows are the simulator's own frame
// log, frame for frame, with the link's verdicts; and the tool windows' traffic
// shows in it while they are open.

#include "LineRig.h"
#include "ProgramRig.h"
#include "WhenShown.h"
#include "configurations/ConfigurationsWindow.h"
#include "currentloop/CurrentLoopWindow.h"
#include "drive/Registers.h"
#include "monitor/TrafficMonitorWindow.h"
#include "shell/MainWindow.h"
#include "support/Eventually.h"
#include "support/Fakes.h"

#include <QAction>
#include <QFile>
#include <QTimer>
#include <QWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using drivelink::TrafficRow;
namespace reg = drivelink::reg;

// The simulator's log: one line per request, "ms <tab> request <tab> reply"
// in hex, the reply "-" when it stayed silent.
QStringList simulatorFrames(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList frames;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        frames << fields.value(1) + QStringLiteral(" | ") + fields.value(2);
    }
    return frames;
}

// The monitor's frames in the same form, and its verdicts in order.
QStringList monitorFrames(const monitor::TrafficModel& model, QStringList* verdicts)
{
    QStringList frames;
    for (int i = 0; i < model.rowCount(); ++i) {
        const TrafficRow& row = model.row(i);
        const QString bytes = row.bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(row.bytes.toHex(' ').toUpper());
        if (row.kind == TrafficRow::Kind::Request)
            frames << bytes;
        else if (row.kind == TrafficRow::Kind::Reply && !frames.isEmpty()) {
            frames.last() += QStringLiteral(" | ") + bytes;
            *verdicts << row.verdictText();
        }
    }
    return frames;
}

// Flushed first: the window shows its rows in batches.
QStringList decodedTexts(monitor::TrafficModel& model)
{
    model.flush();
    QStringList texts;
    for (int i = 0; i < model.rowCount(); ++i)
        texts << model.row(i).decoded;
    return texts;
}

struct FaultCase {
    const char* name;
    const char* simOption;
    const char* firstVerdict;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MonitorUnderFaults : public ::testing::TestWithParam<FaultCase> {};

} // namespace

TEST_P(MonitorUnderFaults, rowsAreTheSimulatorsLogFrameForFrameWithTheVerdicts)
{
    QTemporaryDir dir;
    const QString simLog = dir.filePath(QStringLiteral("sim.log"));
    e2e::LineRig rig;
    monitor::TrafficMonitorWindow window(rig.link);
    window.show();
    // The fault hits the first two requests, then the drive heals.
    ASSERT_TRUE(rig.start({QString::fromLatin1(GetParam().simOption), QStringLiteral("--faulty-replies=2"),
                           QStringLiteral("--log=%1").arg(simLog)},
                          25))
        << rig.errorText().toStdString();
    ASSERT_TRUE(rig.link.write(reg::PeakCurrent, quint16(3072)).ok());
    ASSERT_TRUE(rig.link.read(reg::PeakCurrent).ok());
    rig.link.closePort();
    // The window shows its rows in batches twice a second: take the rest now
    // rather than wait for a tick that may not have come.
    window.model().flush();

    QStringList verdicts;
    const QStringList frames = monitorFrames(window.model(), &verdicts);
    EXPECT_EQ(frames, simulatorFrames(simLog));
    ASSERT_GE(verdicts.size(), 3);
    EXPECT_EQ(verdicts.at(0).toStdString(), GetParam().firstVerdict);
    EXPECT_EQ(verdicts.last().toStdString(), "good");
    const QStringList texts = decodedTexts(window.model());
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("connect: ")));
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("close: ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("PeakCurrent (31) = 3072 (3.00 A)")));
}

INSTANTIATE_TEST_SUITE_P(Faults, MonitorUnderFaults,
                         ::testing::Values(FaultCase{"badCrc", "--corrupt-crc", "bad CRC"},
                                           FaultCase{"wrongEcho", "--wrong-echo", "wrong echo"},
                                           FaultCase{"silent", "--silent", "none within the wait"}));

class MonitorBesideToolWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        monitorWindow.show();
        ASSERT_TRUE(rig.start({}, 120)) << rig.errorText().toStdString();
    }
    e2e::LineRig rig;
    monitor::TrafficMonitorWindow monitorWindow{rig.link};
};

TEST_F(MonitorBesideToolWindows, aStepTestShowsInTheMonitorWhileTheCurrentLoopWindowIsOpen)
{
    currentloop::CurrentLoopWindow window(rig.context);
    window.load();
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // The rows join the view at the monitor's next tick.
    ASSERT_TRUE(testing_support::eventually([this] {
        return decodedTexts(monitorWindow.model()).contains(QStringLiteral("read Step Response Buffer (5), count 200"));
    }));
    ASSERT_TRUE(window.isVisible());
    const QStringList texts = decodedTexts(monitorWindow.model());
    EXPECT_TRUE(texts.contains(QStringLiteral("write Step Test Command (2) = 1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("read Step Response Buffer (5), count 200")));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("200 samples: first ")); }));
}

TEST_F(MonitorBesideToolWindows, aConfigurationsLoadShowsInTheMonitorWhileTheWindowIsOpen)
{
    quint16 inputConfigWord = 0;
    configurations::ConfigurationsWindow window(rig.context, inputConfigWord);
    window.load();
    window.show();
    // The rows join the view at the monitor's next tick.
    ASSERT_TRUE(testing_support::eventually([this] {
        return decodedTexts(monitorWindow.model()).contains(QStringLiteral("PeakCurrent (31) = 2150 (2.10 A)"));
    }));
    const QStringList texts = decodedTexts(monitorWindow.model());
    EXPECT_TRUE(texts.contains(QStringLiteral("read PeakCurrent (31), count 1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("read Pulse input mode choice (255), count 1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("PeakCurrent (31) = 2150 (2.10 A)")));
}

namespace {

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    explicit PressCounter(QWidget* widget) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

// Clicks a widget as the windowing system would, through its window, so that
// a modal window in the way stops the click as it stops a real one.
void clickThroughWindow(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(widget->window(), widget->rect().center()));
}

} // namespace

// The tool windows are modal to the main window alone: the monitor, a window of
// its own, takes clicks while one is open, and the main window does not.
TEST(MonitorBesideTheProgram, aToolWindowBlocksTheMainWindowButNotTheMonitor)
{
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
    ASSERT_TRUE(program.start()) << program.errorText().toStdString();
    ASSERT_TRUE(program.connectDirectly());
    program.window().findChild<QAction*>(QStringLiteral("mnuTrafficMonitor"))->trigger();
    monitor::TrafficMonitorWindow* monitorWindow = program.window().trafficMonitor();
    ASSERT_NE(monitorWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitorWindow));
    auto* pauseButton = monitorWindow->findChild<QPushButton*>(QStringLiteral("pauseButton"));
    // The empty area below the toolbar: a click there starts nothing.
    QWidget* mainArea = program.window().centralWidget();
    ASSERT_TRUE(pauseButton && mainArea);
    PressCounter mainAreaPresses(mainArea);

    bool opened = false;
    e2e::WhenShown whenOpen(QStringLiteral("Form1"), [&](QWidget* toolWindow) {
        opened = true;
        // Once the window is up and its opening reads are done.
        QTimer::singleShot(0, toolWindow, [&, toolWindow] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(toolWindow));
            EXPECT_TRUE(testing_support::eventually([&] { return !program.link().commandRunning(); }));
            clickThroughWindow(pauseButton);
            clickThroughWindow(mainArea);
            toolWindow->close();
        });
    });
    program.window().findChild<QAction*>(QStringLiteral("I_test"))->trigger();

    ASSERT_TRUE(opened);
    EXPECT_TRUE(pauseButton->isChecked()) << "the monitor did not take the click";
    EXPECT_EQ(mainAreaPresses.presses, 0) << "the main window took a click past the tool window";
    clickThroughWindow(mainArea);
    EXPECT_EQ(mainAreaPresses.presses, 1) << "the main window does not take clicks at all";
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(" | ").toStdString();
}
