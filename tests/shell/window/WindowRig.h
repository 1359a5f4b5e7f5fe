#pragma once

#include "shell/ConnectDialog.h"
#include "shell/MainWindow.h"
#include "shell/RememberedConnection.h"
#include "shell/StatusBar.h"
#include "shell/WaitingMessageWindow.h"
#include "support/DriveFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>

namespace window_testing {

// The main window over the simulated drive in virtual time, with the tool
// windows replaced by recorders: a test sees what the window had set up at the
// moment it would have shown one, and may act "while it is open".
struct WindowRig {
    testing_support::DriveRig rig;
    testing_support::FakeUrlOpener urls;
    QStringList opened;                      // tool windows in the order opened
    std::function<void()> whileToolWindowOpen;
    std::unique_ptr<shell::MainWindow> window;

    explicit WindowRig(drivelink::PortCatalog ports = drivelink::PortMap::windowsNames()) : rig(false)
    {
        // As on a computer the program has never run on.
        shell::forgetConnection();
        rig.presenter.reset();
        window = std::make_unique<shell::MainWindow>(rig.link, rig.boxes, urls, std::move(ports), recorders());
        window->show();
    }

    shell::ToolWindowOpeners recorders()
    {
        auto record = [this](const QString& name) {
            opened.append(name);
            if (whileToolWindowOpen)
                whileToolWindowOpen();
        };
        return {
            [record](ui::ToolContext&, QWidget*) { record(QStringLiteral("Current Loop")); },
            [record](ui::ToolContext&, quint16&, QWidget*, const std::function<void()>&) {
                record(QStringLiteral("Configurations"));
            },
            [record](ui::ToolContext&, ui::FileDialogs&, QWidget*) { record(QStringLiteral("Error Log")); },
        };
    }

    template <typename T>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }
    QAction* action(const QString& name) const { return find<QAction>(name); }
    shell::ConnectDialog* dialog() const { return window->connectDialog(); }
    QPushButton* openPort() const { return dialog()->findChild<QPushButton*>(QStringLiteral("openPort")); }
    QComboBox* portList() const { return dialog()->findChild<QComboBox*>(QStringLiteral("combo1(0)")); }

    // The progress window as the user sees it, or null.
    static shell::WaitingMessageWindow* progressWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<shell::WaitingMessageWindow*>(widget); progress && progress->isVisible())
                return progress;
        }
        return nullptr;
    }

    // Communication > Connect to Drive, then the dialog's button.
    void clickConnect()
    {
        window->connectToDriveCommand();
        openPort()->click();
    }
    // Toolbar buttons 1 and 2, like the Tools menu's items, come on once the
    // probe has let go of the line, at the next turn of the event loop.
    void connectDrive()
    {
        clickConnect();
        QCoreApplication::processEvents();
        rig.clearRecords();
    }

    static const QStringList& driveItems()
    {
        static const QStringList names{QStringLiteral("I_test"), QStringLiteral("mnuConfigurations"),
                                       QStringLiteral("mnuDownloadToDrive"), QStringLiteral("mnuReset")};
        return names;
    }
    static QStringList toolBarButtons()
    {
        QStringList names;
        for (int i = 1; i <= 5; ++i)
            names.append(QStringLiteral("Button(%1)").arg(i));
        return names;
    }
    // Whether every drive menu item and toolbar button has this availability.
    bool driveCommandsEnabled(bool enabled) const
    {
        for (const QString& name : driveItems() + toolBarButtons()) {
            if (action(name)->isEnabled() != enabled)
                return false;
        }
        return true;
    }
};

} // namespace window_testing
