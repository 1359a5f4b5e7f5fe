#pragma once

#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

// Input as X11 delivers it: a click is a press and, some milliseconds later, a
// release; a key carries the text the keyboard gives it (Return is "\r",
// Escape "\x1b", Ctrl+T "\x14").
namespace testing_support {

constexpr int kButtonHeldMs = 30;

inline void clickAsUser(QWidget* widget, QPoint at = {})
{
    const QPoint where = at.isNull() ? widget->rect().center() : at;
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, where);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, where, kButtonHeldMs);
}

inline void typeKeyAsUser(QWidget* widget, Qt::Key key, const QString& text,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::sendKeyEvent(QTest::Press, widget, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, widget, key, text, modifiers);
}

} // namespace testing_support
