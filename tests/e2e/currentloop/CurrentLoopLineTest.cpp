// The Current Loop window over the real serial port class and the real clock,
// talking to kr7040-sim on a pseudo-terminal: the step response that comes
// back is the simulated winding's current.

#include "LineRig.h"
#include "WhenShown.h"
#include "currentloop/CurrentLoopWindow.h"
#include "drivetasks/StepFigures.h"
#include "currentloop/PlotView.h"
#include "currentloop/ResponsePlot.h"
#include "drive/Registers.h"
#include "sim/CurrentLoopModel.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace drivelink;

// Samples in amperes from a 405-byte step-response reply, signed.
std::vector<double> samplesOf(const QByteArray& reply)
{
    std::vector<double> amps;
    for (int i = 3; i + 1 < reply.size() - 2; i += 2)
        amps.push_back(driveUnitsToAmps(qint16(quint8(reply.at(i)) << 8 | quint8(reply.at(i + 1)))));
    return amps;
}

class CurrentLoopOverTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As after the first Connect: 38 kBd and 120 ms between frames.
        ASSERT_TRUE(rig.start({}, 120)) << rig.errorText().toStdString();
        // The window's step responses, as the link's observers see them.
        QObject::connect(&rig.link, &Link::replyChecked, &rig.link,
                         [this](const QByteArray& reply, ReplyVerdict verdict) {
                             if (verdict == ReplyVerdict::Good && reply.size() == 405)
                                 lastStepResponse = reply;
                         });
    }
    std::vector<double> receivedSamples() const { return samplesOf(lastStepResponse); }

    QLineEdit* box(QWidget* window, int index)
    {
        return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(index));
    }
    QPushButton* button(QWidget* window, const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    e2e::LineRig rig;
    QByteArray lastStepResponse;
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
    const auto factory = receivedSamples();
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
    const auto autoConfigured = receivedSamples();
    ASSERT_EQ(autoConfigured.size(), 200u);
    EXPECT_NEAR(autoConfigured.back(), 0.5, 0.05);
    EXPECT_GT(autoConfigured[20], factory[20]) << "the drive's own gains rise faster";
    EXPECT_TRUE(button(&window, "Command1")->isEnabled());
    EXPECT_TRUE(button(&window, "Command2")->isEnabled());

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(rig.boxes.shown().isEmpty());
}

// The figures the window shows for each run are the module's figures of the
// samples that came over the line; the simulated winding's shape shows in them.
TEST_F(CurrentLoopOverTheLine, figuresShowSlowFactoryRiseStiffOvershootAndFastestAutoConfiguredSettling)
{
    currentloop::CurrentLoopWindow window(rig.context);
    window.load();
    window.show();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("runFiguresTable"));
    ASSERT_NE(table, nullptr);

    std::vector<drivetasks::StepFigures> figures; // factory, Kp 20000, auto-configured
    const auto record = [&] {
        ASSERT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
        std::vector<float> samples;
        for (double amps : receivedSamples())
            samples.push_back(float(amps));
        figures.push_back(drivetasks::stepFigures(samples, 0.5, drivetasks::kDefaultSamplePeriodUs));
        const auto& f = figures.back();
        ASSERT_TRUE(f.riseSamples.exists() && f.settling2Samples.exists() && f.overshootPercent.exists());
        // The latest run is the table's first row.
        EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("%1 smp\n%2 ms")
                                                 .arg(*f.riseSamples.value, 0, 'f', 1)
                                                 .arg(*f.msOf(f.riseSamples).value, 0, 'f', 2));
        EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("%1 %").arg(*f.overshootPercent.value, 0, 'f', 1));
        EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("%1 smp\n%2 ms")
                                                 .arg(*f.settling2Samples.value, 0, 'f', 1)
                                                 .arg(*f.msOf(f.settling2Samples).value, 0, 'f', 2));
    };

    QTest::mouseClick(button(&window, "Command1"), Qt::LeftButton);
    record();
    box(&window, 0)->setText(QStringLiteral("20000"));
    QTest::mouseClick(button(&window, "Command1"), Qt::LeftButton);
    record();
    QTest::mouseClick(button(&window, "Command2"), Qt::LeftButton);
    record();
    ASSERT_EQ(figures.size(), 3u);
    ASSERT_EQ(table->rowCount(), 3);

    const auto& factory = figures[0];
    const auto& stiff = figures[1];
    const auto& tuned = figures[2];
    EXPECT_LT(*factory.overshootPercent.value, 2.0) << "a first-order rise: noise at most";
    EXPECT_GT(*factory.riseSamples.value, 60.0) << "tau 2 ms = 40 samples: 10-90 % takes about 88";
    EXPECT_GT(*stiff.overshootPercent.value, 10.0);
    EXPECT_LT(*tuned.overshootPercent.value, 2.0);
    EXPECT_LT(*tuned.settling2Samples.value, *factory.settling2Samples.value);
    EXPECT_LT(*tuned.settling2Samples.value, *stiff.settling2Samples.value);
    std::printf("settling +-2 %%: factory %.1f, Kp 20000 %.1f, auto %.1f samples; overshoot %.1f / %.1f / %.1f %%\n",
                *factory.settling2Samples.value, *stiff.settling2Samples.value, *tuned.settling2Samples.value,
                *factory.overshootPercent.value, *stiff.overshootPercent.value, *tuned.overshootPercent.value);
    window.close();
}

