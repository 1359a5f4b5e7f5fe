// The Tools menu's configuration round trip through the whole program (main
// window, link, QtSerialPort, QtClock) against kr7040-sim on a pseudo-terminal,
// in real time: Save, change the drive, Compare, Load.

#include "ProgramRig.h"
#include "WhenShown.h"
#include "driveconfig/ConfigFile.h"
#include "drive/Registers.h"
#include "shell/ConfigurationComparison.h"
#include "support/Fakes.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace reg = drivelink::reg;
using drivelink::BoxAnswer;

// The registers of the rows the comparison marks "changed".
QList<quint16> changedRows(QWidget* dialog)
{
    const QAbstractItemModel* model = dialog->findChild<QTableView*>(QStringLiteral("comparisonTable"))->model();
    QList<quint16> changed;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, shell::ComparisonModel::ChangedColumn).data() == shell::ComparisonModel::kChangedMark)
            changed.append(quint16(model->index(row, shell::ComparisonModel::RegisterColumn).data().toUInt()));
    return changed;
}

class ToolsMenuLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.start({QStringLiteral("--register=31=3072"), QStringLiteral("--register=32=16"),
                                   QStringLiteral("--register=81=500")}))
            << program.errorText().toStdString();
        ASSERT_TRUE(program.connectDirectly()) << program.errorText().toStdString();
        // Pacing is not under test here: 20 ms between frames keeps the three
        // full reads of the configuration short.
        program.link().setInterFrameDelayMs(20);
        program.window().setFileDialogs(files);
    }

    // Runs a Tools menu item; the comparison, when it shows, is looked at and
    // answered with the button named.
    QList<quint16> run(const char* item, const char* button)
    {
        QList<quint16> changed{0xFFFF};
        e2e::WhenShown comparison(QStringLiteral("comparisonDialog"), [&](QWidget* dialog) {
            changed = changedRows(dialog);
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        program.window().findChild<QAction*>(QLatin1String(item))->trigger();
        return changed;
    }

    quint16 driveValue(quint16 number)
    {
        return program.link().read(number).unsignedRegister();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("drive.json"));
    testing_support::ScriptedFileDialogs files{path};  // every file dialog answered with one path
    testing_support::RecordingMessageBoxes boxes;
    testing_support::FakeUrlOpener urls;
    e2e::ProgramRig program{boxes, urls};
};

TEST_F(ToolsMenuLine, savedChangedComparedAndLoadedBack)
{
    run("mnuSaveDriveConfiguration", "");
    const auto saved = driveconfig::loadConfiguration(path);
    ASSERT_TRUE(saved) << saved.error.toStdString();
    EXPECT_EQ(saved.configuration->valueOf(reg::PeakCurrent), 3072);
    EXPECT_EQ(saved.configuration->valueOf(reg::FilterTime), 500);

    ASSERT_TRUE(program.link().write(reg::PeakCurrent, quint16(2150)));
    ASSERT_TRUE(program.link().write(reg::FilterTime, quint16(0)));
    const QList<quint16> expected{reg::PeakCurrent, reg::FilterTime};
    EXPECT_EQ(run("mnuCompareDriveWithFile", "closeButton"), expected);
    EXPECT_EQ(driveValue(reg::PeakCurrent), 2150);

    boxes.answerNext(BoxAnswer::No);  // no store
    EXPECT_EQ(run("mnuLoadDriveConfiguration", "writeButton"), expected);
    for (quint16 number : driveconfig::configurationRegisters())
        EXPECT_EQ(driveValue(number), saved.configuration->valueOf(number)) << number;
    ASSERT_EQ(boxes.shown().size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.shown().first().text.startsWith(QStringLiteral("2 registers were written and read back.")));
}

} // namespace
