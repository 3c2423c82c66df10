/*
 * Holds the PIN pad's and the network's state for display and signals each change. The facade's
 * device signal leads to a fresh read of the connection and the stored terminal information; its
 * initialisation signal starts a link check on the thread pool. The check's result comes back
 * through the future watcher, whose handler updates the network state on this object's thread.
 * Only one check runs at a time, guarded by a flag that is set at the start and cleared in that
 * handler.
 */
#include "QmlApplications/Apps/SystemInformationApp/SystemInformationApp.h"

#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

// Model and ABECS version of the stored terminal information; both empty when it cannot be read.
std::pair<QString, QString> storedModelAndVersion(PaymentFacadePort &facade)
{
    const auto unitOfWork = facade.getUnitOfWork();
    if (!unitOfWork)
        return {};
    const QString stored = unitOfWork->configRepository()->value(QStringLiteral("terminalInfo"), QStringLiteral("{}"));
    try {
        const nlohmann::json info = nlohmann::json::parse(stored.toStdString());
        // Text such as "[]" is valid JSON and parses without throwing, so a value that is not an
        // object is turned away here.
        if (!info.is_object())
            return {};
        // A missing key or a value of another type gives an empty text instead of an exception, so
        // one bad field does not cost the other: a text "model" beside a numeric "specVersion"
        // still yields the model.
        const auto text = [&info](const char *key) {
            const auto found = info.find(key);
            return found != info.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
        };
        return {text("model"), text("specVersion")};
    } catch (const nlohmann::json::exception &error) {
        qWarning().noquote() << QStringLiteral("The stored terminal information cannot be read: ")
                                    + QString::fromUtf8(error.what());
        return {};
    }
}

} // namespace

SystemInformationApp::SystemInformationApp(PaymentFacadePort &facade) : QObject(nullptr), m_facade(facade)
{
    // Automatic connections: the facade emits on the thread that ran its operation, and the
    // handlers run here, on this object's thread.
    connect(&m_facade, &PaymentFacadePort::deviceConnected, this, &SystemInformationApp::refreshPinpad);
    connect(&m_facade, &PaymentFacadePort::initOperationResponseChanged, this, &SystemInformationApp::checkLink);
    connect(&m_linkCheck, &QFutureWatcher<bool>::finished, this, [this] {
        // A cancelled future finishes without a result, and result() must not be called on it;
        // that case counts as offline.
        const bool online = m_linkCheck.future().isValid() && m_linkCheck.future().resultCount() > 0
                            && m_linkCheck.result();
        setNetworkStatus(online);
        // Cleared before linkChecked is emitted, so that a slot of that signal can start the next
        // check; a call made from networkStatusChanged, just above, is still dropped.
        m_linkCheckRunning = false;
        emit linkChecked();
    });
    // Fills the values at once, without waiting for a signal; the link is not checked here.
    refreshPinpad();
}

SystemInformationApp::~SystemInformationApp()
{
    // A check still running keeps its own gateway pointer and reports to nobody.
    m_linkCheck.disconnect(this);
}

void SystemInformationApp::setPinpadModel(const QString &value)
{
    if (m_pinpadModel == value)
        return;
    m_pinpadModel = value;
    emit pinpadModelChanged();
}

void SystemInformationApp::setAbecsVersion(const QString &value)
{
    if (m_abecsVersion == value)
        return;
    m_abecsVersion = value;
    emit abecsVersionChanged();
}

void SystemInformationApp::setPinpadConnected(bool value)
{
    if (m_pinpadConnected == value)
        return;
    m_pinpadConnected = value;
    emit pinpadConnectedChanged();
}

void SystemInformationApp::setNetworkStatus(bool value)
{
    if (m_networkStatus == value)
        return;
    m_networkStatus = value;
    emit networkStatusChanged();
}

void SystemInformationApp::refreshPinpad()
{
    // Model and version come from the stored information, not from the device, so they are set
    // whether or not it is connected.
    setPinpadConnected(m_facade.isDeviceConnected());
    const auto [model, version] = storedModelAndVersion(m_facade);
    setPinpadModel(model);
    setAbecsVersion(version);
}

void SystemInformationApp::checkLink()
{
    bool idle = false;
    // Tests and sets the flag in one step; a call during a running check returns without queuing
    // another, and linkChecked then arrives once for both.
    if (!m_linkCheckRunning.compare_exchange_strong(idle, true))
        return;
    const std::shared_ptr<IGateway> gateway = m_facade.getGateway();
    const int timeoutMs = int(m_linkCheckTimeout.count());
    // The task captures the gateway and the timeout by value and never `this`, which lets it
    // outlive this object.
    m_linkCheck.setFuture(QtConcurrent::run([gateway, timeoutMs] {
        try {
            // A null gateway counts as offline, as does a check that throws.
            return gateway && gateway->checkLink(timeoutMs);
        } catch (...) {
            return false;
        }
    }));
}

} // namespace tarvex
