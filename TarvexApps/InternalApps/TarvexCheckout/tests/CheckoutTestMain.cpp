// The checkout's test program.
#include "TestSupport/WidgetTestMain.h"

int main(int argc, char **argv)
{
    // The lambda gives the name and version that the form tests expect in the window title and
    // initialisation request.
    return tarvex::test::runWidgetTests(argc, argv, [] {
        QApplication::setOrganizationName(QStringLiteral("TarvexTests"));
        QApplication::setApplicationName(QStringLiteral("TarvexHomologCheckout"));
        QApplication::setApplicationVersion(QStringLiteral("1.5.10"));
    });
}
