// The Tools menu's configuration commands, driven through the main window's
// menu and the comparison dialog's widgets against the simulated drive in
// virtual time, with the file dialogs answered by the test.

#include "WindowRig.h"

#include "driveconfig/ConfigFile.h"
#include "drive/Registers.h"
#include "shell/ConfigurationComparison.h"
#include "support/CaseName.h"
#include "support/Fakes.h"
#include "support/WhenShown.h"
#include "driveconfig/SafetyBackups.h"
#include "support/WireLog.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace reg = drivelink::reg;
using drivelink::BoxAnswer;
using drivelink::BoxIcon;
using window_testing::WindowRig;

// What the comparison dialog showed: its title, summary, the registers of the
// rows marked "changed", a cell of a row, and the buttons on offer.
struct ComparisonSeen {
    // Only look() sets this, so it stays false when the comparison dialog never appears, as the
    // bad-file and cancelled-open tests expect.
    bool shown = false;
    QString title;
    QString summary;
    // Register numbers in the order their rows appear in the table. Tests compare this list to
    // kChanged with EXPECT_EQ, so the row order matters as well as the set.
    QList<quint16> changed;
    // Object names in the order findChildren returns the buttons. Tests compare exact lists such
    // as {"writeButton", "cancelButton"}, so both the order and the count count.
    QStringList buttons;
    // Keyed by the number parsed from the first cell. A later row with the same number replaces an
    // earlier one. A first cell that is not a number parses to 0.
    QMap<quint16, QStringList> rows;  // register -> the five cells
};

// Reads the dialog while it is still up, finding its parts by object name. The summary label, the
// table and the push buttons are looked up by the names the dialog gives them.
ComparisonSeen look(QWidget* dialog)
{
    ComparisonSeen seen;
    seen.shown = true;
    seen.title = dialog->windowTitle();
    // The summary label holds the sentence that tests match by prefix, such as "3 of 20 registers
    // differ…".
    seen.summary = dialog->findChild<QLabel*>(QStringLiteral("comparisonSummary"))->text();
    // Reads the model behind the table, not the painted view. Each cell is taken from the display
    // role's data() as text.
    const QAbstractItemModel* model = dialog->findChild<QTableView*>(QStringLiteral("comparisonTable"))->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        // The first cell holds the register number as text, for example "31", which becomes 31 for
        // PeakCurrent.
        const auto number = quint16(cells.first().toUInt());
        seen.rows.insert(number, cells);
        // Only rows whose last cell equals the model's changed mark are listed. An unchanged row,
        // such as IdleTime's with "" in the last cell, is kept in rows but not in changed.
        if (cells.last() == shell::ComparisonModel::kChangedMark)
            seen.changed.append(number);
    }
    // Every push button in the dialog is recorded, so a test can tell the write/cancel pair apart
    // from a lone close button.
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        seen.buttons.append(button->objectName());
    return seen;
}

// Presses the button found by object name through QPushButton::click(), which emits clicked as a
// user's press would.
void click(QWidget* dialog, const char* button)
{
    dialog->findChild<QPushButton*>(QLatin1String(button))->click();
}

// Escape as X11 delivers it, to whatever has the focus.
void pressEscape(QWidget* dialog)
{
    // Falls back to the dialog itself when no child has focus, so the key is never sent to a null
    // target.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    // The event carries both the key code and the escape character as text, so a handler that
    // looks at either one sees Escape. sendEvent delivers it at once, before this helper returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(target, &press);
}

// A drive with settings worth saving: 3 A, 16 micro steps, CW/CCW on falling
// edges, the input filter on at 0.5 ms, idle after a second.
const QList<driveconfig::RegisterValue> kDriveSettings{
    {reg::PeakCurrent, 3072}, {reg::MircoStep, 16},          {reg::PulseInputModeChoice, 3},
    {reg::FilterTime, 500},   {reg::FilteringEnable, 1},     {reg::IdleTime, 1000},
};

// A connected main window over the simulated drive, whose file dialogs are answered from `files`.
// The drive holds kDriveSettings before Connect, so every read returns those values.
class ToolsMenu : public ::testing::Test {
protected:
    // The order matters. The file dialogs and their hook go in first, then the register values,
    // then the connection. The save path is set last.
    ToolsMenu()
    {
        w.window->setFileDialogs(files);
        // Runs at every file-dialog ask and records whether all commands were off at that moment,
        // and whether the progress window was still showing.
        files.whenAsked = [this] {
            // everyCommandEnabled(false) is true only when every command is off, so each entry
            // here is true when the window had disabled everything during the ask.
            commandsOffWhenAsked.append(everyCommandEnabled(false));
            progressWindowWhenAsked = WindowRig::progressWindow() != nullptr;
        };
        // The values go into the drive before Connect, so any read that Connect or a later command
        // makes finds them.
        for (const auto& setting : kDriveSettings)
            w.rig.drive.setReg(setting.reg, setting.raw);
        w.connectDrive();
        // The items come on once Connect's probe has let go of the line.
        QCoreApplication::processEvents();
        // The default answer to every file dialog. Tests that clear it make the dialog answer with
        // an empty path, which the window treats as Cancel.
        files.path = dir.filePath(QStringLiteral("drive.json"));
    }

