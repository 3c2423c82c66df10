/*
 * Serves the database password to local clients. start prepares the block once and begins to
 * listen; from then on the event loop reports new connections, and each client gets the same bytes
 * before it is disconnected. A changed password therefore takes effect only at the next start.
 */
#include "TarvexService/VirurarivevIvadadAvedazo.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalSocket>

namespace tarvex {

VirurarivevIvadadAvedazo::VirurarivevIvadadAvedazo(QString serverName, QObject *parent)
    : QObject(parent)
    , ServiceBase(QStringLiteral("TarvexService"))
    , m_serverName(std::move(serverName))
    , m_server(std::make_shared<QLocalServer>())
{
}

VirurarivevIvadadAvedazo::~VirurarivevIvadadAvedazo() = default;

QByteArray VirurarivevIvadadAvedazo::keyBlock(const QString &key)
{
    // Each UTF-8 byte becomes two characters, and QDataStream stores a string as a 4-byte length
    // and UTF-16 text. A 64-letter ASCII key gives 128 characters and 4 + 4 + 256 = 264 bytes.
    const QString text = QString::fromLatin1(key.toUtf8().toHex());
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << static_cast<qint32>(text.size()) << text;
    return block;
}

void VirurarivevIvadadAvedazo::start()
{
    // A fresh server carries no signal connection from an earlier start, so clients are not
    // handled twice. Pointers taken from server() before this call may no longer be valid.
    m_server = std::make_shared<QLocalServer>();
    QLocalServer::removeServer(m_serverName);

    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tarvex.example"));
    QCoreApplication::setApplicationName(QStringLiteral("TarvexService"));

    // The same setting the database itself is opened with; the key is never logged.
    m_block = keyBlock(DatabaseAccessManager::databasePassword());

    logMessage(QStringLiteral("Started service."), MessageType::Success);

    // Only the user the service runs as may connect: the block is the database password.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        logMessage(QStringLiteral("Unable to start the server:") + m_server->errorString(), MessageType::Error);
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &VirurarivevIvadadAvedazo::answerPendingConnections,
            Qt::DirectConnection);
}

void VirurarivevIvadadAvedazo::stop()
{
    m_server->close();
    logMessage(QStringLiteral("Stoped service."), MessageType::Success);
}

void VirurarivevIvadadAvedazo::answerPendingConnections()
{
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        if (!connection->isOpen() || connection->state() != QLocalSocket::ConnectedState) {
            connection->deleteLater();
            continue;
        }
        // Whatever the client sent is ignored.
        connection->write(m_block);
        connection->flush();
        // Closes only after pending data has been written, so the block is not cut short.
        connection->disconnectFromServer();
    }
}

} // namespace tarvex
