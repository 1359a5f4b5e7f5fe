// The Current Loop window over the real serial port class and the real clock,
// talking to kr7040-sim on a pseudo-terminal: the step response that comes
// back is the simulated winding's current.

#include "LineRig.h"
#include "WhenShown.h"
#include "currentloop/CurrentLoopWindow.h"
#include "currentloop/OpenCurrentLoopWindow.h"
#include "currentloop/PlotView.h"
#include "currentloop/ResponsePlot.h"
#include "link/Registers.h"
#include "sim/CurrentLoopModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace drivelink;

// Samples in amperes as the window received them.
std::vector<double> receivedSamples(const Link& link)
{
    std::vector<double> amps;
    for (float value : link.RegisterValues())
        amps.push_back(DriveUnitsToAmps(value));
    return amps;
}

class CurrentLoopOverTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As after the first Connect: 38 kBd and 120 ms between frames.
        ASSERT_TRUE(rig.start({}, 120)) << rig.errorText().toStdString();
    }

    QLineEdit* box(QWidget* window, int index)
    {
        return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(index));
    }
    QPushButton* button(QWidget* window, const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    e2e::LineRig rig;
};

TEST_F(CurrentLoopOverTheLine, manualTuningCapturesTheSimulatedRiseAndAutoConfigurationSpeedsItUp)
{
    currentloop::CurrentLoopWindow window(rig.context);
    window.load();
    window.show();
    ASSERT_EQ(box(&window, 0)->text(), "1000");
    ASSERT_EQ(box(&window, 1)->text(), "200");

    QTest::mouseClick(button(&window, "Command1"), Qt::LeftButton);
    ASSERT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    const auto factory = receivedSamples(rig.link);
    ASSERT_EQ(factory.size(), 200u);
    EXPECT_NEAR(factory.front(), 0.0, 0.05);
    EXPECT_NEAR(factory.back(), 0.5, 0.05) << "the current rises toward the 0.5 A test current";
    EXPECT_LT(factory[20], factory[100]);
    auto* plot = window.findChild<currentloop::ResponsePlot*>(QStringLiteral("Picture1"));
    EXPECT_EQ(plot->views().current(), currentloop::fullView(0.5f));
    EXPECT_TRUE(window.findChild<QTimer*>(QStringLiteral("DataSource"))->isActive());

    QTest::mouseClick(button(&window, "Command2"), Qt::LeftButton);
    ASSERT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    const auto tuned = sim::loop::autoTunedGains(sim::Winding{});
    EXPECT_EQ(box(&window, 0)->text(), QString::number(tuned.kp));
    EXPECT_EQ(box(&window, 1)->text(), QString::number(tuned.ki));
    const auto autoConfigured = receivedSamples(rig.link);
    ASSERT_EQ(autoConfigured.size(), 200u);
    EXPECT_NEAR(autoConfigured.back(), 0.5, 0.05);
    EXPECT_GT(autoConfigured[20], factory[20]) << "the drive's own gains rise faster";
    EXPECT_TRUE(button(&window, "Command1")->isEnabled());
    EXPECT_TRUE(button(&window, "Command2")->isEnabled());

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
    EXPECT_FALSE(rig.state.WindowOpenFlags[1]);
}

// The entry point the main window uses: loads, shows the window modally and
// returns once it has closed. The test works the window inside the modal loop.
TEST_F(CurrentLoopOverTheLine, modalWindowRunsAStepTestAndCloses)
{
    bool stepTestRan = false;
    e2e::WhenShown work(QStringLiteral("Form1"), [&](QWidget* window) {
        QTest::mouseClick(button(window, "Command1"), Qt::LeftButton);
        stepTestRan = rig.link.RegisterValues().size() == 200;
        window->close();
    });
    currentloop::openCurrentLoopWindow(rig.context, nullptr);
    EXPECT_TRUE(stepTestRan);
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    EXPECT_FALSE(rig.state.WindowOpenFlags[1]);
}

} // namespace