    // Runs a Tools menu item; answer works the comparison dialog when it shows.
    ComparisonSeen run(const char* item, const std::function<void(QWidget*)>& answer = pressEscape)
    {
        // Starts with shown false, so a run in which the dialog never opens returns that.
        ComparisonSeen seen;
        // The handler takes its snapshot before answering. seen therefore holds what was on screen
        // even though the answer closes the dialog.
        testing_support::WhenShown comparison(QStringLiteral("comparisonDialog"), [&](QWidget* dialog) {
            seen = look(dialog);
            answer(dialog);
        });
        // run returns seen right after trigger(), so the tests rely on the whole command,
        // comparison dialog included, finishing inside this call.
        w.action(QLatin1String(item))->trigger();
        return seen;
    }

    // Leaves drive.json holding kDriveSettings. It then forgets the save's traffic, boxes, asks
    // and command states, so a test counts only what follows.
    void saveThroughTheMenu()
    {
        run("mnuSaveDriveConfiguration");
        // Without this, the save's own register reads would count toward later wire() and frames()
        // checks.
        w.rig.clearRecords();
        files.asked.clear();
        commandsOffWhenAsked.clear();
    }

    // Every drive command, the toolbar and the Tools menu's configuration items.
    bool everyCommandEnabled(bool enabled) const
    {
        // Checks the drive commands first, then the three configuration items. It returns false at
        // the first one that does not match.
        if (!w.driveCommandsEnabled(enabled))
            return false;
        // mnuCommissioningReport is not in kConfigurationItems, so this helper never checks it.
        // The availability test checks it by name.
        for (const char* name : kConfigurationItems)
            if (w.action(QLatin1String(name))->isEnabled() != enabled)
                return false;
        return true;
    }

