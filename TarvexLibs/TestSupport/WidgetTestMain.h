#pragma once

// The main of a test program whose code needs a widgets application (windows, message boxes, the
// tray menu): GoogleTest over a headless QApplication with private settings and data folders.

#include "TestSupport/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tarvex::test {

// `nameApplication` sets the organisation and application names the code under test keeps its
// settings under; it runs once the application object exists.
inline int runWidgetTests(int argc, char **argv, const std::function<void()> &nameApplication)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    useTestEnvironment(home);

    QApplication app(argc, argv);
    nameApplication();
    return RUN_ALL_TESTS();
}

} // namespace tarvex::test
