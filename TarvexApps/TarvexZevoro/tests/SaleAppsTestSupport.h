#pragma once

// What the sale, cancellation and pending-charges tests share: a QR-code facade over the
// simulator that records its calls and never waits, a payment facade over the simulators with a
// magnetic card, and helpers that keep the main thread's events running while a pool task works.

#include "ZevoroTestSupport.h"

#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexCommon/Models/CardData.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QStringList>

#include <mutex>

namespace zevorotest {

// A thread-safe list of what happened, in order, from any thread.
class EventLog
{
public:
    void add(const QString &event)
    {
        std::lock_guard lock(m_mutex);
        m_events << event;
    }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// The QR-code library over its simulator, with no pauses, recording its calls in the log.
class RecordingQRCodeFacade : public tarvex::QRCodeFacade
{
public:
    explicit RecordingQRCodeFacade(EventLog &log)
        : tarvex::QRCodeFacade(parameters()), m_log(log)
    {
        tarvex::QRCodeTiming timing;
        timing.sleep = [](std::chrono::milliseconds) {};
        timing.second = std::chrono::milliseconds(1);
        setTiming(timing);
    }
    using tarvex::QRCodeFacade::pay;
    tarvex::QRCodeDataContracts::QRCodeResponse pay(const tarvex::QRCodeDataContracts::QRCodePayRequest &request,
                                                    std::shared_ptr<tarvex::QRCodePayAbort> abort) override
    {
        m_log.add(QStringLiteral("qr.pay"));
        {
            std::lock_guard lock(mutex);
            payRequests.push_back(request);
        }
        emit qrCodeGenerated(QStringLiteral("00020101QR"));
        return tarvex::QRCodeFacade::pay(request, std::move(abort));
    }
    tarvex::QRCodeDataContracts::QRCodeResponse
    cancel(const tarvex::QRCodeDataContracts::QRCodeCancelRequest &request) override
    {
        m_log.add(QStringLiteral("qr.cancel"));
        {
            std::lock_guard lock(mutex);
            cancelRequests.push_back(request);
        }
        return tarvex::QRCodeFacade::cancel(request);
    }

