/*
 * Drives a seeded random sequence of user actions against a Qt window wired to a simulated drive,
 * and checks invariants after each one. runStorm creates the Shared state and installs it as an
 * application event filter that swallows real timer ticks. It hooks the virtual clock's waits so
 * the innermost Storm may act during drive exchanges, then runs one Storm for the window. Each
 * Storm watches with its own zero-interval timer for a window opened modally and runs a nested
 * Storm for it; Shared.stack keeps them in nesting order, innermost last. After each top-level
 * event the loop settles, new wire frames are checked, and close rules are tested; the first
 * breach stops every storm.
 */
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
#include <QTimer>
#include <QTimerEvent>

#include <cstdio>
#include <deque>
#include <memory>

namespace storm {

namespace {

// Bytes in one request: OrderCheckingPort::writeByte counts to this to know a request is complete
// and a reply is awaited.
constexpr int kRequestLength = 8;
// How many notes Shared.recent keeps for a breach report.
constexpr int kRecentEvents = 20;
// A window opened modally gets this many events at most, then close requests
// (with events between them while it refuses) until it closes.
constexpr int kModalEvents = 40;
// Most close requests runAttached makes before it hides a still-open modal window by force.
constexpr int kClosingRounds = 100;

// Big-endian 16-bit word from bytes index and index+1, e.g. bytes 0x01 0x2C give 300.
quint16 wordAt(const QByteArray& frame, int index)
{
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

// Walks the parent chain, so an object counts as owned by itself; a null object gives false.
bool ownedBy(const QObject* object, const QObject* owner)
{
    for (; object; object = object->parent())
        if (object == owner)
            return true;
    return false;
}

// Keys as X11 delivers them: Delete carries "\x7f", Escape "\x1b".
struct Key {
    Qt::Key key;
    QString text;
};
// key() picks one of these eight, or a digit, or a lower-case letter.
const Key kKeys[] = {
    {Qt::Key_Return, QStringLiteral("\r")}, {Qt::Key_Enter, QStringLiteral("\r")},
    {Qt::Key_Tab, QStringLiteral("\t")},    {Qt::Key_Delete, QStringLiteral("\x7f")},
    {Qt::Key_Escape, QStringLiteral("\x1b")}, {Qt::Key_Backspace, QStringLiteral("\b")},
    {Qt::Key_Period, QStringLiteral(".")},  {Qt::Key_Minus, QStringLiteral("-")},
};

class Storm;

// What the storm of a window and the storms of the windows it opens share:
// the figures, the last events, what has been seen on the wire, and which
// storm the user is acting in (the innermost: a modal window blocks the rest).
struct Shared : QObject {
    // Lives on runStorm's stack and outlasts every Storm that refers to it.
    Shared(StormRig& rig, quint32 seed, ModalWindows modalWindows)
        : rig(rig), seed(seed), modalWindows(std::move(modalWindows))
    {
    }

    // Real ticks of the timers the storm drives itself never arrive.
    bool eventFilter(QObject* receiver, QEvent* event) override;

    StormRig& rig;
    quint32 seed;
    ModalWindows modalWindows;
    StormFigures figures;
    std::deque<QString> recent;
    // Index into drive.frames() of the next frame checkWire has not looked at; reset to 0 when the
    // drive's logs are cleared.
    qsizetype framesSeen = 0;
    // Last interleaving count seen, so each new increase is reported once.
    int interleavingsSeen = 0;
    // Storms in nesting order: each constructor appends, each destructor removes, and last() is
    // where the user acts.
    QList<Storm*> stack;
    // The one timer event tick() sends itself, which eventFilter lets through.
    const QEvent* allowedTick = nullptr;
    // True while window_.open() runs, so lookForModalWindow leaves alone any modal window shown
    // meanwhile.
    bool opening = false;
    // STORM_TRACE=1 prints every event as it happens.
    const bool trace = qEnvironmentVariableIntValue("STORM_TRACE") != 0;
};

class Storm {
public:
    // Each Storm has its own generator; nested ones are seeded from their parent's draws, so one
    // seed replays the whole storm.
    Storm(Shared& shared, const WindowUnderStorm& window, quint32 seed)
        : shared_(shared), rig_(shared.rig), window_(window), random_(seed)
    {
        shared_.stack.append(this);
        // A window this one opens modally waits in its exec: the watch, a
        // timer, finds it there. Each storm has its own, since a timer does
        // not fire again while its handler runs.
        modalWatch_.setInterval(0);
        // The timer is a member, so it stops with the Storm and the captured this never outlives
        // it.
        QObject::connect(&modalWatch_, &QTimer::timeout, [this] { lookForModalWindow(); });
        modalWatch_.start();
    }
    ~Storm() { shared_.stack.removeOne(this); }
    Storm(const Storm&) = delete;
    Storm& operator=(const Storm&) = delete;

    // The window under storm: opened, and opened again whenever it has closed.
    void run(int events)
    {
        // The window is opened here and reopened by oneEvent whenever it has closed.
        openWindow();
        for (int n = 0; n < events && !broken(); ++n)
            topLevelEvent();
        // The final close runs on a healthy line. If the window deleted itself while settling, the
        // QPointer is null and the delete does nothing.
        rig_.drive.faults() = {};
        if (widget_) {
            widget_->close();
            settle();
        }
        delete widget_.data();
    }

    // A window another opened modally: some events (it may close meanwhile),
    // then close requests, with an event after each refusal, until it closes.
    // It belongs to whoever opened it.
    void runAttached(QWidget* window, int events)
    {
        // Not owned: windowClosed only notes it, and oneEvent does not reopen it; its exec and its
        // opener deal with it.
        widget_ = window;
        ownsWidget_ = false;
        note(QStringLiteral("%1 opened").arg(nameOf(window)));
        for (int n = 0; n < events && widget_ && !broken(); ++n)
            topLevelEvent();
        // Each round makes a close request, checks it, and, if the window is still open, sends one
        // more event.
        for (int round = 0; round < kClosingRounds && widget_ && !broken(); ++round) {
            closeRequest();
            checkAfterEvent();
            if (widget_)
                topLevelEvent();
        }
        if (widget_ && widget_->isVisible()) {
            // Only a breach (or a window whose rule outlasted every round) gets
            // here; the window's own exec must still end.
            note(QStringLiteral("%1 hidden by force").arg(nameOf(widget_)));
            widget_->hide();
        }
    }

    QWidget* window() const { return widget_; }
    // Read by Shared::eventFilter to decide whose timer events to swallow.
    bool drivesTimers() const { return window_.timerTicks; }

    // The clock's hook, for the innermost storm: now and then the user acts
    // while the drive is waited for.
    void maybeActWhileWaiting()
    {
        // waiting_ keeps this from nesting: an event sent during a wait may itself wait on the
        // drive.
        if (!window_.eventsDuringWaits || waiting_ || !widget_ || !widget_->isVisible() || broken())
            return;
        // Acts on 4% of waits.
        if (!chance(4))
            return;
        waiting_ = true;
        oneEvent();
        waiting_ = false;
    }

    // Only the first breach is kept. Its message carries the seed and the event count, followed by
    // the recent notes, so the storm can be replayed.
    void breach(const QString& what)
    {
        StormFigures& figures = shared_.figures;
        if (!figures.breaches.isEmpty())
            return; // the first one ends the storm
        QStringList lines{QStringLiteral("%1 (seed %2, event %3); the last events:")
                              .arg(what).arg(shared_.seed).arg(figures.events)};
        lines.append(QStringList(shared_.recent.begin(), shared_.recent.end()));
        figures.breaches.append(lines.join(QStringLiteral("\n  ")));
    }

    void note(const QString& event)
    {
        // Two spaces per nesting level: the outermost storm gets none, the first modal window's
        // storm two.
        const QString indent(2 * int(shared_.stack.indexOf(this)), QLatin1Char(' '));
        shared_.recent.push_back(QStringLiteral("#%1 %2%3%4")
                                     .arg(shared_.figures.events)
                                     .arg(indent, waiting_ ? QStringLiteral("(while waiting) ") : QString(), event));
        if (shared_.recent.size() > kRecentEvents)
            shared_.recent.pop_front();
        if (shared_.trace)
            std::printf("  %s\n", qPrintable(shared_.recent.back()));
    }

private:
    bool broken() const { return !shared_.figures.breaches.isEmpty(); }
    // Uniform in 0..n-1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // E.g. chance(5) is true for the draws 0 to 4, five in a hundred.
    bool chance(int percent) { return below(100) < percent; }

    // True when some storm already holds this window, so a modal window is not stormed twice.
    bool isStormed(const QWidget* window) const
    {
        for (const Storm* storm : std::as_const(shared_.stack))
            if (storm->widget_ == window)
                return true;
        return false;
    }

    // The window just opened modally (by this storm's last event, the user
    // being in this window) gets a storm of its own until it closes.
    void lookForModalWindow()
    {
        // Only the innermost storm takes a new modal window, since the window was opened by its
        // last event.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || shared_.opening || shared_.stack.last() != this || isStormed(modal))
            return;
        // No modalWindows callback, or a nullopt from it, means the storm cannot handle the
        // window.
        const auto description = shared_.modalWindows ? shared_.modalWindows(modal) : std::nullopt;
        if (!description) {
            breach(QStringLiteral("a modal window the storm cannot get past: %1 \"%2\"")
                       .arg(QLatin1String(modal->metaObject()->className()), modal->objectName()));
            // Hiding ends the modal window's exec, so the storm can go on past the breach.
            modal->hide();
            return;
        }
        ++shared_.figures.modalWindows;
        // Drawn from this storm's generator to keep replays deterministic. The event count is 1 +
        // seed % 40, so 1 to 40; e.g. seed 83 gives 4.
        const quint32 seed = quint32(random_());
        // The nested Storm pushes itself onto the stack and becomes innermost until runAttached
        // returns, once the modal window has closed or been hidden.
        Storm storm(shared_, *description, seed);
        storm.runAttached(modal, 1 + int(seed % kModalEvents));
    }

    void openWindow()
    {
        shared_.opening = true;
        widget_ = window_.open();
        shared_.opening = false;
    }

    void topLevelEvent()
    {
        // Order per event: count it, maybe change the line faults and box answers, act once, then
        // check.
        ++shared_.figures.events;
        maybeToggleFaults();
        maybeChangeAnswers();
        oneEvent();
        checkAfterEvent();
    }

    void checkAfterEvent()
    {
        settle();
        checkWire();
        // An excuse lasts only while the drive is still so; once the motion or step test has
        // stopped, a later close with it running is a breach.
        rig_.motionLeftByFailure = rig_.motionLeftByFailure && rig_.drive.testMotionRunning();
        rig_.stepTestLeftByFailure = rig_.stepTestLeftByFailure && rig_.drive.stepTestActive();
        // Set by a close request made during a wait that the window's rule says will be carried
        // out later; it must be done by now.
        if (closeExpected_ && widget_ && widget_->isVisible())
            breach(QStringLiteral("a close request made while the drive was waited for was not carried out"));
        closeExpected_ = false;
        if (widget_ && !widget_->isVisible())
            windowClosed();
    }

    // Silent spells, bad CRCs and wrong echoes come and go.
    void maybeToggleFaults()
    {
        // Fires on 5% of top-level events. Faults are cleared first, so at most one kind is
        // active, and case 0 leaves the line healthy.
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
        // Lasts for 1 to 15 replies.
        faults.faultyReplies = 1 + below(15);
        ++shared_.figures.faultsInjected;
        note(QStringLiteral("fault: %1 for %2 replies")
                 .arg(faults.silent ? "silent" : faults.corruptCrc ? "bad CRC" : "wrong echo")
                 .arg(faults.faultyReplies));
    }

    void maybeChangeAnswers()
    {
        // Only for windows that ask for random answers, on 10% of events.
        if (!window_.randomAnswers || !chance(10))
            return;
        const bool yes = chance(50);
        rig_.boxes.defaultYesNo = yes ? drivelink::BoxAnswer::Yes : drivelink::BoxAnswer::No;
        note(QStringLiteral("Yes/No boxes now answered %1").arg(yes ? "Yes" : "No"));
    }

    QList<QWidget*> controls() const
    {
        QList<QWidget*> found;
        for (QWidget* child : widget_->findChildren<QWidget*>()) {
            // Only visible, enabled controls of the kinds below whose objectName is not in
            // skipped.
            if (!child->isVisible() || !child->isEnabled() || window_.skipped.contains(child->objectName()))
                continue;
            if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)
                || qobject_cast<QAbstractSlider*>(child) || qobject_cast<QComboBox*>(child)
                || qobject_cast<QTabBar*>(child))
                found.append(child);
        }
        return found;
    }

