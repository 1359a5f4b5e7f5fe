#include "OpenCurrentLoopWindow.h"

#include "CurrentLoopWindow.h"

namespace currentloop {

void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner)
{
    CurrentLoopWindow window(context, owner);
    window.load();
    // Modal to the main window only: the traffic monitor, a window of its
    // own, stays usable beside it.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace currentloop
