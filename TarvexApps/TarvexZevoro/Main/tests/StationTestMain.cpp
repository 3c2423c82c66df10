// The main program's test program (the user interface needs a widgets application).
#include "TestSupport/WidgetTestMain.h"

int main(int argc, char **argv)
{
    return tarvex::test::runWidgetTests(argc, argv, [] {
        QApplication::setApplicationName(QStringLiteral("TarvexZevoro"));
        QApplication::setOrganizationName(QStringLiteral("TarvexPayments"));
        QApplication::setApplicationVersion(QStringLiteral("1.5.10"));
    });
}
