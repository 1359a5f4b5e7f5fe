#include "WindowRules.h"

#include "configurations/ConfigurationsWindow.h"
#include "configurations/TestController.h"
#include "currentloop/CurrentLoopWindow.h"
#include "errorlog/ErrorLogWindow.h"
#include "shell/AboutBox.h"
#include "shell/ConfigurationComparison.h"
#include "shell/LineSettingsDialog.h"
#include "shell/ReportCommand.h"

namespace storm {

WindowUnderStorm currentLoopRules(std::function<currentloop::CurrentLoopWindow*()>)
{
    WindowUnderStorm rules;
    // Closing is never refused; a close during a command waits for its end.
    rules.mayClose = [] { return true; };
    rules.closeCarriedOutLater = [] { return true; };
    // Export, Export Visible Range, Save Runs and Open Runs open the system's
    // file dialog and Suggest Gains its own question; all wait for a person.
    rules.skipped = {QStringLiteral("exportButton"), QStringLiteral("exportVisibleRangeButton"),
                     QStringLiteral("saveRunsButton"), QStringLiteral("openRunsButton"),
                     QStringLiteral("suggestGainsButton")};
    return rules;
}

WindowUnderStorm configurationsRules(std::function<configurations::ConfigurationsWindow*()> window)
{
    WindowUnderStorm rules;
    // Not while the test motion runs, nor while a transfer is under way.
    rules.mayClose = [window] {
        return window()->testController().motion() == configurations::TestController::Motion::Idle
               && window()->context().transferIdle() && !window()->context().commandsPending();
    };
    return rules;
}

WindowUnderStorm errorLogRules(std::function<errorlog::ErrorLogWindow*()> window)
{
    using State = errorlog::ErrorLogWindow::State;
    WindowUnderStorm rules;
    // blinkActive refuses a close (and clears itself): from the opening read,
    // which a successful clear runs again, until the end of the first blink
    // pass after it; after a failed read it stays set with the timer off, so
    // the first request is refused and the second closes.
    rules.mayClose = [window] {
        const State state = window()->state();
        return (state == State::Waiting || state == State::Stalled) && !window()->blinkActive();
    };
    // Inside an exchange: a blink pass closes the window at the end of the LED
    // it blinks, a clear once it has finished with the drive. The opening read
    // refuses and forgets.
    rules.closeCarriedOutLater = [window] {
        const State state = window()->state();
        return state == State::Blinking || state == State::Clearing;
    };
    rules.eventsDuringWaits = true;
    rules.timerTicks = true;
    return rules;
}

std::optional<WindowUnderStorm> modalWindowRules(QWidget* modal)
{
    std::optional<WindowUnderStorm> rules;
    if (auto* window = qobject_cast<currentloop::CurrentLoopWindow*>(modal))
        rules = currentLoopRules([window = QPointer(window)] { return window.data(); });
    else if (auto* window = qobject_cast<configurations::ConfigurationsWindow*>(modal))
        rules = configurationsRules([window = QPointer(window)] { return window.data(); });
    else if (auto* window = qobject_cast<errorlog::ErrorLogWindow*>(modal))
        rules = errorLogRules([window = QPointer(window)] { return window.data(); });
    else if (qobject_cast<shell::AboutBox*>(modal) || qobject_cast<shell::ComparisonDialog*>(modal)
             || qobject_cast<shell::ReportDetailsDialog*>(modal)
             || qobject_cast<shell::LineSettingsDialog*>(modal)) {
        // Closing the comparison or the line settings is their Cancel: nothing
        // is written. Closing the report's details is its Cancel: nothing is read.
        rules.emplace();
        rules->mayClose = [] { return true; };
    } else
        return std::nullopt;
    rules->open = [modal] { return modal; };
    rules->eventsDuringWaits = true;
    rules->timerTicks = true;
    return rules;
}

} // namespace storm
