#pragma once

#include "link/LineSettings.h"

#include <QString>

namespace shell {

// What the program keeps from one run to the next about the line, in the
// user's settings (ui::userSettings): the device of the last successful
// connection and the line settings. A value
// missing or out of its limits (a hand-edited file) reads as the default.
drivelink::LineSettings rememberedLineSettings();
void rememberLineSettings(const drivelink::LineSettings& settings);

QString lastConnectedDevice();
void rememberConnectedDevice(const QString& device);

// Forgets all of the above (tests start from a clean slate with it).
void forgetConnection();

} // namespace shell