    // Returns an empty array when the file cannot be opened, so a missing file reads the same as
    // an empty one.
    QByteArray fileBytes() const
    {
        QFile file(files.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Truncates before writing, so a shorter spoiled file leaves none of the old content behind. A
    // failed ASSERT only returns from this helper.
    void writeFile(const QByteArray& bytes)
    {
        QFile file(files.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The three items that the Save/Load/Compare tests require to be on after a command, and off
    // while a file dialog asks.
    static constexpr const char* kConfigurationItems[] = {"mnuSaveDriveConfiguration", "mnuLoadDriveConfiguration",
                                                          "mnuCompareDriveWithFile"};

    // Declared first, so it exists before the constructor body builds the save path from it and is
    // destroyed after the window and the dialogs.
    QTemporaryDir dir;
    WindowRig w;
    // Answers the window's file dialogs. Tests set path, answers and whenAsked, and read asked
    // afterwards.
    testing_support::ScriptedFileDialogs files;
    // At each ask: whether every drive command was off, and whether the progress window was up.
    QList<bool> commandsOffWhenAsked;
    // Overwritten at every ask, so it holds the state at the last ask.
    bool progressWindowWhenAsked = false;
};

// The captions end in a single ellipsis character, not three dots.
TEST_F(ToolsMenu, entriesFollowTheTrafficMonitorWithTheirCaptions)
{
    EXPECT_EQ(w.action("mnuSaveDriveConfiguration")->text(), QStringLiteral("Save Drive Configuration…"));
    EXPECT_EQ(w.action("mnuLoadDriveConfiguration")->text(), QStringLiteral("Load Drive Configuration…"));
    EXPECT_EQ(w.action("mnuCompareDriveWithFile")->text(), QStringLiteral("Compare Drive with File…"));
    EXPECT_EQ(w.action("mnuCommissioningReport")->text(), QStringLiteral("Commissioning Report…"));
}

// --- availability ---------------------------------------------------------------

struct AvailabilityCase {
    // Used both as the gtest case name and in failure messages.
    const char* name;
    // When false, the window is never connected, and every configuration item must be off.
    bool connect;
    // Runs the check from inside runToolWindow while an error-log window is open.
    bool toolWindowOpen;
    // Takes the link's command slot before the check, so the line is busy when the menu opens.
    bool commandHoldsTheLine;
    // Goes through the connect command again after connecting. This case expects every item off
    // afterwards.
    bool closedAgain;
    // The enabled state each listed item must show. mnuTrafficMonitor is checked separately and
    // must always be on.
    bool available;
};

class ToolsMenuAvailability : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(ToolsMenuAvailability, configurationItemsWhenTheMenuOpens)
{
    // Each case builds its own WindowRig, so the cases share no window state.
    const AvailabilityCase& c = GetParam();
    WindowRig w;
    if (c.connect)
        w.connectDrive();
    QCoreApplication::processEvents();
    // Holds the command for the rest of the test, so the line is still taken while check runs.
    std::optional<drivelink::Link::Command> held;
    if (c.commandHoldsTheLine)
        held.emplace(std::move(*w.rig.link.tryBeginCommand()));
    // Reopens the connect command and presses its open-port button with the port already open.
    if (c.closedAgain) {
        w.window->connectToDriveCommand();
        w.openPort()->click();
    }
    // Emits aboutToShow directly, so the items are refreshed exactly as when the user opens the
    // Tools menu.
    const auto check = [&] {
        emit w.find<QMenu>(QStringLiteral("mnuTools"))->aboutToShow();
        // Button(1) and Button(2) are the toolbar's Open File and Save File, which must follow the
        // menu items.
        for (const char* name : {"mnuSaveDriveConfiguration", "mnuLoadDriveConfiguration", "mnuCompareDriveWithFile",
                                 "mnuCommissioningReport", "Button(1)", "Button(2)"})
            EXPECT_EQ(w.action(QLatin1String(name))->isEnabled(), c.available) << name;
        // The monitor is no drive command: always there.
        EXPECT_TRUE(w.action("mnuTrafficMonitor")->isEnabled());
    };
    // check runs while the tool window is open, not after it closes.
    if (c.toolWindowOpen)
        w.window->session().runToolWindow(ui::ToolWindow::ErrorLog, check);
    else
        check();
}

// The session says when a tool window opens and closes: the items follow
// without the menu being opened.
TEST_F(ToolsMenu, itemsFollowAToolWindowOpeningAndClosing)
{
    // Starts true, so the test also fails if the callback never runs.
    bool availableWhileOpen = true;
    w.window->session().runToolWindow(ui::ToolWindow::CurrentLoop, [&] {
        availableWhileOpen = w.action("mnuLoadDriveConfiguration")->isEnabled();
    });
    // The item is off while CurrentLoop is open, without aboutToShow ever being emitted.
    EXPECT_FALSE(availableWhileOpen);
    // Back on once runToolWindow returns and the window has closed.
    EXPECT_TRUE(w.action("mnuLoadDriveConfiguration")->isEnabled());
}

// caseName turns each case's name into the parameter name gtest prints.
INSTANTIATE_TEST_SUITE_P(Cases, ToolsMenuAvailability,
                         ::testing::Values(AvailabilityCase{"notConnected", false, false, false, false, false},
                                           AvailabilityCase{"connected", true, false, false, false, true},
                                           AvailabilityCase{"toolWindowOpen", true, true, false, false, false},
                                           AvailabilityCase{"commandHoldsTheLine", true, false, true, false, false},
                                           AvailabilityCase{"closedAgain", true, false, false, true, false}),
                         [](const auto& info) { return testing_support::caseName(info.param.name); });

// Open File and Save File on the toolbar are Load and Save Drive Configuration….
TEST_F(ToolsMenu, toolbarOpenAndSaveFileLoadAndSaveTheDrivesConfiguration)
{
    // Save through the toolbar. Its dialog title must be the menu item's, and the file must parse.
    run("Button(2)");
    EXPECT_EQ(files.asked, QStringList{"Save Drive Configuration"});
    ASSERT_TRUE(driveconfig::parseConfiguration(fileBytes()));

    // Load through the toolbar, using the default Escape answer in the comparison.
    const ComparisonSeen seen = run("Button(1)");
    EXPECT_EQ(files.asked, (QStringList{"Save Drive Configuration", "Load Drive Configuration"}));
    EXPECT_TRUE(seen.shown);
    // The comparison opened, since the file matches the drive, and Escape left the drive
    // untouched.
    EXPECT_TRUE(w.rig.drive.writes().isEmpty()) << "Escape in the comparison writes nothing";
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty()) << w.rig.boxes.texts().join(" | ").toStdString();
    // All commands are back on after both toolbar commands have finished.
    EXPECT_TRUE(everyCommandEnabled(true));
}

// Each command asks for a file once, so two asks give two entries. Both must show every command
// off.
TEST_F(ToolsMenu, menusAndToolbarAreOffWhileACommandRunsAndOnAfter)
{
    run("mnuSaveDriveConfiguration");
    // Compare offers only a close button, so the answer clicks that.
    run("mnuCompareDriveWithFile", [](QWidget* dialog) { click(dialog, "closeButton"); });
    EXPECT_EQ(commandsOffWhenAsked, (QList<bool>{true, true}));
    EXPECT_TRUE(everyCommandEnabled(true));
}

// --- save ---------------------------------------------------------------------------

TEST_F(ToolsMenu, saveReadsUnderTheProgressWindowThenWritesTheFile)
{
    // The callback samples the progress window's title during the clock's waits. The save's
    // register reads happen inside those waits.
    QString caption;
    w.rig.clock.duringWait(120, 1, [&] {
        if (const auto* progress = WindowRig::progressWindow())
            caption = progress->windowTitle();
    });
    // The caption variable stays empty if the progress window never shows during those waits.
    run("mnuSaveDriveConfiguration");

    // The title read here was captured while the registers were being read.
    EXPECT_EQ(caption, QStringLiteral("Reading KR7040 configuration"));
    EXPECT_EQ(files.asked, QStringList{"Save Drive Configuration"});
    // By the time the save dialog asks, the progress window is already gone.
    EXPECT_FALSE(progressWindowWhenAsked);
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    // Exactly one request per configuration register: each is read once and not retried.
    EXPECT_EQ(testing_support::wire(w.rig.drive).size(), driveconfig::configurationRegisters().size());
    // The file must parse, and every register must hold the value the simulated drive had.
    const auto saved = driveconfig::parseConfiguration(fileBytes());
    ASSERT_TRUE(saved) << saved.error.toStdString();
    for (quint16 number : driveconfig::configurationRegisters())
        EXPECT_EQ(saved.configuration->valueOf(number), w.rig.drive.reg(number)) << number;
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty()) << w.rig.boxes.texts().join(" | ").toStdString();
}

TEST_F(ToolsMenu, saveCancelledOrUnwritableLeavesNoFile)
{
    // An empty path is Cancel: nothing is written and no box is shown.
    files.path.clear();
    run("mnuSaveDriveConfiguration");
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());

    // A folder that is not there, then Cancel when the dialog comes back.
    const QString unwritable = dir.filePath(QStringLiteral("no such folder/drive.json"));
    // The first answer is a path inside a folder that does not exist. The second answer is an
    // empty path, which cancels the dialog that comes back.
    files.answers = QStringList{unwritable, QString()};
    run("mnuSaveDriveConfiguration");
    // One critical box for the failed write. The Cancel that follows adds none.
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    EXPECT_EQ(w.rig.boxes.shown().first().icon, BoxIcon::Critical);
    // The box starts with the chosen path and names the missing folder in native separators.
    EXPECT_TRUE(w.rig.boxes.shown().first().text.startsWith(
        unwritable + QStringLiteral(" was not written: the folder %1 does not exist")
                         .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("no such folder"))))))
        << w.rig.boxes.shown().first().text.toStdString();
    // Neither a file nor the missing folder was created in the temporary directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_TRUE(everyCommandEnabled(true));
}

