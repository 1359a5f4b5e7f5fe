#include "ScreenFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {
// A title bar holds one line of the title font with some padding; the
// border is a few pixels. Used only before the window manager has framed
// the window.
constexpr int kTitlePadding = 10;
constexpr int kBorder = 2;

int fittedStart(int start, int length, int roomStart, int roomLength)
{
    return std::max(roomStart, std::min(start, roomStart + roomLength - length));
}
} // namespace

QRect fitWithin(QRect frame, QRect available, bool mayShrink)
{
    QRect fitted = frame;
    if (mayShrink)
        fitted.setSize(frame.size().boundedTo(available.size()));
    fitted.moveTopLeft({fittedStart(fitted.left(), fitted.width(), available.left(), available.width()),
                        fittedStart(fitted.top(), fitted.height(), available.top(), available.height())});
    return fitted;
}

QMargins frameMargins(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    if (window->isVisible() && outer != inner)
        return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                outer.bottom() - inner.bottom()};
    const int title = QFontMetrics(window->font()).height() + kTitlePadding;
    return {kBorder, title + kBorder, kBorder, kBorder};
}

void fitOnScreen(QWidget* window)
{
    // pos() is where the frame's top-left corner is, or will be once shown.
    const QMargins margins = frameMargins(window);
    const QRect frame(window->pos(), window->size().grownBy(margins));
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const bool mayShrink = window->minimumSize() != window->maximumSize();
    const QRect fitted = fitWithin(frame, screen->availableGeometry(), mayShrink);
    if (fitted.size() != frame.size())
        window->resize(fitted.size().shrunkBy(margins).expandedTo(window->minimumSize()));
    if (fitted.topLeft() != frame.topLeft())
        window->move(fitted.topLeft());
}

} // namespace ui
