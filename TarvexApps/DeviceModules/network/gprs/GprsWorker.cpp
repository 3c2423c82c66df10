/*
 * Loads the access points once, at construction, and then keeps one of them connected from its own
 * thread. init() powers and initialises the modem and starts run(), which alternates runPass()
 * with a pause in m_wait. A pass asks the modem for its status and connects only when that is
 * DISCONNECTED. m_apns does not change after the constructor, so it is read without a lock; the
 * current access point and operator are shared under m_currentMutex.
 */
#include "DeviceModules/network/gprs/GprsWorker.h"

#include "DeviceModules/network/gprs/IGprsModule.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

namespace {
const QString kEnabled = QStringLiteral("gprs/enabled");
const QString kLastApn = QStringLiteral("gprs/lastConnectedApn");
} // namespace

GprsWorker::GprsWorker(IGprsModule &module, const QString &settingsPath, std::chrono::milliseconds pollInterval)
    : m_module(module), m_settingsPath(settingsPath), m_pollInterval(pollInterval)
{
    registerDeviceEnums();
    m_hasSettings = getFileSettingsIsValid();
    try {
        m_apns = getApnListFromFile();
    } catch (const std::exception &error) {
        // A catalogue that cannot be read counts as none: the modem stays off.
        qCritical().noquote() << "GprsWorker: the GPRS settings file" << m_settingsPath << "cannot be read:"
                              << error.what();
        m_hasSettings = false;
        m_apns.clear();
    }
    // Lets currentApn() answer before the first connection. A remembered access point that is no
    // longer in the file is ignored.
    const QString last = QSettings().value(kLastApn).toString();
    if (!last.isEmpty()) {
        for (const Apn &apn : m_apns) {
            if (apn.apn == last) {
                m_currentApn = apn;
                break;
            }
        }
    }
}

GprsWorker::~GprsWorker()
{
    // The wait for the thread comes last, because the loop uses members that are destroyed
    // afterwards. m_wait remembers the stop, so a pass still running ends at its next pause; a
    // modem call in progress is not cut short.
    requestInterruption();
    m_wait.stop();
    wait();
}

