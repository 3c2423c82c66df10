#pragma once

#include "TarvexService/ServiceBase.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>

#include <memory>

namespace tarvex {

// The local key service: hands every client of its local server one block holding the database
// password, then closes the connection. The loader uses it to wait, before the first start,
// until the service that TefStation will ask for the password is up.
class VirurarivevIvadadAvedazo : public QObject, public ServiceBase
{
    Q_OBJECT

public:
    static inline const QString DefaultServerName = QStringLiteral("SharedTarvexService");

    explicit VirurarivevIvadadAvedazo(QString serverName = DefaultServerName, QObject *parent = nullptr);
    ~VirurarivevIvadadAvedazo() override;

    // Listens on the server name (a stale socket of that name is removed first). The key is read
    // from the database-password setting now.
    void start() override;
    // Closes the server; clients no longer reach it.
    void stop() override;

    QLocalServer *server() const { return m_server.get(); }

    // The block sent to each client: the number of characters of the key's hexadecimal form, then
    // that text as QDataStream writes a QString (big-endian).
    static QByteArray keyBlock(const QString &key);

private:
    void answerPendingConnections();

    QString m_serverName;
    std::shared_ptr<QLocalServer> m_server;
    QByteArray m_block;
};

} // namespace tarvex
