// The device layer's test program (the simulated printer's window needs a widgets application).
#include "TestSupport/WidgetTestMain.h"

int main(int argc, char **argv)
{
    return tarvex::test::runWidgetTests(argc, argv, [] {
        QApplication::setOrganizationName(QStringLiteral("TarvexTests"));
        QApplication::setApplicationName(QStringLiteral("DeviceModulesTests"));
    });
}
