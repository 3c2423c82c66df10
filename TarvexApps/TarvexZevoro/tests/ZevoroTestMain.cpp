// The test program of the user interface (the tray menu and the count-down box need a widgets
// application).
#include "TestSupport/WidgetTestMain.h"

int main(int argc, char **argv)
{
    return tarvex::test::runWidgetTests(argc, argv, [] {
        QApplication::setOrganizationName(QStringLiteral("TarvexTests"));
        QApplication::setApplicationName(QStringLiteral("TarvexZevoroTests"));
    });
}
