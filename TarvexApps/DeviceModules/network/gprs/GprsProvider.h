#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/PoolTasks.h"
#include "DeviceModules/devicemodules_export.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

namespace tarvex {

class GprsWorker;

// "$GprsProvider": the GPRS worker's face for the screens: status, operator, access point, IMEI,
// the on/off switch and an error text.
class DEVICEMODULES_EXPORT GprsProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
    Q_PROPERTY(tarvex::GprsStatusEnum::CODE status READ status WRITE setStatusValue NOTIFY statusChanged)
    Q_PROPERTY(QString chipOperator READ getOperator NOTIFY statusChanged)
    Q_PROPERTY(QString chipApn READ getApn NOTIFY statusChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString imei READ getImei CONSTANT)

public:
    explicit GprsProvider(GprsWorker &worker);

    QString errorString() const;
    GprsStatusEnum::CODE status() const { return m_status; }
    void setStatusValue(GprsStatusEnum::CODE status) { m_status = status; }
    QString getOperator() const;
    QString getApn() const;
    bool enabled() const;
    QString getImei() const;
    void setErrorString(const QString &text);
    // The text of a modem result; an unknown code leaves the text as it is.
    void handleError(int code);

public slots:
    QFuture<void> switchGprs(bool on);

signals:
    void errorStringChanged();
    void statusChanged(tarvex::GprsStatusEnum::CODE status);
    void enabledChanged();

private:
    GprsWorker &m_worker;
    std::atomic<GprsStatusEnum::CODE> m_status{GprsStatusEnum::DISCONNECTED};
    mutable QMutex m_errorMutex;
    QString m_errorString;
    PoolTasks m_tasks;
};

} // namespace tarvex
