/*
 * Tests of the Current Loop window share this fixture. It builds the window on a simulated drive
 * rig, loads it and shows it. It then finds the window's child widgets by object name and drives
 * them with QTest key and mouse events. openAndForgetLoad() empties the rig's records and lamp
 * list after loading, so a test sees only the traffic its own actions cause. kStepTestOnTheWire()
 * builds the wire records a test compares against.
 */
#pragma once

#include "currentloop/CurrentLoopWindow.h"
#include "currentloop/PlotPainter.h"
#include "currentloop/ResponsePlot.h"
#include "support/DriveFixture.h"
#include "support/WireLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace currentloop_testing {

using testing_support::describeRequest;
using testing_support::wire;

// The records come out in this order: writes to registers 0, 1 and 4 with the given texts, then
// W2=1, then the read recorded as R5x200. The arguments are pasted in as given, so callers must
// format them exactly as they appear on the wire.
inline const std::vector<std::string> kStepTestOnTheWire(const std::string& kp, const std::string& ki,
                                                         const std::string& current)
{
    return {"W0=" + kp, "W1=" + ki, "W4=" + current, "W2=1", "R5x200"};
}

// The Current Loop window open on the simulated drive, loaded and shown as
// the main window shows it, with the set-up traffic forgotten.
class CurrentLoopWindowTest : public ::testing::Test {
protected:
    testing_support::DriveRig rig;
    // This relies on rig being declared above ctx, so rig is built first.
    ui::ToolContext ctx = rig.context();
    // Members are destroyed in reverse order of declaration, so the window goes before ctx and
    // rig.
    std::unique_ptr<currentloop::CurrentLoopWindow> window;

    void open()
    {
        window = std::make_unique<currentloop::CurrentLoopWindow>(ctx);
        window->load();
        window->show();
    }
    void openAndForgetLoad()
    {
        open();
        // This must run after open(), or the load traffic would stay in the records.
        rig.clearRecords();
        rig.lamp.shown.clear();
    }

    QLineEdit* box(int index) const
    {
        // Index 2, for example, looks up "Text1(2)". findChild returns null when no child has that
        // name, and the helpers below dereference the result unchecked.
        return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(index));
    }
    QPushButton* manualTuning() const { return window->findChild<QPushButton*>(QStringLiteral("Command1")); }
    QPushButton* autoConfiguration() const { return window->findChild<QPushButton*>(QStringLiteral("Command2")); }
    currentloop::ResponsePlot* plot() const
    {
        return window->findChild<currentloop::ResponsePlot*>(QStringLiteral("Picture1"));
    }
    QTimer* dataSource() const { return window->findChild<QTimer*>(QStringLiteral("DataSource")); }

    void type(int index, const QString& text)
    {
        // Clearing first makes keyClicks replace the box's text rather than append to it.
        box(index)->clear();
        QTest::keyClicks(box(index), text);
    }
    void pressEnter(int index) { QTest::keyClick(box(index), Qt::Key_Return); }
    void typeAndEnter(int index, const QString& text)
    {
        type(index, text);
        pressEnter(index);
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons held)
    {
        // The global position is derived from the widget. sendEvent delivers the event
        // synchronously, so its effects are visible as soon as the call returns.
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // Lets queued work (a deferred close) run.
    void settle() { QCoreApplication::processEvents(); }

    int communicationErrors() const
    {
        // Counts message boxes that showed the communication-error text.
        return rig.boxes.count(drivelink::boxes::kCommunicationErrorText);
    }
};

} // namespace currentloop_testing
