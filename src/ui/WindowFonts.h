#pragma once

#include <QFont>
#include <QString>

namespace ui {

// A font of the face a window was laid out in ("MS Sans Serif", "Arial"), or
// where the system lacks it, a face of the same widths: Liberation Sans has
// Arial's metrics and is the nearest free face to MS Sans Serif too. Without
// such a face the captions, measured in the original faces, would be clipped.
QFont windowFont(const QString& face, double pointSize, bool bold = false);

} // namespace ui