// A place that cannot take the file: the reason, the dialog again, and the
// values already read saved at the second place (".json" added to a bare
// name) without a second reading of the drive.
TEST_F(ToolsMenu, aFailedSaveAsksAgainAndKeepsWhatWasRead)
{
    // The second answer has no extension, so the window saves to "second.json".
    const QString unwritable = dir.filePath(QStringLiteral("no such folder/drive.json"));
    files.answers = QStringList{unwritable, dir.filePath(QStringLiteral("second"))};
    run("mnuSaveDriveConfiguration");

    // The same dialog is asked twice: once at first, once after the failed write.
    EXPECT_EQ(files.asked, (QStringList{"Save Drive Configuration", "Save Drive Configuration"}));
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    // Only the first part of the reason is fixed, so the test matches its prefix and checks for
    // the request to pick another place.
    const QString text = w.rig.boxes.shown().first().text;
    EXPECT_TRUE(text.startsWith(unwritable + QStringLiteral(" was not written: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("choose another place"))) << text.toStdString();
    // One request per register proves the second save reused the values already read.
    EXPECT_EQ(testing_support::wire(w.rig.drive).size(), driveconfig::configurationRegisters().size())
        << "the drive was read once";
    const auto saved = driveconfig::loadConfiguration(dir.filePath(QStringLiteral("second.json")));
    ASSERT_TRUE(saved) << saved.error.toStdString();
    // 3072 is kDriveSettings' PeakCurrent, read before the failed write and kept for the second
    // place.
    EXPECT_EQ(saved.configuration->valueOf(reg::PeakCurrent), 3072);
    EXPECT_TRUE(everyCommandEnabled(true));
}

TEST_F(ToolsMenu, saveFromASilentDriveAsksForNoFile)
{
    // The drive answers no frame from here on.
    w.rig.drive.faults().silent = true;
    run("mnuSaveDriveConfiguration");
    // The read fails on its first register, so no save dialog is offered.
    EXPECT_TRUE(files.asked.isEmpty());
    // The first register's four attempts, then the link's one box.
    EXPECT_EQ(w.rig.drive.frames().size(), 4);
    EXPECT_EQ(w.rig.boxes.texts(), QStringList{drivelink::boxes::kCommunicationErrorText});
    // The progress window is closed after the failure.
    EXPECT_EQ(WindowRig::progressWindow(), nullptr);
    EXPECT_FALSE(QFile::exists(files.path));
    // The commands are enabled again after the failed read.
    EXPECT_TRUE(everyCommandEnabled(true));
}

// --- the round trip -----------------------------------------------------------------

// Saved, then changed on the drive: 31, 32 and 81 differ from the file.
class ToolsMenuRoundTrip : public ToolsMenu {
protected:
    // drive.json holds kDriveSettings, and then the drive alone is changed, so exactly three
    // registers differ between them.
    ToolsMenuRoundTrip()
    {
        saveThroughTheMenu();
        // 2150 is shown in the table as "2150 (2.10 A)".
        w.rig.drive.setReg(reg::PeakCurrent, 2150);
        w.rig.drive.setReg(reg::MircoStep, 4);
        w.rig.drive.setReg(reg::FilterTime, 0);
    }
    // Listed in the order the table shows them and the load writes them.
    const QList<quint16> kChanged{reg::PeakCurrent, reg::MircoStep, reg::FilterTime};
};

TEST_F(ToolsMenuRoundTrip, compareShowsExactlyTheChangedRegistersAndWritesNothing)
{
    // Compare's only button is Close, and clicking it ends the command.
    const ComparisonSeen seen = run("mnuCompareDriveWithFile", [](QWidget* dialog) { click(dialog, "closeButton"); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Compare Drive with File"));
    EXPECT_EQ(seen.changed, kChanged);
    // One row per backed-up register, changed or not. That is the "20" in the summary.
    EXPECT_EQ(seen.rows.size(), qsizetype(reg::kBackedUpRegisters.size()));
    // The cells are: number, name, drive value, file value, and the changed mark.
    EXPECT_EQ(seen.rows.value(reg::PeakCurrent),
              (QStringList{"31", "PeakCurrent", "2150 (2.10 A)", "3072 (3.00 A)", "changed"}));
    EXPECT_EQ(seen.rows.value(reg::FilterTime),
              (QStringList{"81", "Filter Time", "0 ms", "500 (0.5 ms)", "changed"}));
    // IdleTime is the same on both sides, so its mark cell is empty and it is left out of changed.
    EXPECT_EQ(seen.rows.value(reg::IdleTime), (QStringList{"79", "Idle time", "1000 ms", "1000 ms", ""}));
    EXPECT_EQ(seen.buttons, QStringList{"closeButton"});
    // The summary names the file by its base name, drive.json.
    EXPECT_TRUE(seen.summary.startsWith(QStringLiteral("3 of 20 registers differ between the drive and drive.json")));
    EXPECT_EQ(files.asked, QStringList{"Compare Drive with File"});
    // Compare never writes, even with three differences.
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

TEST_F(ToolsMenuRoundTrip, loadWritesTheChangedRegistersInResetOrderAndStoresOnYes)
{
    // Queues Yes for the first box the load shows, which is the store question.
    w.rig.boxes.answerNext(BoxAnswer::Yes);
    const ComparisonSeen seen = run("mnuLoadDriveConfiguration", [](QWidget* dialog) { click(dialog, "writeButton"); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Load Drive Configuration"));
    EXPECT_EQ(seen.changed, kChanged);
    // A load with differences offers Write and Cancel, not Close.
    EXPECT_EQ(seen.buttons, (QStringList{"writeButton", "cancelButton"}));

    // Filter Time is not in the factory-reset table: it comes last. Then the store.
    EXPECT_EQ(w.rig.drive.writtenRegisters(), (QList<quint16>{reg::PeakCurrent, reg::MircoStep, reg::FilterTime,
                                                              reg::StoreCommand}));
    // After the load, every configuration register matches the file again.
    const auto file = driveconfig::parseConfiguration(fileBytes());
    for (quint16 number : driveconfig::configurationRegisters())
        EXPECT_EQ(w.rig.drive.reg(number), file.configuration->valueOf(number)) << number;
    // Each write is read back before the next.
    const auto requests = testing_support::wire(w.rig.drive);
    // The last seven requests are the three write/read-back pairs and the store write.
    const std::vector<std::string> tail(requests.end() - 7, requests.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"W31=3072", "R31x1", "W32=16", "R32x1", "W81=500", "R81x1", "W12=1"}));
    // Two boxes: the store question, then its confirmation.
    ASSERT_EQ(w.rig.boxes.shown().size(), 2) << w.rig.boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(w.rig.boxes.shown().at(0).text.startsWith(QStringLiteral("3 registers were written and read back.")));
    // The store question defaults to No, so Enter does not store.
    EXPECT_EQ(w.rig.boxes.shown().at(0).defaultAnswer, BoxAnswer::No);
    EXPECT_EQ(w.rig.boxes.shown().at(1).text, QStringLiteral("The loaded configuration is stored in the drive."));
    EXPECT_TRUE(everyCommandEnabled(true));
}

// What changed in this session goes back on Write Changed Registers, and only
// that; the configuration it replaces is kept as a backup first. Nothing is
// read at Connect: a register written before it was ever read is read first.
TEST(BackToSessionStart, writesBackWhatTheSessionChangedReadingEachRegisterOnceBeforeItsFirstWrite)
{
    // Built without the fixture, so nothing in this session has been read or saved before the
    // writes below.
    WindowRig w;
    for (const auto& setting : kDriveSettings)
        w.rig.drive.setReg(setting.reg, setting.raw);
    w.connectDrive();
    {
        // The command is released at the closing brace, leaving the line free for the menu item.
        auto command = w.rig.link.tryBeginCommand();
        // Two writes to one register. Only the first is preceded by a read, so one read is enough
        // per register and session.
        w.rig.link.write(reg::PeakCurrent, quint16(2150));
        w.rig.link.write(reg::PeakCurrent, quint16(2200));
        w.rig.link.write(reg::FilterTime, quint16(0));
    }
    // 31 is read once before its first write, and 81 once before its own.
    EXPECT_EQ(testing_support::wire(w.rig.drive),
              (std::vector<std::string>{"R31x1", "W31=2150", "W31=2200", "R81x1", "W81=0"}));
    // The count before the command, so the test can check that exactly one backup is added.
    const qsizetype backups = driveconfig::backupFiles().size();
    // The No goes to the one box the command shows, so no store is sent.
    w.rig.boxes.answerNext(BoxAnswer::No);  // no store
    ComparisonSeen seen;
    QString heading;
    // Also reads the file column's header, which this command labels with the session start
    // instead of a file name.
    testing_support::WhenShown comparison(QStringLiteral("comparisonDialog"), [&](QWidget* dialog) {
        seen = look(dialog);
        heading = dialog->findChild<QTableView*>(QStringLiteral("comparisonTable"))
                      ->model()
                      ->headerData(shell::ComparisonModel::FileColumn, Qt::Horizontal)
                      .toString();
        click(dialog, "writeButton");
    });
    // The menu item runs without a file dialog, since the session start replaces the file.
    w.action("mnuBackToSessionStart")->trigger();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Back to Session Start"));
    EXPECT_EQ(heading, QStringLiteral("At session start"));
    EXPECT_TRUE(seen.summary.contains(QStringLiteral("the drive on COM1"))) << seen.summary.toStdString();
    // Only the two registers written in this session differ. 2200 is what the drive now holds, and
    // 3072 is what it held at start.
    EXPECT_EQ(seen.changed, (QList<quint16>{reg::PeakCurrent, reg::FilterTime}));
    EXPECT_EQ(seen.rows.value(reg::PeakCurrent),
              (QStringList{"31", "PeakCurrent", "2200 (2.15 A)", "3072 (3.00 A)", "changed"}));

    // The three earlier writes, then one write-back each for 31 and 81.
    EXPECT_EQ(w.rig.drive.writtenRegisters(), (QList<quint16>{reg::PeakCurrent, reg::PeakCurrent, reg::FilterTime,
                                                              reg::PeakCurrent, reg::FilterTime}));
    // Both registers hold their session-start values again.
    EXPECT_EQ(w.rig.drive.reg(reg::PeakCurrent), 3072);
    EXPECT_EQ(w.rig.drive.reg(reg::FilterTime), 500);
    // Exactly one new backup, the last in the list.
    ASSERT_EQ(driveconfig::backupFiles().size(), backups + 1);
    const auto kept = driveconfig::loadConfiguration(driveconfig::backupFiles().last());
    ASSERT_TRUE(kept) << kept.error.toStdString();
    // The backup is taken after the session's writes and before the write-back, so it holds 2200.
    EXPECT_EQ(kept.configuration->valueOf(reg::PeakCurrent), 2200) << "what the drive held before";
    // A single box reports the write-back and names the backup. The queued No answers it.
    ASSERT_EQ(w.rig.boxes.shown().size(), 1) << w.rig.boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(w.rig.boxes.shown().at(0).text.startsWith(
        QStringLiteral("Written and read back: PeakCurrent (31) = 3072, Filter Time (81) = 500.")))
        << w.rig.boxes.shown().at(0).text.toStdString();
    EXPECT_EQ(w.rig.boxes.shown().at(0).informativeText,
              "The configuration the drive held before is saved in "
                  + QDir::toNativeSeparators(driveconfig::backupFiles().last()));
    // The commands are enabled again after the write-back.
    EXPECT_TRUE(w.driveCommandsEnabled(true));
}

// A session is one connection: what the last one read is not this one's start.
TEST(BackToSessionStart, withNothingReadInThisSessionSaysSoAndTouchesNothing)
{
    // The value read in this first connection must not count as the start of the next one.
    WindowRig w;
    w.connectDrive();
    {
        auto command = w.rig.link.tryBeginCommand();
        w.rig.link.write(reg::PeakCurrent, quint16(2150));
    }
    // Disconnecting and connecting again begins a new session.
    w.window->disconnectCommand();
    w.connectDrive();
    w.action("mnuBackToSessionStart")->trigger();
    // No frame at all: the command checks the session first, and neither reads nor writes.
    EXPECT_TRUE(w.rig.drive.frames().isEmpty()) << "not even a read";
    ASSERT_EQ(w.rig.boxes.shown().size(), 1);
    // The message names the port and says that nothing was written.
    EXPECT_EQ(w.rig.boxes.shown().at(0).text,
              QStringLiteral("Nothing of the drive on COM1 has been read in this session yet, so there is no "
                             "configuration to go back to. Nothing was written to the drive."));
}

// No to the store question: the three registers are written, and no StoreCommand follows.
TEST_F(ToolsMenuRoundTrip, loadAnsweredNoToTheStoreSendsNoStore)
{
    w.rig.boxes.answerNext(BoxAnswer::No);
    run("mnuLoadDriveConfiguration", [](QWidget* dialog) { click(dialog, "writeButton"); });
    EXPECT_EQ(w.rig.drive.writtenRegisters(), kChanged);
    // Only the store question box appears; no confirmation follows a No.
    EXPECT_EQ(w.rig.boxes.shown().size(), 1);
}

TEST_F(ToolsMenuRoundTrip, loadCancelledInTheComparisonWritesNothing)
{
    // Escape and Cancel both end the load. Records are not cleared between the two runs, so the
    // checks cover both together.
    for (const auto& answer : {std::function<void(QWidget*)>(pressEscape),
                               std::function<void(QWidget*)>([](QWidget* d) { click(d, "cancelButton"); })}) {
        const ComparisonSeen seen = run("mnuLoadDriveConfiguration", answer);
        EXPECT_TRUE(seen.shown);
        EXPECT_TRUE(w.rig.drive.writes().isEmpty());
        EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
    }
    EXPECT_TRUE(everyCommandEnabled(true));
}

// Cancel is the default button, so Return triggers Cancel and not Write.
TEST_F(ToolsMenuRoundTrip, enterInTheComparisonCancelsRatherThanWrites)
{
    run("mnuLoadDriveConfiguration", [](QWidget* dialog) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(dialog, &press);
    });
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
}

// The file was just saved from the same drive, so no register differs.
TEST_F(ToolsMenu, loadOfTheDrivesOwnValuesOffersOnlyClose)
{
    saveThroughTheMenu();
    const ComparisonSeen seen = run("mnuLoadDriveConfiguration", [](QWidget* dialog) { click(dialog, "closeButton"); });
    EXPECT_TRUE(seen.changed.isEmpty());
    EXPECT_EQ(seen.buttons, QStringList{"closeButton"});
    // The summary uses the file's base name.
    EXPECT_EQ(seen.summary, QStringLiteral("The drive already holds every value of drive.json."));
    EXPECT_TRUE(w.rig.drive.writes().isEmpty());
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

// The drive goes silent once PeakCurrent has been written and read back.
TEST_F(ToolsMenuRoundTrip, driveStoppingHalfwayNamesTheRegistersWrittenAndNot)
{
    // Latches true at the write of 31. From the read-back that follows it, the drive stops
    // answering.
    bool peakCurrentWritten = false;
    // The connection has no context object. It stays live for the rest of the test and sees every
    // request the link sends.
    QObject::connect(&w.rig.link, &drivelink::Link::requestSent, [&](const QByteArray& frame) {
        const std::string request = testing_support::describeRequest(frame);
        peakCurrentWritten = peakCurrentWritten || request == "W31=3072";
        // Its read-back is answered; nothing after it is.
        if (peakCurrentWritten && request == "R31x1")
            w.rig.drive.faults().silent = true;
    });
    // Write is clicked, and the load runs until the drive stops answering.
    run("mnuLoadDriveConfiguration", [](QWidget* dialog) { click(dialog, "writeButton"); });

    // 31 was written and confirmed. 32 keeps the fixture's 4, because the silent drive does not
    // take the write.
    EXPECT_EQ(w.rig.drive.reg(reg::PeakCurrent), 3072);
    EXPECT_EQ(w.rig.drive.reg(reg::MircoStep), 4);
    // First the link's communication error box, then the load's report.
    ASSERT_EQ(w.rig.boxes.shown().size(), 2) << w.rig.boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(w.rig.boxes.shown().at(0).text, drivelink::boxes::kCommunicationErrorText);
    const auto& report = w.rig.boxes.shown().at(1);
    // The value sent to MircoStep is named as sent, not as held.
    EXPECT_EQ(report.text, QStringLiteral("The load stopped: MircoStep (32): 16 sent, not confirmed.\n\n"
                                          "Written and read back: PeakCurrent (31) = 3072\n"
                                          "Not sent: Filter Time (81)"));
    // The report box carries the load's title and a critical icon.
    EXPECT_EQ(report.title, QStringLiteral("Load Drive Configuration"));
    EXPECT_EQ(report.icon, BoxIcon::Critical);
    // The progress window is gone once the load stops.
    EXPECT_EQ(WindowRig::progressWindow(), nullptr);
    // No store after a stopped load.
    EXPECT_FALSE(w.rig.drive.writtenRegisters().contains(reg::StoreCommand));
}

// The adapter is pulled while MircoStep is written: the load stops there, the
// report still names what was written, and the commands stay off as after Close.
TEST_F(ToolsMenuRoundTrip, lineLostDuringALoadLeavesTheCommandsOff)
{
    // The port vanishes when the request to write 16 to 32 is sent, so that write is never
    // confirmed.
    QObject::connect(&w.rig.link, &drivelink::Link::requestSent, [&](const QByteArray& frame) {
        if (testing_support::describeRequest(frame) == "W32=16")
            w.rig.port.vanish();
    });
    run("mnuLoadDriveConfiguration", [](QWidget* dialog) { click(dialog, "writeButton"); });
    // Lets the lost-line notice be delivered before the boxes are counted.
    QCoreApplication::processEvents();

    const QStringList texts = w.rig.boxes.texts();
    // The order of the two boxes is not asserted: each text is only looked for in the list.
    EXPECT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The load stopped: MircoStep (32): 16 sent, not confirmed.\n\n"
                                              "Written and read back: PeakCurrent (31) = 3072\n"
                                              "Not sent: Filter Time (81)")))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The line to the drive was lost (COM1). "
                                              "Check the cable or adapter, then click Reconnect.")));
    // After the line is lost, everything stays off, as after Close.
    EXPECT_TRUE(everyCommandEnabled(false));
}

