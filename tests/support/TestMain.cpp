#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The one main of every test program. Widget tests need no display; test
// discovery runs the programs at build time, outside the environment CTest
// gives them, so offscreen is the default here too.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tests close windows, the main window among them; that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Settings the program keeps (the sampling period) go to a directory of
    // this run, never to the user's own.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // So do the files kept in the user's data folder (the automatic backups),
    // for this program and for the programs it starts.
    qputenv("XDG_DATA_HOME", QDir(settingsDir.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
