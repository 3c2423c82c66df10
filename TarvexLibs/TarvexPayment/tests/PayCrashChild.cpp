// Runs one card sale through the pay operation and stops where a crash hurts most, so that the
// crash-safety test can kill it there and look at what the database kept:
//   stored    - the chip card's row is stored and the charge is about to leave: prints "STORED"
//               and waits;
//   sent      - the swiped card's charge goes to the real gateway client at GPRS_API_GATEWAY_URL
//               (trusting TARVEX_CA_BUNDLE), whose server never answers;
//   reversal  - the chip card refuses the approved charge and the reversal is about to leave:
//               prints "REVERSAL" and waits.
// Usage: PayCrashChild <database file> <stored|sent|reversal>

#include "RecordingPaymentDevice.h"
#include "TestCards.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace tarvex;

namespace {

[[noreturn]] void markAndWait(const char *marker)
{
    const std::string line = std::string(marker) + '\n';
    // Straight into the pipe, so the parent sees it whatever happens next.
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::perror("write");
    for (;;)
        ::pause();
}

// The gateway simulator, stopping before the charge or before the reversal.
class StoppingGateway : public GatewaySimulator
{
public:
    bool stopBeforeCharge = false;

    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        if (stopBeforeCharge)
            markAndWait("STORED");
        return GatewaySimulator::chargeAuthorization(request);
    }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &) override
    {
        markAndWait("REVERSAL");
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <database file> <stored|sent|reversal>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    DatabaseAccessManager::instance().setSleepFunction([](int) {});
    UnitOfWork::setDbPath(QString::fromLocal8Bit(argv[1]));
    UnitOfWork unitOfWork;

    TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
    tables.cardEncryptionKey.clear();
    const TmsDataContracts::Merchant merchant = *TmsSimulator().getMerchant().merchant;

    auto device = std::make_shared<test::RecordingPaymentDevice>();
    device->setEmvTables(tables);
    device->loadAids(tables);
    device->setCard(test::TestCards::visaRead(mode == "sent" ? EntryType::MAGNETIC_STRIPE : EntryType::EMV));

    std::shared_ptr<IGateway> gateway;
    std::shared_ptr<HttpTokenManager> tokens;
    if (mode == "sent") {
        HttpRequestHelper::HttpRequestBuilder::setHeaderTerminalSerialNumber(QStringLiteral("SN-0001"));
        HttpRequestHelper::HttpRequestBuilder::setHeaderTerminalModel(QStringLiteral("PPC930"));
        HttpRequestHelper::HttpRequestBuilder::setHeaderManufacturer(QStringLiteral("Ingenico"));
        HttpRequestHelper::HttpRequestBuilder::setHeaderSource(QStringLiteral("Pinpad"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
        tokens = std::make_shared<HttpTokenManager>(unitOfWork);
        tokens->setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        gateway = std::make_shared<TarvexGateway>(tokens);
    } else {
        auto stopping = std::make_shared<StoppingGateway>();
        stopping->setSleeper([](int) {});
        stopping->setChargeId(QStringLiteral("c0ffee00-0000-4a8b-b6f0-2c5e8d9a1f30"));
        stopping->stopBeforeCharge = mode == "stored";
        gateway = stopping;
        if (mode == "reversal") {
            FinishChipResponse refusal;
            refusal.approved = false;
            device->queueFinishChip(refusal);
        }
    }

    LibDataContracts::PayRequest sale;
    sale.paymentType = PaymentType::CREDIT;
    sale.amount = 4321;
    PayOperationRequest request(sale, tables, merchant);
    PayOperation operation(device, std::make_shared<CallbacksDummy>(), gateway, std::make_shared<TmsSimulator>(),
                           unitOfWork, {}, {});
    operation.setSleepFunction([](std::chrono::milliseconds) {});
    operation.process(request);
    std::fprintf(stderr, "the sale ended without stopping\n");
    return 1;
}