    static QString nameOf(const QObject* object)
    {
        return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                              : object->objectName();
    }

    void oneEvent()
    {
        // A closed window is reopened at the next event, but not during a wait and not for a modal
        // window another storm owns.
        if (!widget_) {
            if (waiting_ || !ownsWidget_)
                return;
            openWindow();
            note(QStringLiteral("window opened"));
            return;
        }
        // 10% ticks when the storm drives timers, then 15% menu commands. Otherwise, out of kind
        // 0..99: under 3 a close request, under 45 a click, under 80 a key, and the rest a drag, a
        // tab pick or typing, depending on the control.
        if (window_.timerTicks && chance(10))
            return tick();
        if (window_.commands && chance(15))
            return command();
        const int kind = below(100);
        if (kind < 3)
            return closeRequest();
        const QList<QWidget*> all = controls();
        // With no controls left, a command is picked if the window has commands, otherwise a close
        // request.
        if (all.isEmpty()) // a main window before Connect has only its menus
            return window_.commands ? command() : closeRequest();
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
        // Check boxes and radio buttons are clicked 6 px from the left, where their mark is; other
        // controls at their centre.
        const bool markAtLeft = qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control);
        QTest::mouseClick(control, Qt::LeftButton, {},
                          markAtLeft ? QPoint(6, control->height() / 2) : control->rect().center());
    }

