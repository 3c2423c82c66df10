#pragma once

// PLACEHOLDER until the POS integration is built: the controller as the user interface calls
// it ("$Zevoro", the tray menu), recording the calls only. The administrative menu answers at
// once with no fields.

#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarvex {
class AppsContainer;
class PaymentFacadePort;
} // namespace tarvex

namespace tarvex::zevoro {

class TARVEXZEVORO_EXPORT ZevoroController : public QObject
{
    Q_OBJECT
public:
    using AnswerFields = QMap<QString, QStringList>;

    ZevoroController(PaymentFacadePort &facade, AppsContainer &container, ZevoroFileManager &fileManager)
        : m_facade(facade), m_container(container), m_fileManager(fileManager)
    {
    }

    void pause()
    {
        calls << QStringLiteral("pause");
        m_fileManager.pause();
    }
    void resume()
    {
        calls << QStringLiteral("resume");
        m_fileManager.resume();
    }
    AnswerFields processAdminMethod(bool openedBySystray)
    {
        calls << (openedBySystray ? QStringLiteral("processAdminMethod(true)") : QStringLiteral("processAdminMethod(false)"));
        return {};
    }

    Q_INVOKABLE void abort() { calls << QStringLiteral("abort"); }
    Q_INVOKABLE void finalizeAdminMenu() { calls << QStringLiteral("finalizeAdminMenu"); }
    Q_INVOKABLE void handleAdminCancelRequest() { calls << QStringLiteral("handleAdminCancelRequest"); }
    Q_INVOKABLE QVariantMap handleAdminReprintRequest()
    {
        calls << QStringLiteral("handleAdminReprintRequest");
        return {};
    }

    QStringList calls;

signals:
    void initialized();
    void adminMethodFinished(const QVariantMap &fields);

private:
    PaymentFacadePort &m_facade;
    AppsContainer &m_container;
    ZevoroFileManager &m_fileManager;
};

} // namespace tarvex::zevoro