bool GprsWorker::getFileSettingsIsValid() const
{
    QFile file(m_settingsPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return !file.readAll().trimmed().isEmpty();
}

QList<Apn> GprsWorker::getApnListFromFile() const
{
    if (!getFileSettingsIsValid())
        return {};
    QFile file(m_settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    return nlohmann::json::parse(content.constData(), content.constData() + content.size()).get<GprsSettings>().apns;
}

void GprsWorker::init()
{
    std::lock_guard lock(m_initMutex);
    m_module.switchGprs(isEnabled() && hasSettings());
    if (hasSettings() && isEnabled()) {
        if (m_initialised)
            return;
        if (m_module.init() == IGprsModule::OK) {
            m_initialised = true;
            // The loop would end after its first pass if m_wait were still stopped when the thread
            // starts.
            m_wait.reset();
            start();
        } else {
            // m_initialised stays false here, so a later init() tries the modem again.
            m_module.disconnectGprs();
            setStatus(GprsStatusEnum::INIT_FAILED);
        }
        return;
    }
    m_initialised = false;
}

bool GprsWorker::isEnabled() const
{
    // Counts as enabled until a value has been stored.
    return QSettings().value(kEnabled, true).toBool();
}

void GprsWorker::switchGprs(bool on)
{
    // Stored first, because init() reads the switch back through isEnabled(); with the old value
    // it would leave the modem off.
    QSettings().setValue(kEnabled, on);
    if (on)
        init();
    else
        disconnectGprs();
}

void GprsWorker::setSleeping(bool sleeping)
{
    m_sleeping.exchange(sleeping);
    if (sleeping)
        setStatus(GprsStatusEnum::DISCONNECTING);
}

QString GprsWorker::getOperator() const
{
    {
        std::lock_guard lock(m_currentMutex);
        if (!m_currentOperator.operatorName.isEmpty())
            return m_currentOperator.operatorName;
    }
    // Reached until a connection has set the operator: the first one in file order that lists the
    // SIM's code is taken. The lock is already released, so a slow modem call does not hold up the
    // loop.
    const quint32 imsi = m_module.getIMSI();
    for (const Apn &apn : m_apns) {
        for (const Operator &op : apn.operators) {
            if (op.imsi.contains(imsi))
                return op.operatorName;
        }
    }
    return {};
}

QString GprsWorker::getImei() const
{
    return m_module.getImei();
}

Apn GprsWorker::currentApn() const
{
    std::lock_guard lock(m_currentMutex);
    return m_currentApn;
}

void GprsWorker::disconnectGprs()
{
    setStatus(GprsStatusEnum::DISCONNECTING);
    m_module.disconnectGprs();
    setStatus(GprsStatusEnum::DISCONNECTED);
}

void GprsWorker::setStatus(const GprsStatusEnum::CODE &status)
{
    // Comparing and storing under one lock keeps two threads from announcing the same change
    // twice. The signal is sent under it too, which keeps signals in the order of the changes; a
    // directly connected receiver must not call setStatus.
    QMutexLocker lock(&m_statusLock);
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

bool GprsWorker::keepRunning() const
{
    // Asks the calling thread, so the answer concerns this worker only when its own thread calls.
    return !QThread::currentThread()->isInterruptionRequested();
}

void GprsWorker::run()
{
    m_failures = 0;
    while (keepRunning()) {
        if (runPass() == Pass::End)
            break;
        if (!m_wait.waitFor(m_pollInterval))
            break;
    }
}

GprsWorker::Pass GprsWorker::runPass()
{
    // A skipped pass does not count as a failure, and the loop keeps running, so waking needs no
    // restart.
    if (isSleeping() || !isEnabled())
        return Pass::Continue;
    setStatus(m_module.getStatus());
    if (getStatus() != GprsStatusEnum::DISCONNECTED)
        return Pass::Continue;

    const quint32 imsi = m_module.getIMSI();
    for (const Apn &apn : m_apns) {
        const auto op = std::find_if(apn.operators.begin(), apn.operators.end(),
                                     [imsi](const Operator &o) { return o.imsi.contains(imsi); });
        if (op == apn.operators.end())
            continue;
        // A set but empty value of the access point wins over the operator's; only an unset one
        // falls back to it.
        const QString username = apn.username.value_or(op->username);
        const QString password = apn.password.value_or(op->password);
        setStatus(GprsStatusEnum::CONNECTING);
        // Never the password.
        qDebug().noquote() << QStringLiteral("apn:[%1] username:[%2]").arg(apn.apn, username);
        const IGprsModule::Result result = m_module.connectGprs(apn.apn, username, password);
        if (result == IGprsModule::OK) {
            QSettings().setValue(kLastApn, apn.apn);
            {
                // Replaced before CONNECTED is announced, because receivers of that signal read
                // the operator and access point again.
                std::lock_guard lock(m_currentMutex);
                m_currentApn = apn;
                m_currentOperator = *op;
            }
            setStatus(GprsStatusEnum::CONNECTED);
            m_failures = 0;
            return Pass::Continue;
        }
        // NOT_CONNECTED moves on to the next matching access point; another failure, such as
        // _INVALID_PARAM, ends the loop.
        if (result != IGprsModule::NOT_CONNECTED) {
            qWarning() << "GprsWorker: the modem refused the connection:" << result;
            setStatus(GprsStatusEnum::INIT_FAILED);
            return Pass::End;
        }
    }
    // Passes one to three count to 3 and go on; the fourth gives 4 > 3 and ends the loop. A pass
    // in which no access point lists the SIM's code counts as well.
    if (++m_failures > 3) {
        qWarning() << "GprsWorker: no access point connected in" << m_failures << "passes";
        setStatus(GprsStatusEnum::INIT_FAILED);
        return Pass::End;
    }
    return Pass::Continue;
}

} // namespace tarvex
