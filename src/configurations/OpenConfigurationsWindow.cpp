#include "OpenConfigurationsWindow.h"

#include "ConfigurationsWindow.h"

namespace configurations {

void openConfigurationsWindow(ui::ToolContext& context, double& inputConfigWord, QWidget* owner)
{
    ConfigurationsWindow window(context, inputConfigWord, owner);
    window.load();
    // Modal to the main window only: the traffic monitor, a window of its
    // own, stays usable beside it.
    window.setWindowModality(Qt::WindowModal);
    window.exec();
}

} // namespace configurations
