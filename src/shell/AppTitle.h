#pragma once

#include "ui/AppTitle.h"

namespace shell {

using ui::kApplicationTitle;

} // namespace shell