    void sendKey(QWidget* target, Qt::Key key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        // The press may delete the target, so the release is sent only if it is still alive.
        QPointer<QWidget> alive(target);
        QApplication::sendEvent(target, &press);
        if (alive)
            QApplication::sendEvent(target, &release);
    }

    void key(QWidget* target)
    {
        // pick 0..9: 0 to 7 a table key, 8 a digit, 9 a letter.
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
        // Mixes plain, negative, fractional, exponent and out-of-range numbers.
        const QString numbers[] = {"0", "1", "2.1", "8.2", "99999", "-1", "0.05", "1e3", "6000", "65536"};
        const QString text = numbers[below(int(std::size(numbers)))];
        note(QStringLiteral("type \"%1\" into %2").arg(text, nameOf(edit)));
        // Focus and select-all make the typed text replace what is there.
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QPointer<QLineEdit> alive(edit);
        for (const QChar c : text) {
            if (!alive)
                return;
            // Qt key codes equal the upper-case character codes, so '7' gives Key_7, 'e' gives
            // Key_E, '.' Key_Period and '-' Key_Minus.
            sendKey(edit, Qt::Key(c.toUpper().unicode()), QString(c));
        }
        // Commits with Return 60% of the time.
        if (alive && chance(60))
            sendKey(edit, Qt::Key_Return, QStringLiteral("\r"));
    }

