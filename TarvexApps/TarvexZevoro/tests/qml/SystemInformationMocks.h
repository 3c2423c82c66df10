#pragma once

// Stand-ins for the system information page: the "SystemInformationApp" singleton with writable
// properties, and the pending charges app's list.

#include <QObject>
#include <QVariantList>

namespace zevoroqml {

class MockSystemInformationApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pinpadModel MEMBER m_pinpadModel NOTIFY changed)
    Q_PROPERTY(QString abecsVersion MEMBER m_abecsVersion NOTIFY changed)
    Q_PROPERTY(bool pinpadConnected MEMBER m_pinpadConnected NOTIFY changed)
    Q_PROPERTY(bool networkStatus MEMBER m_networkStatus NOTIFY changed)
    // How many times the page asked the back end to read the PIN pad's state again.
    Q_PROPERTY(int refreshes MEMBER m_refreshes NOTIFY changed)

public:
    using QObject::QObject;

    Q_INVOKABLE void refreshPinpad()
    {
        ++m_refreshes;
        emit changed();
    }

signals:
    void changed();

private:
    int m_refreshes = 0;
    QString m_pinpadModel;
    QString m_abecsVersion;
    bool m_pinpadConnected = false;
    bool m_networkStatus = false;
};

class MockPendingChargesList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList pendingCharges MEMBER m_pendingCharges NOTIFY changed)

public:
    using QObject::QObject;

signals:
    void changed();

private:
    QVariantList m_pendingCharges;
};

} // namespace zevoroqml
