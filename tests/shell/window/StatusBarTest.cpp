#include "shell/OverrideCursorPointer.h"
#include "shell/StatusBar.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder beside "the executable" with the two lamps as the program ships
// them ("lamp01.bmp" green, "Lamp02.bmp" red) and a file that is no bitmap.
struct LampFolder {
    QTemporaryDir dir;
    LampFolder()
    {
        saveLamp(QStringLiteral("lamp01.bmp"), Qt::green);
        saveLamp(QStringLiteral("Lamp02.bmp"), Qt::red);
        QFile broken(dir.filePath(QStringLiteral("broken.bmp")));
        if (broken.open(QIODevice::WriteOnly))
            broken.write("not a bitmap");
    }
    void saveLamp(const QString& name, Qt::GlobalColor colour) const
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        image.save(dir.filePath(name), "BMP");
    }
};

QColor lampColour(const shell::StatusBar& bar)
{
    const QPixmap picture = bar.findChild<QLabel*>(QStringLiteral("Panel(2).Picture"))->pixmap();
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
}

} // namespace

TEST(StatusBarText, panelTwoHoldsTheLastText)
{
    shell::StatusBar bar;
    EXPECT_TRUE(bar.statusText().isEmpty());
    bar.setStatusText(QStringLiteral("Wait..."));
    bar.setStatusText(QStringLiteral("Ready..."));
    EXPECT_EQ(bar.statusText(), QStringLiteral("Ready..."));
}

TEST(StatusBarLamp, namesMatchWhateverTheCaseAndMissingOnesChangeNothing)
{
    LampFolder folder;
    ASSERT_TRUE(folder.dir.isValid());
    struct Case {
        const char* name;
        QColor colourAfter;
    };
    // Each step starts from the picture the step before left.
    const Case steps[] = {
        {"\\Lamp02.bmp", Qt::red},   {"\\lamp01.bmp", Qt::green}, {"lamp02.bmp", Qt::red},
        {"lamp03.bmp", Qt::red},     {"LAMP01.BMP", Qt::green},   {"broken.bmp", Qt::green},
        {"", Qt::green},
    };
    shell::StatusBar bar(folder.dir.path());
    EXPECT_FALSE(lampColour(bar).isValid());
    for (const Case& step : steps) {
        bar.showLamp(QLatin1String(step.name));
        EXPECT_EQ(lampColour(bar), step.colourAfter) << step.name;
    }
}

// A build keeps the lamps beside the executables; an installed program finds
// them in share/axivane beside its bin folder, wherever the prefix is.
TEST(StatusBarLamp, folderIsTheProgramsOwnInABuildAndShareAxivaneOnceInstalled)
{
    LampFolder build;
    EXPECT_EQ(shell::lampBitmapFolder(build.dir.path()), build.dir.path());

    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    EXPECT_EQ(shell::lampBitmapFolder(prefix.filePath(QStringLiteral("bin"))),
              prefix.filePath(QStringLiteral("share/axivane")));
}

TEST(BusyPointer, oneSettingWhateverTheCallsBefore)
{
    shell::OverrideCursorPointer pointer;
    pointer.setBusy(true);
    pointer.setBusy(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    pointer.setBusy(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A window that put up its own pointer does not leave it behind either.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    pointer.setBusy(true);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    pointer.setBusy(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
