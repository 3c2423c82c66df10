/*
 * Runs GoogleTest cases under a QGuiApplication, preparing the private environment before
 * constructing it; listing the tests needs neither.
 */
#include "TestSupport/TestEnvironment.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    tarvex::test::useTestEnvironment(home);

    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
