// The tests' entry: a Qt application object (the model is a QObject on the main thread and its main
// queue is serviced by the Qt event loop) and a configuration folder of the test's own, so that no test
// ever reads or writes the real user's preferences.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/tolvi-router-config-XXXXXX"));
    if (!config.isValid())
        return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
