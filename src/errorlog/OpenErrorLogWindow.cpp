#include "OpenErrorLogWindow.h"

#include "ErrorLogWindow.h"

namespace errorlog {

void openErrorLogWindow(ui::ToolContext& context, QWidget* owner)
{
    ErrorLogWindow window(context, owner);
    window.load();
    window.exec();
}

} // namespace errorlog
