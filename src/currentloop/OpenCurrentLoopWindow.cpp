#include "OpenCurrentLoopWindow.h"

#include "CurrentLoopWindow.h"

namespace currentloop {

void openCurrentLoopWindow(ui::ToolContext& context, QWidget* owner)
{
    CurrentLoopWindow window(context, owner);
    window.load();
    window.exec();
}

} // namespace currentloop
