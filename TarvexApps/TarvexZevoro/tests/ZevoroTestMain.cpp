// The test program of the user interface: GoogleTest over a widgets application (the tray menu
// and the count-down box need one), headless, with private settings and data folders.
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
    QApplication::setApplicationName(QStringLiteral("TarvexZevoroTests"));
    return RUN_ALL_TESTS();
}
