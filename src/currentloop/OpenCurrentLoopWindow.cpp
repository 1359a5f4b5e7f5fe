#include "OpenCurrentLoopWindow.h"

#include "CurrentLoopWindow.h"
#include "FiguresStrip.h"
#include "RunHistory.h"
#include "RunsFileExchange.h"

namespace currentloop {

// The step tests of the program session: they outlive each opening of the
// window and go with the program.
RunHistory& sessionRuns()
{
    static RunHistory runs;
    return runs;
}

std::vector<report::TuningRun> sessionTuningRuns()
{
    return tuningRuns(sessionRuns().all(), savedSamplePeriodUs());
}

void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner)
{
    CurrentLoopWindow window(context, owner, &sessionRuns());
    window.load();
    // Modal to the main window only: the traffic monitor, a window of its
    // own, stays usable beside it.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace currentloop
