// The entry of the window tests that run on the routing model: the Qt application on the offscreen
// platform, and a configuration folder of the tests' own, so that no test ever reads or writes the real
// user's preferences.
#include "WindowTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/tolvi-router-config-XXXXXX"));
    if (!config.isValid())
        return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    router::test::app();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
