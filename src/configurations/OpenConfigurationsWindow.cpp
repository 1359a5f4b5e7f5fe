#include "OpenConfigurationsWindow.h"

#include "ConfigurationsWindow.h"

namespace configurations {

void openConfigurationsWindow(ui::ToolContext& context, double& InputConfigWord, QWidget* owner)
{
    ConfigurationsWindow window(context, InputConfigWord, owner);
    window.load();
    window.exec();
}

} // namespace configurations
