// A child process for the crash-recovery test: initialises a payment facade over the simulators
// on the database named by its argument and starts a card sale (or, with "pre-authorisation" as
// second argument, a pre-authorisation) whose charge the gateway never answers. Once the charge
// is on its way it says so on its standard output ("CHARGE SENT" and the charge's merchant
// transaction id) and waits to be killed.

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include "TarvexCommon/Models/CardData.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <thread>

using namespace tarvex;

namespace {

// Both charge calls are overridden because the second argument decides which one the payment uses;
// either way the request ends in neverAnswer. The other gateway calls keep the simulator's
// behaviour.
class NeverAnsweringGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        neverAnswer(request);
    }
    GatewayDataContracts::ChargeResponse chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        neverAnswer(request);
    }

private:
    // Being [[noreturn]] lets both overrides end without returning a ChargeResponse. The line is
    // written with std::endl because a piped standard output is buffered: without the flush, the
    // reader could wait for text that is lost when the process is killed.
    [[noreturn]] static void neverAnswer(const GatewayDataContracts::ChargeRequest &request)
    {
        std::cout << "CHARGE SENT " << request.charge.transaction.merchantTransactionId.toStdString() << std::endl;
        // The loop has no exit, so the caller gets neither an answer nor an exception; sleeping
        // keeps the wait from using up a processor.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

// Skips the search for a PIN pad: the request is ignored and the device given at construction is
// returned. The PaymentDeviceFactory is there only because the base constructor takes one.
class SimulatedConnection : public ConnectDeviceOperation
{
public:
    SimulatedConnection(std::shared_ptr<IPaymentCallbacks> callbacks, std::shared_ptr<IPaymentDevice> device)
        : ConnectDeviceOperation(std::move(callbacks), std::make_shared<PaymentDeviceFactory>()),
          m_device(std::move(device))
    {
    }
    std::shared_ptr<IPaymentDevice> processOperation(const LibDataContracts::InitRequest &) override { return m_device; }

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

// Replaces only the connection step; the other operations come from the base factory, built from
// the same parameters as the facade.
class ChildFactory : public PaymentFacadeOperationFactory
{
public:
    ChildFactory(const FacadeParameters &parameters, std::shared_ptr<IPaymentDevice> device)
        : PaymentFacadeOperationFactory(parameters), m_callbacks(parameters.callbacks), m_device(std::move(device))
    {
    }
    // Each call makes a new operation, but all of them share the one device, so the card set on it
    // in main stays in place.
    std::shared_ptr<ConnectDeviceOperation> createConnectDeviceOperation() const override
    {
        return std::make_shared<SimulatedConnection>(m_callbacks, m_device);
    }

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace

int main(int argc, char *argv[])
{
    // Qt takes argc by reference and may remove options it recognises, so the arguments are
    // counted after this line.
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: CrashSale <database file> [pre-authorisation]" << std::endl;
        return 2;
    }
    // The path is static to UnitOfWork, so it is set before the first one is created below.
    UnitOfWork::setDbPath(QString::fromLocal8Bit(argv[1]));

    auto device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    device->setSleepFunction([](std::chrono::milliseconds) {});
    Models::CardData card;
    card.cardEntryType = EntryType::MAGNETIC_STRIPE;
    card.pan = QStringLiteral("5555555555554444");
    // The card number must agree in pan and both tracks. After the separator, 3012 is the expiry
    // (year 30, month 12) and 101 the service code, which marks a card without a chip.
    card.track1 = QStringLiteral("B5555555555554444^TESTE/CARTAO^30121010000000000000");
    card.track2 = QStringLiteral("5555555555554444=30121010000000000");
    device->setCard(card);

    FacadeParameters parameters;
    parameters.callbacks = std::make_shared<CallbacksDummy>();
    parameters.gateway = std::make_shared<NeverAnsweringGateway>();
    parameters.tms = std::make_shared<TmsSimulator>();
    parameters.unitOfWork = std::make_shared<UnitOfWork>();
    PaymentFacade facade(parameters, std::make_shared<ChildFactory>(parameters, device));
    facade.setSleeper([](int) {});

    LibDataContracts::InitRequest init;
    init.applicationName = QStringLiteral("CrashSale");
    init.applicationToken = QStringLiteral("token");
    init.applicationVersion = QStringLiteral("1.0");
    init.activationCode = QStringLiteral("777777777");
    const LibDataContracts::InitResponse initialised = facade.init(init);
    // Exit codes tell the failures apart: 2 for a missing argument, 3 for a failed initialisation,
    // 4 for a payment that came back.
    if (!initialised.success) {
        std::cout << "INIT FAILED" << std::endl;
        return 3;
    }

    LibDataContracts::PayRequest sale;
    sale.amount = 1000;
    sale.paymentType = PaymentType::CREDIT;
    sale.installmentNumber = 1;
    // argv[2] is read only when argc shows it exists; any other text leaves the request's default
    // operation type.
    if (argc > 2 && std::string(argv[2]) == "pre-authorisation")
        sale.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
    // The result is dropped because a return at all means the payment was not held at the gateway,
    // for instance because it ended before the charge.
    facade.pay(sale);
    std::cout << "PAY RETURNED" << std::endl;
    return 4;
}
