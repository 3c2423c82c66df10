/*
 * Gives property readers the GPRS worker's state and runs the blocking on/off switch on a pool
 * thread. A status change goes from the worker's signal into m_status and out again through
 * statusChanged, while operator, access point, enabled flag and IMEI are fetched from the worker
 * at each read. The error text is held here under its own mutex.
 */
#include "DeviceModules/network/gprs/GprsProvider.h"

#include "DeviceModules/network/gprs/GprsWorker.h"
#include "DeviceModules/network/gprs/IGprsModule.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

GprsProvider::GprsProvider(GprsWorker &worker) : QObject(nullptr), m_worker(worker)
{
    registerDeviceEnums();
    // With a direct connection the lambda runs in the thread that changed the worker's status.
    // m_status is set before the signal goes on, so receivers already read the new value.
    connect(&m_worker, &GprsWorker::statusChanged, this, [this](GprsStatusEnum::CODE status) {
        m_status = status;
        emit statusChanged(status);
    }, Qt::DirectConnection);
}

QString GprsProvider::errorString() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_errorString;
}

QString GprsProvider::getOperator() const
{
    return m_worker.getOperator();
}

QString GprsProvider::getApn() const
{
    return m_worker.currentApn().name;
}

bool GprsProvider::enabled() const
{
    return m_worker.isEnabled();
}

QString GprsProvider::getImei() const
{
    return m_worker.getImei();
}

void GprsProvider::setErrorString(const QString &text)
{
    {
        // The lock ends with this block: a directly connected receiver that calls errorString()
        // would otherwise lock m_errorMutex a second time.
        QMutexLocker lock(&m_errorMutex);
        if (m_errorString == text)
            return;
        m_errorString = text;
    }
    emit errorStringChanged();
}

void GprsProvider::handleError(int code)
{
    switch (code) {
    case IGprsModule::_DEV_NOT_EXIST:
        return setErrorString(tr("Carga anormal do driver do módulo ou erro do módulo"));
    case IGprsModule::_DEV_NOT_OPEN:
        return setErrorString(tr("Falha ao acessar o dispositivo WiFi"));
    case IGprsModule::_INVALID_PARAM:
        return setErrorString(tr("Parâmetro inválido"));
    case IGprsModule::_MEM_FAULT:
        return setErrorString(tr("Erro de memória"));
    case IGprsModule::_NOT_FOUND_AP:
        return setErrorString(tr("Acess Point não encontrado"));
    case IGprsModule::_WL_POWER_ONING:
        return setErrorString(tr("Módulo GPRS em inicialização"));
    case IGprsModule::_WL_POWER_OFF:
        return setErrorString(tr("Módulo GPRS desligado"));
    case IGprsModule::_WL_NOT_INIT:
        return setErrorString(tr("Falha na inicialização do módulo GPRS"));
    default:
        qWarning() << "Unknown IGprs::CODE";
    }
}

QFuture<void> GprsProvider::switchGprs(bool on)
{
    // Both directions can block on the modem. enabledChanged follows the worker's call, when the
    // new switch value is already stored.
    return m_tasks.add(QtConcurrent::run([this, on] {
        m_worker.switchGprs(on);
        emit enabledChanged();
    }));
}

} // namespace tarvex