// --- bad files ------------------------------------------------------------------

struct BadFileCase {
    // Used as the case name and by PrintTo.
    const char* name;
    std::function<QByteArray(QByteArray)> spoil;  // the saved file in, the bad one out
    // The file's own message, which the box puts between the path and "Nothing was written".
    const char* message;
    bool driveRead;  // only the input-mode check needs the drive's value
};
// gtest prints the case name instead of the bytes of a struct that holds a std::function.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// Adds parameters to the ToolsMenu fixture, so each case starts from a connected window over the
// simulated drive.
class ToolsMenuBadFile : public ToolsMenu, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(ToolsMenuBadFile, getsTheFilesMessageAndWritesNothing)
{
    // Saves a valid file first, then overwrites it with the spoiled bytes.
    saveThroughTheMenu();
    writeFile(GetParam().spoil(fileBytes()));
    for (const char* item : {"mnuLoadDriveConfiguration", "mnuCompareDriveWithFile"}) {
        // Records are cleared before each item, so each item must show its own single box.
        w.rig.clearRecords();
        const ComparisonSeen seen = run(item);
        // A bad file stops the command before the comparison dialog opens.
        EXPECT_FALSE(seen.shown) << item;
        ASSERT_EQ(w.rig.boxes.shown().size(), 1) << item;
        const auto& box = w.rig.boxes.shown().first();
        EXPECT_EQ(box.icon, BoxIcon::Critical);
        EXPECT_EQ(box.text, QStringLiteral("%1\n\n%2\n\nNothing was written to the drive.")
                                .arg(QDir::toNativeSeparators(files.path), QLatin1String(GetParam().message)));
        EXPECT_TRUE(w.rig.drive.writes().isEmpty()) << item;
        // No frame at all unless the check needs the drive's current value, as with the input-mode
        // bits.
        EXPECT_EQ(w.rig.drive.frames().isEmpty(), !GetParam().driveRead) << item;
        EXPECT_TRUE(everyCommandEnabled(true));
    }
}

