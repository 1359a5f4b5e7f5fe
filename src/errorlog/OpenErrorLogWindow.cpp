#include "OpenErrorLogWindow.h"

#include "ErrorLogWindow.h"

namespace errorlog {

void openErrorLogWindow(ui::ToolContext& context, ui::FileDialogs& files, QWidget* owner)
{
    ErrorLogWindow window(context, files, owner);
    window.load();
    // Modal to the main window only: the traffic monitor, a window of its
    // own, stays usable beside it.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace errorlog