    std::mutex mutex;
    std::vector<tarvex::QRCodeDataContracts::QRCodePayRequest> payRequests;
    std::vector<tarvex::QRCodeDataContracts::QRCodeCancelRequest> cancelRequests;

private:
    static tarvex::QRCodeFacadeParameters parameters()
    {
        tarvex::QRCodeFacadeParameters p;
        p.gateway = std::make_shared<tarvex::QRCodeGatewaySimulator>();
        p.unitOfWork = std::make_shared<tarvex::UnitOfWork>();
        return p;
    }
    EventLog &m_log;
};

// Runs the main thread's events until the future has finished.
template <typename T>
void waitFor(const QFuture<T> &future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    // What the task posted to the main thread before it ended (provider replacement, signals).
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A payment facade over the PIN-pad, gateway and terminal-management simulators, the PIN pad
// holding a magnetic card; initialised with the simulator's activation code. The gateway is the
// canned simulator unless a test gives another; with a link, the PIN pad hands its typed data
// and menus to that link's host.
class SimulatedPaymentFacade
{
public:
    explicit SimulatedPaymentFacade(std::shared_ptr<tarvex::IGateway> gateway = std::make_shared<tarvex::GatewaySimulator>(),
                                    std::shared_ptr<tarvex::IPaymentProtocol> link = nullptr)
    {
        device = std::make_shared<tarvex::PaymentDeviceSimulator>(nullptr, std::move(link));
        device->setSleepFunction([](std::chrono::milliseconds) {});
        tarvex::Models::CardData card;
        card.cardEntryType = tarvex::EntryType::MAGNETIC_STRIPE;
        card.pan = QStringLiteral("5555555555554444");
        card.track1 = QStringLiteral("B5555555555554444^TESTE/CARTAO^30121010000000000000");
        card.track2 = QStringLiteral("5555555555554444=30121010000000000");
        device->setCard(card);

        tarvex::FacadeParameters parameters;
        parameters.callbacks = std::make_shared<tarvex::CallbacksDummy>();
        parameters.gateway = std::move(gateway);
        parameters.tms = std::make_shared<tarvex::TmsSimulator>();
        parameters.unitOfWork = std::make_shared<tarvex::UnitOfWork>();
        facade = std::make_unique<tarvex::PaymentFacade>(parameters, std::make_shared<Factory>(parameters, device));
        facade->setSleeper([](int) {});
        adapter = std::make_unique<tarvex::PaymentFacadeAdapter>(*facade);
    }

    bool init()
    {
        tarvex::LibDataContracts::InitRequest request;
        request.applicationName = QStringLiteral("TarvexTests");
        request.applicationToken = QStringLiteral("token");
        request.applicationVersion = QStringLiteral("1.0");
        request.activationCode = QStringLiteral("777777777");
        return adapter->init(request).success;
    }

    std::shared_ptr<tarvex::PaymentDeviceSimulator> device;
    std::unique_ptr<tarvex::PaymentFacade> facade;
    std::unique_ptr<tarvex::PaymentFacadeAdapter> adapter;

private:
    class Connection : public tarvex::ConnectDeviceOperation
    {
    public:
        Connection(std::shared_ptr<tarvex::IPaymentCallbacks> callbacks, std::shared_ptr<tarvex::IPaymentDevice> device)
            : tarvex::ConnectDeviceOperation(std::move(callbacks), std::make_shared<tarvex::PaymentDeviceFactory>()),
              m_device(std::move(device))
        {
        }
        std::shared_ptr<tarvex::IPaymentDevice> processOperation(const tarvex::LibDataContracts::InitRequest &) override
        {
            return m_device;
        }

    private:
        std::shared_ptr<tarvex::IPaymentDevice> m_device;
    };

    class Factory : public tarvex::PaymentFacadeOperationFactory
    {
    public:
        Factory(const tarvex::FacadeParameters &parameters, std::shared_ptr<tarvex::IPaymentDevice> device)
            : tarvex::PaymentFacadeOperationFactory(parameters), m_callbacks(parameters.callbacks),
              m_device(std::move(device))
        {
        }
        std::shared_ptr<tarvex::ConnectDeviceOperation> createConnectDeviceOperation() const override
        {
            return std::make_shared<Connection>(m_callbacks, m_device);
        }
        std::shared_ptr<tarvex::PayOperation> createPayOperation(PayStatusCallback statusCallback,
                                                                 ApprovalCallback approvalCallback) const override
        {
            std::shared_ptr<tarvex::PayOperation> operation = tarvex::PaymentFacadeOperationFactory::createPayOperation(
                std::move(statusCallback), std::move(approvalCallback));
            // A gateway answer lost is looked up at once, not after the real pause.
            operation->setSleepFunction([](std::chrono::milliseconds) {});
            return operation;
        }

    private:
        std::shared_ptr<tarvex::IPaymentCallbacks> m_callbacks;
        std::shared_ptr<tarvex::IPaymentDevice> m_device;
    };
};

// The payment library's facade, recording the cancellations it is asked for and their outcome
// (read them once the cancellations have ended).
class RecordingAdapter : public tarvex::PaymentFacadeAdapter
{
public:
    using tarvex::PaymentFacadeAdapter::PaymentFacadeAdapter;
    tarvex::LibDataContracts::CancelResponse cancel(const tarvex::LibDataContracts::CancelRequest &request) override
    {
        requests.push_back(request);
        const tarvex::LibDataContracts::CancelResponse answer = tarvex::PaymentFacadeAdapter::cancel(request);
        canceled.push_back(answer.canceled);
        return answer;
    }
    std::vector<tarvex::LibDataContracts::CancelRequest> requests;
    std::vector<bool> canceled;
};

} // namespace zevorotest
