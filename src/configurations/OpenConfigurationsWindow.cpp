#include "OpenConfigurationsWindow.h"

#include "ConfigurationsWindow.h"

namespace configurations {

void openConfigurationsWindow(ui::ToolContext& context, double& InputConfigWord, QWidget* owner)
{
    ConfigurationsWindow window(context, InputConfigWord, owner);
    window.load();
    // Modal to the main window only: the traffic monitor, a window of its
    // own, stays usable beside it.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace configurations
