/*
 * Runs the key service under its default name until stopped.
 */
#include "TarvexService/VirurarivevIvadadAvedazo.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tarvex::VirurarivevIvadadAvedazo service;
    return service.exec();
}
