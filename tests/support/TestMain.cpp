#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace {

// Points home and every per-user folder (settings, data, cache, state, the
// runtime folder) into one folder of this run, through the environment, so
// that Qt in this process and every program a test starts (axivane-cli,
// kr7040-sim) keep what they keep there. Test programs running side by side
// (ctest -j) then never share a settings file or a data folder, and none
// touches the user's own.
bool keepUserFilesIn(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const QByteArray path = home.path().toLocal8Bit();
    qputenv("HOME", path);
    const std::pair<const char*, const char*> folders[]{{"XDG_CONFIG_HOME", "/.config"},
                                                       {"XDG_DATA_HOME", "/.local/share"},
                                                       {"XDG_CACHE_HOME", "/.cache"},
                                                       {"XDG_STATE_HOME", "/.local/state"}};
    for (const auto& [variable, folder] : folders)
        qputenv(variable, path + folder);
    // QTemporaryDir makes the folder private (0700), as Qt wants a runtime folder.
    qputenv("XDG_RUNTIME_DIR", path);
    return true;
}

} // namespace

// The one main of every test program. Widget tests need no display; test
// discovery runs the programs outside the environment CTest gives them, so
// offscreen is the default here too.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before QApplication, which reads some of these as it starts.
    const QTemporaryDir home;
    if (!keepUserFilesIn(home)) {
        std::fprintf(stderr, "no temporary folder for this run's settings: %s\n",
                     qPrintable(home.errorString()));
        return 1;
    }
    QApplication app(argc, argv);
    // Tests close windows, the main window among them; that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
