#include "Storm.h"

#include "sim/DriveRegisters.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <deque>

namespace storm {

namespace {

constexpr int kRequestLength = 8;
constexpr int kRecentEvents = 20;

quint16 wordAt(const QByteArray& frame, int index)
{
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

// Keys as X11 delivers them: Delete carries "\x7f", Escape "\x1b".
struct Key {
    Qt::Key key;
    QString text;
};
const Key kKeys[] = {
    {Qt::Key_Return, QStringLiteral("\r")}, {Qt::Key_Enter, QStringLiteral("\r")},
    {Qt::Key_Tab, QStringLiteral("\t")},    {Qt::Key_Delete, QStringLiteral("\x7f")},
    {Qt::Key_Escape, QStringLiteral("\x1b")}, {Qt::Key_Backspace, QStringLiteral("\b")},
    {Qt::Key_Period, QStringLiteral(".")},  {Qt::Key_Minus, QStringLiteral("-")},
};

class Storm {
public:
    Storm(StormRig& rig, const WindowUnderStorm& window, quint32 seed)
        : rig_(rig), window_(window), seed_(seed), random_(seed)
    {
    }

    StormFigures run(int events)
    {
        widget_ = window_.open();
        for (figures_.events = 0; figures_.events < events && figures_.breaches.isEmpty(); ++figures_.events) {
            maybeToggleFaults();
            oneEvent();
            settle();
            checkWire();
            if (widget_ && !widget_->isVisible())
                windowClosed();
        }
        rig_.drive.faults() = {};
        if (widget_) {
            widget_->close();
            settle();
        }
        delete widget_.data();
        return figures_;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    void note(const QString& event)
    {
        recent_.push_back(QStringLiteral("#%1 %2").arg(figures_.events).arg(event));
        if (recent_.size() > kRecentEvents)
            recent_.pop_front();
    }

    void breach(const QString& what)
    {
        if (!figures_.breaches.isEmpty())
            return; // the first one ends the storm
        QStringList lines{QStringLiteral("%1 (seed %2, event %3); the last events:")
                              .arg(what).arg(seed_).arg(figures_.events)};
        lines.append(QStringList(recent_.begin(), recent_.end()));
        figures_.breaches.append(lines.join(QStringLiteral("\n  ")));
    }

    // Silent spells, bad CRCs and wrong echoes come and go.
    void maybeToggleFaults()
    {
        if (!chance(5))
            return;
        sim::Faults& faults = rig_.drive.faults();
        faults = {};
        switch (below(4)) {
        case 0:
            note(QStringLiteral("line healthy"));
            return;
        case 1:
            faults.silent = true;
            break;
        case 2:
            faults.corruptCrc = true;
            break;
        default:
            faults.wrongEcho = true;
            break;
        }
        faults.faultyReplies = 1 + below(15);
        ++figures_.faultsInjected;
        note(QStringLiteral("fault: %1 for %2 replies")
                 .arg(faults.silent ? "silent" : faults.corruptCrc ? "bad CRC" : "wrong echo")
                 .arg(faults.faultyReplies));
    }

    QList<QWidget*> controls() const
    {
        QList<QWidget*> found;
        for (QWidget* child : widget_->findChildren<QWidget*>()) {
            if (!child->isVisible() || !child->isEnabled() || window_.skipped.contains(child->objectName()))
                continue;
            if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)
                || qobject_cast<QAbstractSlider*>(child) || qobject_cast<QComboBox*>(child)
                || qobject_cast<QTabBar*>(child))
                found.append(child);
        }
        return found;
    }

    static QString nameOf(const QWidget* widget)
    {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    }

    void oneEvent()
    {
        if (!widget_) {
            widget_ = window_.open();
            note(QStringLiteral("window opened"));
            return;
        }
        const int kind = below(100);
        if (kind < 3)
            return closeRequest();
        const QList<QWidget*> all = controls();
        if (all.isEmpty())
            return closeRequest();
        QWidget* control = all.at(below(int(all.size())));
        if (kind < 45)
            click(control);
        else if (kind < 80)
            key(QApplication::focusWidget() && widget_->isAncestorOf(QApplication::focusWidget())
                    ? QApplication::focusWidget() : control);
        else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
            drag(slider);
        else if (auto* tabs = qobject_cast<QTabBar*>(control))
            pickTab(tabs);
        else
            typeText(control);
    }

    void click(QWidget* control)
    {
        note(QStringLiteral("click %1").arg(nameOf(control)));
        const bool markAtLeft = qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control);
        QTest::mouseClick(control, Qt::LeftButton, {},
                          markAtLeft ? QPoint(6, control->height() / 2) : control->rect().center());
    }

    void sendKey(QWidget* target, Qt::Key key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QPointer<QWidget> alive(target);
        QApplication::sendEvent(target, &press);
        if (alive)
            QApplication::sendEvent(target, &release);
    }

    void key(QWidget* target)
    {
        const int pick = below(int(std::size(kKeys)) + 2);
        Qt::Key key;
        QString text;
        if (pick < int(std::size(kKeys))) {
            key = kKeys[pick].key;
            text = kKeys[pick].text;
        } else if (pick == int(std::size(kKeys))) {
            const int digit = below(10);
            key = Qt::Key(Qt::Key_0 + digit);
            text = QString::number(digit);
        } else {
            const int letter = below(26);
            key = Qt::Key(Qt::Key_A + letter);
            text = QChar(u'a' + letter);
        }
        note(QStringLiteral("key %1 to %2").arg(QKeySequence(key).toString(), nameOf(target)));
        sendKey(target, key, text);
    }

