// The main program's test program: GoogleTest over a widgets application (the user interface
// needs one), headless, with private settings and data folders.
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
    QApplication::setApplicationName(QStringLiteral("TarvexZevoro"));
    QApplication::setOrganizationName(QStringLiteral("TarvexPayments"));
    QApplication::setApplicationVersion(QStringLiteral("1.5.10"));
    return RUN_ALL_TESTS();
}
