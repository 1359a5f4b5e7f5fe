#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Keeping a window wholly on the screen it opens on. The tool windows open at
// fixed places laid out for a tall screen; on a laptop screen they would reach
// below its edge and hide their lower buttons.
namespace ui {

// Where a window's frame (its client area plus the frame margins) goes so that
// it lies on the available area: moved up and left only as far as needed. A
// frame larger than the room is shrunk to it when the window may be made
// smaller (it scrolls or lays itself out again); otherwise its top-left
// corner stays on the available area, so the title bar can still be grabbed.
QRect fitWithin(QRect frame, QRect available, bool mayShrink);

// The frame the window manager puts around a window: known once the window is
// shown; before that, a title bar and a thin border.
QMargins frameMargins(const QWidget* window);

// Moves (and, for a window that can be made smaller, shrinks) the window onto
// the available area of the screen it opens on.
void fitOnScreen(QWidget* window);

} // namespace ui