    void drag(QAbstractSlider* slider)
    {
        // Target is uniform in minimum..maximum inclusive.
        const int to = slider->minimum() + below(slider->maximum() - slider->minimum() + 1);
        note(QStringLiteral("drag %1 to %2").arg(nameOf(slider)).arg(to));
        QPointer<QAbstractSlider> alive(slider);
        slider->setSliderDown(true);
        // Three halfway steps while held down, then the target. From 0 to 100 with tracking on,
        // that is 50, 75, 87, then 100.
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

    // One of the window's running timers falls due.
    void tick()
    {
        // Only active timers can fall due.
        QList<QTimer*> running;
        for (QTimer* timer : widget_->findChildren<QTimer*>())
            if (timer->isActive())
                running.append(timer);
        if (running.isEmpty()) {
            note(QStringLiteral("time passes, no timer runs"));
            return;
        }
        QTimer* timer = running.at(below(int(running.size())));
        note(QStringLiteral("tick of %1").arg(nameOf(timer)));
        // A QTimerEvent with the timer's own id is handled by the QTimer as its timeout.
        QTimerEvent due(timer->timerId());
        // The outer value is restored afterwards, since a tick's handler may wait on the drive and
        // a nested tick may follow.
        const QEvent* outer = shared_.allowedTick;
        shared_.allowedTick = &due;
        QCoreApplication::sendEvent(timer, &due);
        shared_.allowedTick = outer;
    }

    QAction* closeAction() const
    {
        return window_.closeCommand.isEmpty() ? nullptr : widget_->findChild<QAction*>(window_.closeCommand);
    }

    void command()
    {
        QList<QAction*> enabled;
        // The close command is left out, so closing goes only through closeRequest and its rule
        // check.
        for (QAction* action : window_.commands())
            if (action->isEnabled() && action != closeAction())
                enabled.append(action);
        if (enabled.isEmpty())
            return;
        QAction* action = enabled.at(below(int(enabled.size())));
        note(QStringLiteral("command %1").arg(nameOf(action)));
        action->trigger();
    }

    void requestClose()
    {
        QAction* exit = closeAction();
        // Half the time through the window's Exit command, if it has one; otherwise
        // QWidget::close.
        if (exit && chance(50)) {
            note(QStringLiteral("command %1").arg(nameOf(exit)));
            exit->trigger();
        } else {
            widget_->close();
        }
    }

    void closeRequest()
    {
        // During a wait, the close is checked only at the end of the event, through
        // closeExpected_.
        if (waiting_)
            return closeRequestWhileWaiting();
        // The rule is asked before the request, as the window sees its state then.
        const bool mayClose = window_.mayClose();
        // A close on a healthy line must leave the drive stopped; on a faulty
        // one only the window's own rule is checked.
        if (chance(50))
            rig_.drive.faults() = {};
        closeOnHealthyLine_ = !rig_.drive.faults().any();
        note(QStringLiteral("close request (%1)").arg(mayClose ? "allowed" : "refused"));
        requestClose();
        settle();
        // The window may have been deleted while settling; the QPointer is then null and nothing
        // is left to check.
        if (!widget_)
            return;
        if (mayClose && widget_->isVisible())
            breach(QStringLiteral("a close the window's rule allows was not honoured"));
        if (!mayClose && !widget_->isVisible())
            breach(QStringLiteral("the window closed although its rule refuses"));
    }

    // Inside an exchange: a rule that defers the close must carry it out once
    // the exchange lets go, by the end of the event at the latest.
    void closeRequestWhileWaiting()
    {
        // Unset closeCarriedOutLater counts as not checked.
        const bool later = window_.closeCarriedOutLater && window_.closeCarriedOutLater();
        closeOnHealthyLine_ = !rig_.drive.faults().any();
        note(QStringLiteral("close request (%1)").arg(later ? "to be carried out" : "not checked"));
        requestClose();
        // Once expected, the close stays expected until checkAfterEvent has checked it.
        closeExpected_ = closeExpected_ || later;
    }

    void windowClosed()
    {
        ++shared_.figures.closes;
        settle();
        // Motion and step-test checks apply only when the line was healthy both at the request and
        // now.
        const bool healthy = closeOnHealthyLine_ && !rig_.drive.faults().any();
        if (healthy && rig_.drive.testMotionRunning() && !rig_.motionLeftByFailure)
            breach(QStringLiteral("the window closed with the test motion still running"));
        if (healthy && rig_.drive.stepTestActive() && !rig_.stepTestLeftByFailure)
            breach(QStringLiteral("the window closed with the step test not ended"));
        // An owned window is deleted; a modal window is left to whoever opened it.
        if (ownsWidget_)
            widget_->deleteLater();
        else
            note(QStringLiteral("%1 closed").arg(nameOf(widget_)));
        // Cleared, so oneEvent reopens an owned window at the next event.
        widget_.clear();
        settle();
        closeOnHealthyLine_ = false;
    }

    // Every request on the wire since the last look: a write's value lies in
    // its register's range as the drive's own table gives it.
    void checkWire()
    {
        // Any rise in the port's count means a request began while a reply was still awaited.
        if (rig_.port.interleavings() > shared_.interleavingsSeen) {
            shared_.interleavingsSeen = rig_.port.interleavings();
            breach(QStringLiteral("a request began before the previous exchange ended"));
        }
        const auto& frames = rig_.drive.frames();
        for (; shared_.framesSeen < frames.size(); ++shared_.framesSeen) {
            const QByteArray& request = frames.at(shared_.framesSeen).request;
            ++shared_.figures.requests;
            // Byte 1 is the function code. Only single-register writes are checked: the register
            // number sits in bytes 2-3 and the value in bytes 4-5.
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
        // Logs are cleared past 5000 frames; framesSeen goes back to 0 to match the emptied list.
        if (frames.size() > 5000) {
            rig_.drive.clearLogs();
            shared_.framesSeen = 0;
        }
        if (rig_.boxes.shown().size() > 5000)
            rig_.boxes.clear();
    }

    static void settle()
    {
        // Twenty passes, so events posted while handling earlier ones are handled too.
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    Shared& shared_;
    StormRig& rig_;
    const WindowUnderStorm& window_;
    std::mt19937 random_;
    QPointer<QWidget> widget_;
    bool ownsWidget_ = true;
    bool waiting_ = false;
    bool closeExpected_ = false;
    bool closeOnHealthyLine_ = false;
    QTimer modalWatch_;
};

bool Shared::eventFilter(QObject* receiver, QEvent* event)
{
    // Passes non-timer events, the storm's own tick, and events for receivers that are not
    // QTimers.
    if (event->type() != QEvent::Timer || event == allowedTick || !qobject_cast<QTimer*>(receiver))
        return false;
    // Swallows timer events of QTimers inside a window whose storm drives timers. The storms'
    // modal watches belong to no window, so they keep firing.
    for (const Storm* storm : std::as_const(stack))
        if (storm->drivesTimers() && storm->window() && ownedBy(receiver, storm->window()))
            return true;
    return false;
}

} // namespace

void OrderCheckingPort::writeByte(quint8 byte)
{
    // A request's first byte while the previous reply is still awaited counts as one interleaving.
    if (bytesOfRequest_ == 0 && awaitingReply_)
        ++interleavings_;
    port_.writeByte(byte);
    // After kRequestLength bytes the request is complete and a reply is awaited until
    // attemptEnded.
    if (++bytesOfRequest_ == kRequestLength) {
        bytesOfRequest_ = 0;
        awaitingReply_ = true;
    }
}

StormRig::StormRig(bool connected)
{
    // Every checked reply ends the attempt. A bad reply while the drive moves, or its step test is
    // active, sets the matching excuse.
    QObject::connect(&link, &drivelink::Link::replyChecked, [this](const QByteArray&, drivelink::ReplyVerdict verdict) {
        port.attemptEnded();
        if (verdict == drivelink::ReplyVerdict::Good)
            return;
        motionLeftByFailure = motionLeftByFailure || drive.testMotionRunning();
        stepTestLeftByFailure = stepTestLeftByFailure || drive.stepTestActive();
    });
    if (!connected)
        return;
    // Only a connected rig opens the port and paces the link.
    port.open(QStringLiteral("COM1"), 38400, nullptr);
    link.setKiloBaud(38);
    link.setInterFrameDelayMs(120);
}

StormFigures runStorm(StormRig& rig, const WindowUnderStorm& window, quint32 seed, int events,
                      ModalWindows modalWindows)
{
    // Box answers start by seed parity: an odd seed gives Yes.
    rig.boxes.defaultYesNo = seed % 2 ? drivelink::BoxAnswer::Yes : drivelink::BoxAnswer::No;
    Shared shared(rig, seed, std::move(modalWindows));
    qApp->installEventFilter(&shared);
    // The user acts in the innermost window while the drive is waited for.
    auto running = std::make_shared<bool>(true);
    rig.clock.onWait([running, &shared](int) {
        if (!*running)
            return false;
        if (!shared.stack.isEmpty())
            shared.stack.last()->maybeActWhileWaiting();
        return true;
    });
    {
        // Scoped, so the Storm leaves the stack before the hook is switched off and the filter
        // removed.
        Storm storm(shared, window, seed);
        storm.run(events);
    }
    *running = false;
    qApp->removeEventFilter(&shared);
    return shared.figures;
}

int eventsFromEnvironment(int fallback)
{
    bool ok = false;
    const int events = qEnvironmentVariableIntValue("STORM_EVENTS", &ok);
    // Zero, negative or unparsable values give the fallback.
    return ok && events > 0 ? events : fallback;
}

quint32 seedFromEnvironment(quint32 fallback)
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("STORM_SEED").toUInt(&ok);
    // An unparsable STORM_SEED gives the fallback; 0 is a valid seed.
    return ok ? seed : fallback;
}

} // namespace storm
