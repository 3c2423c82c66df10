// The test client's test program.
#include "TestSupport/WidgetTestMain.h"

int main(int argc, char **argv)
{
    return tarvex::test::runWidgetTests(argc, argv, [] {
        // This name becomes the title of the client's message boxes, which the tests compare.
        QApplication::setApplicationName(QStringLiteral("TarvexZevoroClient"));
        QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    });
}
