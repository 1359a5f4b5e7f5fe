#pragma once

#include "support/WhenShown.h"

namespace e2e {
using testing_support::WhenShown;
} // namespace e2e
