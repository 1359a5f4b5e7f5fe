#pragma once

#include <QString>

namespace ui {

// The main window's caption, and the title of every box that brings none.
inline const QString kApplicationTitle = QStringLiteral("Corvath Axivane for KR7040");

} // namespace ui
