// The entry of every window test: the application on Qt's offscreen platform, with a configuration
// folder of its own so that no test reads or writes the real user's settings, made before any test so
// that fixtures may hold widgets.
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    router::test::app();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
