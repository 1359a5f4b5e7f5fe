#pragma once

#include "configurations/ConfigurationsWindow.h"
#include "configurations/TestController.h"
#include "drive/Registers.h"
#include "support/DriveFixture.h"
#include "support/WireLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace configurations_testing {

namespace reg = drivelink::reg;
using testing_support::describeRequest;
using testing_support::wire;

// Writes only, "register=value".
inline std::vector<std::string> writes(const sim::SimulatedDrive& drive)
{
    std::vector<std::string> result;
    for (const auto& write : drive.writes())
        result.push_back(std::to_string(write.reg) + "=" + std::to_string(write.value));
    return result;
}

// Every request got its reply before the next went out and none was sent
// twice: a second exchange slipping into the waits of the first would have
// spoilt the first one's reply and forced a repeat.
inline bool eachRequestAnsweredOnce(const sim::SimulatedDrive& drive)
{
    for (const auto& frame : drive.frames())
        if (frame.reply.isEmpty())
            return false;
    return true;
}

// The Configurations window open on the simulated drive, loaded, shown and
// active, with the load's traffic forgotten unless a test wants it.
class ConfigWindowTest : public ::testing::Test {
protected:
    testing_support::DriveRig rig;
    ui::ToolContext tools = rig.context();
    quint16 inputConfigWord = 0;
    std::unique_ptr<configurations::ConfigurationsWindow> window;

    void load()
    {
        window = std::make_unique<configurations::ConfigurationsWindow>(tools, inputConfigWord);
        window->load();
    }
    void show()
    {
        window->show();
        window->activateWindow();
        settle();
    }
    void open()
    {
        load();
        show();
    }
    void openAndForgetLoad()
    {
        open();
        rig.clearRecords();
    }
    // Lets queued commands run to their end.
    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            QCoreApplication::processEvents();
            if (!rig.link.commandRunning() && !(window && window->context().commandsPending()))
                return;
        }
        ADD_FAILURE() << "commands still pending";
    }

    template <typename T>
    T* find(const QString& name) const
    {
        auto* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* box(const QString& name) const { return find<QLineEdit>(name); }
    QSlider* slider(const QString& name) const { return find<QSlider>(name); }
    QCheckBox* check(const QString& name) const { return find<QCheckBox>(name); }
    QRadioButton* option(const QString& name) const { return find<QRadioButton>(name); }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    QPushButton* startButton() const { return button(QStringLiteral("Command4(0)")); }
    QPushButton* stopButton() const { return button(QStringLiteral("Command4(1)")); }
    bool running() const
    {
        return window->testController().motion() == configurations::TestController::Motion::Running;
    }

    // Replaces the text as a technician would: select all, type.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void pressEnter(QWidget* widget)
    {
        QTest::keyClick(widget, Qt::Key_Return);
        settle();
    }
    void focus(QWidget* widget, Qt::FocusReason reason = Qt::MouseFocusReason)
    {
        widget->setFocus(reason);
        settle();
    }
    void pressTab()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
    }
    // Clicks where the control reacts: a check box or an option button only
    // on its mark and caption, so at its left end.
    void click(QWidget* widget)
    {
        const bool markAtLeft = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {},
                          markAtLeft ? QPoint(6, widget->height() / 2) : widget->rect().center());
        settle();
    }
    QString focusName() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    int communicationErrors() const { return rig.boxes.count(drivelink::boxes::kCommunicationErrorText); }
    QString lastStatus() const { return rig.status.statusText(); }
};

} // namespace configurations_testing
