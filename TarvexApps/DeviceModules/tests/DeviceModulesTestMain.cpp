// The device layer's test program: GoogleTest over a widgets application (the simulated
// printer's window), headless, with private settings and data folders.
#include "TestSupport/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    tarvex::test::useTestEnvironment(home);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TarvexTests"));
    QApplication::setApplicationName(QStringLiteral("DeviceModulesTests"));
    return RUN_ALL_TESTS();
}
