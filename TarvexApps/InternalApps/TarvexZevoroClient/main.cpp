// The file-exchange test client: plays the point-of-sale side of the request and answer files
// against a terminal program that runs from the same folder.

#include "ClientLog.h"
#include "MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    qInstallMessageHandler(tarvex::logToFile);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zevoro Client"));

    tarvex::MainWindow window;
    window.show();
    return QApplication::exec();
}
