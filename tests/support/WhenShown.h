#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace testing_support {

// Runs an action once, when a window of the given objectName has been shown:
// how a test or a screenshot tool works a window that a command shows modally.
class WhenShown : public QObject {
public:
    WhenShown(QString name, std::function<void(QWidget*)> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString name_;
    std::function<void(QWidget*)> action_;
};

} // namespace testing_support
