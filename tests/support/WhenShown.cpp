/*
 * Runs a test's action once, on the first Show event of an object with the given name, seen by an
 * application-wide event filter. The action is moved out when scheduled, so later shows find it
 * empty.
 */
#include "WhenShown.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace testing_support {

WhenShown::WhenShown(QString name, std::function<void(QWidget*)> action)
    : name_(std::move(name)), action_(std::move(action))
{
    qApp->installEventFilter(this);
}

bool WhenShown::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->objectName() == name_ && action_) {
        auto* window = static_cast<QWidget*>(watched);
        // After the show has finished, inside the modal loop.
        QTimer::singleShot(0, window, [window, action = std::exchange(action_, {})] { action(window); });
    }
    return false;
}

} // namespace testing_support
