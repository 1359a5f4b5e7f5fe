// Event storms: each tool window under a seeded random sequence of user
// events on a line that fails now and then. The suite runs short storms;
// scripts/storm.sh runs long ones (STORM_EVENTS, STORM_SEED).

#include "Storm.h"

#include "configurations/ConfigurationsWindow.h"
#include "configurations/TestController.h"
#include "currentloop/CurrentLoopWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kSuiteEvents = 300;

void report(const char* window, quint32 seed, const storm::StormFigures& figures)
{
    std::printf("storm %s seed %u: %d events, %d faults injected, %d closes, %d requests, %d invariant breaches\n",
                window, seed, figures.events, figures.faultsInjected, figures.closes, figures.requests,
                int(figures.breaches.size()));
    for (const QString& breach : figures.breaches)
        ADD_FAILURE() << breach.toStdString();
}

class StormTest : public ::testing::TestWithParam<quint32> {
protected:
    storm::StormRig rig;
    quint32 seed() const { return storm::seedFromEnvironment(GetParam()); }
    int events() const { return storm::eventsFromEnvironment(kSuiteEvents); }
};

TEST_P(StormTest, currentLoopWindow)
{
    ui::ToolContext context = rig.context();
    QPointer<currentloop::CurrentLoopWindow> window;
    storm::WindowUnderStorm target;
    target.open = [&] {
        window = new currentloop::CurrentLoopWindow(context);
        window->load();
        window->show();
        return window.data();
    };
    // Closing is never refused; a close during a command waits for its end.
    target.mayClose = [] { return true; };
    // Export opens the system's file dialog, which waits for a person.
    target.skipped = {QStringLiteral("exportButton")};
    report("CurrentLoop", seed(), storm::runStorm(rig, target, seed(), events()));
}

TEST_P(StormTest, configurationsWindow)
{
    ui::ToolContext context = rig.context();
    double inputConfigWord = 0;
    QPointer<configurations::ConfigurationsWindow> window;
    storm::WindowUnderStorm target;
    target.open = [&] {
        window = new configurations::ConfigurationsWindow(context, inputConfigWord);
        window->load();
        window->show();
        window->activateWindow();
        return window.data();
    };
    // Not while the test motion runs, nor while a transfer is under way.
    target.mayClose = [&] {
        return window->testController().motion() == configurations::TestController::Motion::Idle
               && window->context().transferIdle() && !window->context().commandsPending();
    };
    report("Configurations", seed(), storm::runStorm(rig, target, seed(), events()));
}

// Seeds 2 and 3 once typed a Kp of 0.05 into the Current Loop window, which
// went out as 0, below the drive's lowest Kp of 1.
INSTANTIATE_TEST_SUITE_P(Seeds, StormTest, ::testing::Values(1u, 2u, 3u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

} // namespace