// bytes is taken by value, so the caller's array is not changed. replace() swaps every occurrence.
QByteArray replaced(QByteArray bytes, const char* from, const char* to)
{
    return bytes.replace(from, to);
}

// The trailing newline in the input-mode case makes only an exact "3" match, not the start of
// "3072".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsMenuBadFile,
    ::testing::Values(
        BadFileCase{"empty", [](QByteArray) { return QByteArray(); }, "the file is empty", false},
        BadFileCase{"outOfRange",
                    [](QByteArray b) { return replaced(b, "\"value\": 3072", "\"value\": 9000"); },
                    "PeakCurrent: 9000 is outside 102 to 8397", false},
        BadFileCase{"unknownRegisterName",
                    [](QByteArray b) { return replaced(b, "\"MircoStep\"", "\"MicroStep\""); },
                    "register entry 4: unknown register name \"MicroStep\"", false},
        BadFileCase{"newerVersion", [](QByteArray b) { return replaced(b, "\"version\": 1", "\"version\": 2"); },
                    "version 2 is not supported (this program reads version 1)", false},
        // Bits beyond 0 to 2 of 255 belong to the drive: known only once it is read.
        BadFileCase{"inputModeBitsTheDriveDoesNotHold",
                    [](QByteArray b) { return replaced(b, "\"value\": 3\n", "\"value\": 259\n"); },
                    "Pulse input mode choice: 259 sets bits beyond 0 to 2 that the drive does not hold", true}),
    [](const auto& info) { return testing_support::caseName(info.param.name); });

