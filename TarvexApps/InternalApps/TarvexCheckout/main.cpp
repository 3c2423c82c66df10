// The homologation checkout: one window that drives the payment library directly, without the
// main program, for certification runs.

#include "MainWindow.h"

#include "TarvexLog/Controller/Logger.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvexHomologCheckout"));
    QApplication::setOrganizationName(QStringLiteral("TarvexPayments"));
    // The version as the library compares it: without any "v".
    QApplication::setApplicationVersion(QStringLiteral("1.5.10").remove(QLatin1Char('v')));

    tarvex::Logger::init();
    qDebug() << " == Starting Homolog Checkout ==";

    tarvex::MainWindow window;
    window.show();
    return QApplication::exec();
}