    void typeText(QWidget* control)
    {
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (!edit)
            return click(control);
        const QString numbers[] = {"0", "1", "2.1", "8.2", "99999", "-1", "0.05", "1e3", "6000", "65536"};
        const QString text = numbers[below(int(std::size(numbers)))];
        note(QStringLiteral("type \"%1\" into %2").arg(text, nameOf(edit)));
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QPointer<QLineEdit> alive(edit);
        for (const QChar c : text) {
            if (!alive)
                return;
            sendKey(edit, Qt::Key(c.toUpper().unicode()), QString(c));
        }
        if (alive && chance(60))
            sendKey(edit, Qt::Key_Return, QStringLiteral("\r"));
    }

    void drag(QAbstractSlider* slider)
    {
        const int to = slider->minimum() + below(slider->maximum() - slider->minimum() + 1);
        note(QStringLiteral("drag %1 to %2").arg(nameOf(slider)).arg(to));
        QPointer<QAbstractSlider> alive(slider);
        slider->setSliderDown(true);
        for (int step = 0; step < 3 && alive; ++step)
            slider->setSliderPosition(slider->value() + (to - slider->value()) / 2);
        if (alive)
            slider->setSliderPosition(to);
        if (alive)
            slider->setSliderDown(false);
    }

    void pickTab(QTabBar* tabs)
    {
        const int index = below(tabs->count());
        note(QStringLiteral("tab %1").arg(index));
        tabs->setCurrentIndex(index);
    }

    void closeRequest()
    {
        const bool mayClose = window_.mayClose();
        // A close on a healthy line must leave the drive stopped; on a faulty
        // one only the window's own rule is checked.
        if (chance(50))
            rig_.drive.faults() = {};
        closeOnHealthyLine_ = !rig_.drive.faults().any();
        note(QStringLiteral("close request (%1)").arg(mayClose ? "allowed" : "refused"));
        widget_->close();
        settle();
        if (mayClose && widget_->isVisible())
            breach(QStringLiteral("a close the window's rule allows was not honoured"));
        if (!mayClose && !widget_->isVisible())
            breach(QStringLiteral("the window closed although its rule refuses"));
    }

    void windowClosed()
    {
        ++figures_.closes;
        settle();
        const bool healthy = closeOnHealthyLine_ && !rig_.drive.faults().any();
        if (healthy && rig_.drive.testMotionRunning())
            breach(QStringLiteral("the window closed with the test motion still running"));
        if (healthy && rig_.drive.stepTestActive())
            breach(QStringLiteral("the window closed with the step test not ended"));
        widget_->deleteLater();
        widget_.clear();
        settle();
        closeOnHealthyLine_ = false;
    }

    // Every request on the wire since the last look: a write's value lies in
    // its register's range as the drive's own table gives it.
    void checkWire()
    {
        if (rig_.port.interleavings() > interleavingsSeen_) {
            interleavingsSeen_ = rig_.port.interleavings();
            breach(QStringLiteral("a request began before the previous exchange ended"));
        }
        const auto& frames = rig_.drive.frames();
        for (; framesSeen_ < frames.size(); ++framesSeen_) {
            const QByteArray& request = frames.at(framesSeen_).request;
            ++figures_.requests;
            if (quint8(request.at(1)) != sim::registers::kWriteSingle)
                continue;
            const quint16 number = wordAt(request, 2);
            const quint16 value = wordAt(request, 4);
            const auto row = sim::registers::row(number);
            if (!row)
                breach(QStringLiteral("a write to register %1, which the drive does not have").arg(number));
            else if (value < row->minimum || value > row->maximum)
                breach(QStringLiteral("register %1 written with %2, outside %3..%4")
                           .arg(number).arg(value).arg(row->minimum).arg(row->maximum));
        }
        if (frames.size() > 5000) {
            rig_.drive.clearLogs();
            framesSeen_ = 0;
        }
        if (rig_.boxes.shown().size() > 5000)
            rig_.boxes.clear();
    }

    static void settle()
    {
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    StormRig& rig_;
    const WindowUnderStorm& window_;
    quint32 seed_;
    std::mt19937 random_;
    QPointer<QWidget> widget_;
    StormFigures figures_;
    std::deque<QString> recent_;
    qsizetype framesSeen_ = 0;
    int interleavingsSeen_ = 0;
    bool closeOnHealthyLine_ = false;
};

} // namespace

void OrderCheckingPort::writeByte(quint8 byte)
{
    if (bytesOfRequest_ == 0 && awaitingReply_)
        ++interleavings_;
    port_.writeByte(byte);
    if (++bytesOfRequest_ == kRequestLength) {
        bytesOfRequest_ = 0;
        awaitingReply_ = true;
    }
}

StormRig::StormRig()
{
    QObject::connect(&link, &drivelink::Link::replyChecked, [this] { port.attemptEnded(); });
    port.open(QStringLiteral("COM1"), 38400, nullptr);
    link.setKiloBaud(38);
    link.setInterFrameDelayMs(120);
}

StormFigures runStorm(StormRig& rig, const WindowUnderStorm& window, quint32 seed, int events)
{
    rig.boxes.defaultYesNo = seed % 2 ? drivelink::BoxAnswer::Yes : drivelink::BoxAnswer::No;
    return Storm(rig, window, seed).run(events);
}

int eventsFromEnvironment(int fallback)
{
    bool ok = false;
    const int events = qEnvironmentVariableIntValue("STORM_EVENTS", &ok);
    return ok && events > 0 ? events : fallback;
}

quint32 seedFromEnvironment(quint32 fallback)
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("STORM_SEED").toUInt(&ok);
    return ok ? seed : fallback;
}

} // namespace storm
