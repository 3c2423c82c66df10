// The test client's test program: GoogleTest over a widgets application, headless, with private
// settings and data folders.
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
    QApplication::setApplicationName(QStringLiteral("TarvexZevoroClient"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    return RUN_ALL_TESTS();
}
