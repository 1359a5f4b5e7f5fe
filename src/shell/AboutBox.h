#pragma once

#include <QDialog>

// The About box ("Dialog"): placeholder until the Help work lands.
namespace shell {
} // namespace shell