// Cancelling the open dialog sends no frame and shows no box for either item.
TEST_F(ToolsMenu, openCancelledSendsNothing)
{
    files.path.clear();
    for (const char* item : {"mnuLoadDriveConfiguration", "mnuCompareDriveWithFile"})
        EXPECT_FALSE(run(item).shown);
    EXPECT_TRUE(w.rig.drive.frames().isEmpty());
    EXPECT_TRUE(w.rig.boxes.shown().isEmpty());
}

// --- the dialog ---------------------------------------------------------------------

TEST_F(ToolsMenuRoundTrip, comparisonControlsAreNamedAndCancelIsTheDefault)
{
    // Starts false, so the check fails if the callback never runs.
    bool cancelDefault = false;
    // Starts true for the same reason: a callback that never runs must fail the test.
    bool writeDefault = true;
    QStringList unnamed;
    run("mnuLoadDriveConfiguration", [&](QWidget* dialog) {
        cancelDefault = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isDefault();
        writeDefault = dialog->findChild<QPushButton*>(QStringLiteral("writeButton"))->isDefault();
        for (const QWidget* control : dialog->findChildren<QWidget*>()) {
            // Unnamed children and Qt's own "qt_" children are skipped. Every other child needs an
            // accessible name.
            if (!control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_"))
                && control->accessibleName().isEmpty())
                unnamed.append(control->objectName());
        }
        // The dialog itself must have an accessible name too.
        if (dialog->accessibleName().isEmpty())
            unnamed.append(dialog->objectName());
        // Escape closes the dialog without writing.
        pressEscape(dialog);
    });
    EXPECT_TRUE(cancelDefault);
    EXPECT_FALSE(writeDefault);
    // Failures list the object names that lack an accessible name.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}

} // namespace