// The entry point the main window uses: loads, shows the window modally and
// returns once it has closed. The test works the window inside the modal loop.
TEST_F(CurrentLoopOverTheLine, modalWindowRunsAStepTestAndCloses)
{
    bool stepTestRan = false;
    e2e::WhenShown work(QStringLiteral("Form1"), [&](QWidget* window) {
        QTest::mouseClick(button(window, "Command1"), Qt::LeftButton);
        stepTestRan = lastStepResponse.size() == 405;
        window->close();
    });
    currentloop::openCurrentLoopWindow(rig.context, nullptr);
    EXPECT_TRUE(stepTestRan);
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
}

} // namespace

// The simulator goes during the step test's writes (once Kp's is answered):
// the test stops at the loss, shows no failure box of its own (the main window
// names the lost line), the window says the line is lost, and it still closes.
TEST_F(CurrentLoopOverTheLine, aLineLostDuringAStepTestStopsItAtOnce)
{
    currentloop::CurrentLoopWindow window(rig.context);
    window.load();
    window.show();
    QStringList lost;
    QObject::connect(&rig.link, &Link::lineLost, &rig.link, [&](const QString& device) { lost << device; });
    bool killed = false;
    int silentAfterLoss = 0;
    QObject::connect(&rig.link, &Link::replyChecked, &rig.link,
                     [&](const QByteArray& reply, drivelink::ReplyVerdict verdict) {
                         if (killed) {
                             silentAfterLoss += verdict == drivelink::ReplyVerdict::Silent ? 1 : 0;
                         } else if (verdict == drivelink::ReplyVerdict::Good && reply.size() > 1 && reply.at(1) == 0x06) {
                             rig.sim.kill();
                             killed = true;
                         }
                     });
    QTest::mouseClick(button(&window, "Command1"), Qt::LeftButton);

    ASSERT_TRUE(killed) << "the step test ended before the simulator was stopped";
    EXPECT_LT(silentAfterLoss, 12) << "an exchange ran its twelve attempts on a lost line";
    EXPECT_EQ(lost, QStringList{rig.sim.devicePath()});
    EXPECT_TRUE(rig.boxes.shown().isEmpty()) << rig.boxes.texts().join(' ').toStdString();
    EXPECT_TRUE(rig.link.linkIdle());
    // From then on the window says so and offers nothing that talks to the drive.
    EXPECT_FALSE(button(&window, "Command1")->isEnabled());
    EXPECT_FALSE(button(&window, "Command2")->isEnabled());
    EXPECT_FALSE(box(&window, 0)->isEnabled());
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("notice"))->text().contains("line to the drive was lost"));
    EXPECT_EQ(rig.status.statusText(), QStringLiteral("Line lost"));
    window.close();
    EXPECT_FALSE(window.isVisible());
}

namespace {

// A click as X11 gives it: press, 120 ms, release.
void clickSlowly(QWidget* widget)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
    testing_support::holdAsUser(120);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// The simulator spoils every read of Ki at opening: Manual Tuning stays
// disabled, with nothing sent, until Read Gains Again has read both gains.
TEST(CurrentLoopGainsOverTheLine, manualTuningWaitsForGainsReadFromTheDrive)
{
    e2e::LineRig rig;
    ASSERT_TRUE(rig.start({QStringLiteral("--register=0=700"), QStringLiteral("--register=1=90"),
                           QStringLiteral("--corrupt-reads-of=1:12")},
                          25))
        << rig.errorText().toStdString();
    currentloop::CurrentLoopWindow window(rig.context);
    window.load();
    window.show();
    auto* manualTuning = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    auto* readGains = window.findChild<QPushButton*>(QStringLiteral("readGainsButton"));
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("Text1(0)"))->text(), "700");
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("Text1(1)"))->text(), "");
    EXPECT_FALSE(manualTuning->isEnabled());
    ASSERT_TRUE(readGains->isVisible());

    QStringList sent;
    QObject::connect(&rig.link, &drivelink::Link::requestSent, &rig.link,
                     [&](const QByteArray& frame) { sent << QString::fromLatin1(frame.toHex()); });
    clickSlowly(manualTuning);
    EXPECT_TRUE(sent.isEmpty());

    clickSlowly(readGains);
    // Kp, Ki, then the Out Current (register 31), which the opening did not reach.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("010300000001840a"), QStringLiteral("010300010001d5ca"),
                                 QStringLiteral("0103001f0001b5cc")}));
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("Text1(1)"))->text(), "90");
    EXPECT_TRUE(window.gainsRead());
    EXPECT_TRUE(manualTuning->isEnabled());
    window.close();
}
