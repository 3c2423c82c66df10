/*
 * Runs a service in the foreground: exec starts it, keeps the event loop going and, on a
 * termination signal, stops it before the loop ends with code 0.
 */
#include "TarvexService/ServiceBase.h"

#include "TarvexCommon/Controller/Common/TerminationSignals.h"

#include <QCoreApplication>
#include <QDebug>

namespace tarvex {

ServiceBase::ServiceBase(QString name)
    : m_name(std::move(name))
{
}

ServiceBase::~ServiceBase() = default;

int ServiceBase::exec()
{
    // Watching begins before start, so a stop request during start-up also goes through stop, once
    // the loop runs.
    TerminationSignals stopSignals;
    QObject::connect(&stopSignals, &TerminationSignals::received, QCoreApplication::instance(), [this] {
        stop();
        QCoreApplication::exit(0);
    });
    start();
    return QCoreApplication::exec();
}

void ServiceBase::logMessage(const QString &message, MessageType type)
{
    switch (type) {
    case MessageType::Error:
        qCritical().noquote() << message;
        break;
    case MessageType::Warning:
        qWarning().noquote() << message;
        break;
    case MessageType::Success:
    case MessageType::Information:
        qInfo().noquote() << message;
        break;
    }
}

} // namespace tarvex
