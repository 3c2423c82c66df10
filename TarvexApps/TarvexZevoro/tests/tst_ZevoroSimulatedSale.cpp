// The point-of-sale exchange end to end over the payment library and its simulators (PIN pad,
// gateway, terminal management) behind the facade adapter: the test plays the point-of-sale
// program through the files only, and the stored rows end as the answers said; the commands that
// drive the PIN pad go through the library's own gate.

#include "ZevoroFields.h"
#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include "TestCards.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsSimulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <optional>

using namespace tarvex;
using tarvex::zevoro::ZevoroMap;
using zevorotest::DatabaseTest;
using zevorotest::fields;
using zevorotest::only;

namespace {

// The simulated gateway, which refuses a cancellation when told to, as the real one may: with its
// reason and the charge as it still stands.
class RefusingGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override
    {
        {
            std::lock_guard lock(m_refusalMutex);
            if (m_refusal) {
                // A charge of its own to each answer, as one read from the wire.
                GatewayDataContracts::CancelResponse answer = *m_refusal;
                if (answer.charge)
                    answer.charge = std::make_shared<GatewayDataContracts::Charge>(*answer.charge);
                return answer;
            }
        }
        return GatewaySimulator::chargeCancel(request);
    }
    // The answer to every cancellation from now on; none to cancel again.
    void refuseWith(std::optional<GatewayDataContracts::CancelResponse> refusal)
    {
        std::lock_guard lock(m_refusalMutex);
        m_refusal = std::move(refusal);
    }

private:
    std::mutex m_refusalMutex;
    std::optional<GatewayDataContracts::CancelResponse> m_refusal;
};

class SimulatedSale : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        auto callbacks = std::make_shared<CallbacksDummy>();
        device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
        device->setSleepFunction([](std::chrono::milliseconds) {});
        const Models::CardData card = test::TestCards::visaRead(EntryType::MAGNETIC_STRIPE);
        device->setCard(card);
        maskedPan = StringUtils::maskPAN(card.pan);
        auto gateway = std::make_shared<RefusingGateway>();
        gateway->setSleeper([](int) {});
        // A sale the gateway wants confirmed. The simulator answers every charge and every lookup
        // with this one charge (one NSU), so one sale is followed through its life here; the
        // reversal of a second sale is covered over the scripted facade.
        GatewayDataContracts::ChargeResponse sale = gateway->getDefaultChargeResponse();
        sale.charge->transactions.needCompletion = true;
        sale.charge->transactions.isCapture = false;
        sale.charge->transactions.card.cardNumber = maskedPan;
        sale.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        gateway->setChargeResponse(sale);
        this->gateway = gateway;
        FacadeParameters parameters;
        parameters.callbacks = callbacks;
        parameters.device = device;
        parameters.gateway = gateway;
        parameters.tms = std::make_shared<TmsSimulator>();
        parameters.unitOfWork = std::make_shared<UnitOfWork>();
        unitOfWork = parameters.unitOfWork;
        facade = std::make_unique<PaymentFacade>(parameters, nullptr);
        adapter = std::make_unique<PaymentFacadeAdapter>(*facade);
        QRCodeFacadeParameters qr;
        qr.gateway = std::make_shared<QRCodeGatewaySimulator>();
        qr.unitOfWork = unitOfWork;
        qrCodeFacade = std::make_unique<QRCodeFacade>(qr);
        container = std::make_unique<AppsContainer>(*adapter, *qrCodeFacade);

        const LibDataContracts::InitRequest init = zevorotest::simulatorInitRequest();
        const auto initialised = adapter->init(init);
        ASSERT_TRUE(initialised.errors.empty()) << initialised.errors.front().message.toStdString();
        store(QStringLiteral("admPass"), QStringLiteral("$2b$12$set"));

        ASSERT_TRUE(home.isValid());
        exchange = std::make_unique<zevoro::ZevoroFileManager>(home.path());
        exchange->setSettleTime(std::chrono::milliseconds(50));
        controller = std::make_unique<zevoro::ZevoroController>(*adapter, *container, *exchange);
    }
    void TearDown() override
    {
        controller.reset();
        exchange.reset();
        container.reset();
        qrCodeFacade.reset();
        adapter.reset();
        facade.reset();
        unitOfWork.reset();
        gateway.reset();
        device.reset();
        DatabaseTest::TearDown();
    }

    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    ZevoroMap exchangeOne(const ZevoroMap &request)
    {
        {
            QFile file(path("request.tmp"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            zevoro::ZevoroSerializer::write(request, file);
        }
        EXPECT_TRUE(QFile::rename(path("request.tmp"), path("req/zevoro.001")));
        if (!QTest::qWaitFor([&] { return QFile::exists(path("resp/zevoro.001")); }, 60000)) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        QFile file(path("resp/zevoro.001"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const ZevoroMap answer = zevoro::ZevoroSerializer::read(file);
        file.close();
        QFile::remove(path("resp/zevoro.001"));
        QFile::remove(path("resp/zevoro.sts"));
        return answer;
    }

    std::optional<Entities::Transaction> row(const QString &nsu) const
    {
        // Straight from the table: the facade's lookup would refresh the row at the gateway.
        return UnitOfWork().Transactions()->getByChargeNSU(nsu);
    }

    QTemporaryDir home;
    std::shared_ptr<PaymentDeviceSimulator> device;
    std::shared_ptr<RefusingGateway> gateway;
    QString maskedPan;
    std::shared_ptr<UnitOfWork> unitOfWork;
    std::unique_ptr<PaymentFacade> facade;
    std::unique_ptr<PaymentFacadeAdapter> adapter;
    std::unique_ptr<QRCodeFacade> qrCodeFacade;
    std::unique_ptr<AppsContainer> container;
    std::unique_ptr<zevoro::ZevoroFileManager> exchange;
    std::unique_ptr<zevoro::ZevoroController> controller;
};

// The point-of-sale program through the files only: a debit sale waiting for confirmation, its
// "CNF", then its cancellation by NSU with "CNC", refused by the gateway once and then made; the
// stored row follows each answer.
TEST_F(SimulatedSale, SaleConfirmedThenCancelledByItsNsu)
{
    const ZevoroMap sale = exchangeOne(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}, {999, "0"}}));
    EXPECT_EQ(only(sale, {0, 1, 3, 9, 11, 729, 731}),
              fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {9, "0"}, {11, "20"}, {729, "2"}, {731, "2"}}))
        << ::testing::PrintToString(sale);
    EXPECT_FALSE(sale.value(29).isEmpty()) << "the receipts are in the answer";
    const QString nsu = zevoro::firstValue(sale, 12);
    ASSERT_TRUE(row(nsu).has_value());
    EXPECT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_EQ(row(nsu)->getamount(), 1000u);

    EXPECT_EQ(only(exchangeOne(fields({{0, "CNF"}, {1, "2"}})), {1, 9}), fields({{1, "2"}, {9, "0"}}));
    EXPECT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PROCESSED);
    // Confirmed: nothing is left for a reversal.
    EXPECT_EQ(only(exchangeOne(fields({{0, "NCN"}, {1, "3"}})), {9, 30}),
              fields({{9, "1"}, {30, "NSU não encontrado"}}));

    // The simulator keeps no state: from now on its charge is the confirmed one.
    GatewayDataContracts::ChargeResponse confirmed = gateway->getDefaultChargeResponse();
    confirmed.charge->transactions.needCompletion = false;
    confirmed.charge->transactions.card.cardNumber = maskedPan;
    confirmed.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // As the gateway holds it: under the id the library gave the sale, which its answer's 027 names.
    const QString reference = zevoro::firstValue(sale, 27);
    ASSERT_FALSE(reference.isEmpty()) << ::testing::PrintToString(sale);
    ASSERT_EQ(row(nsu)->getmerchantTransactionId(), reference);
    confirmed.charge->transactions.merchantTransactionId = reference;
    gateway->setChargeResponse(confirmed);
    QString given = nsu;
    while (given.startsWith(QLatin1Char('0')))
        given.remove(0, 1);

    // The gateway refuses the cancellation and answers with the charge still standing: the sale
    // stands, and a "CNF" or "NCN" naming it by its 027 is told so at once, not sent away to ask
    // again after the settlement.
    GatewayDataContracts::CancelResponse refusal;
    refusal.statusCode = 422;
    refusal.errors.emplace_back(51, QStringLiteral("Cancelamento negado"));
    refusal.charge = confirmed.charge;
    gateway->refuseWith(refusal);
    const ZevoroMap refused = exchangeOne(fields({{0, "CNC"}, {1, "4"}, {12, given}}));
    EXPECT_EQ(only(refused, {1, 9}), fields({{1, "4"}, {9, "1"}})) << ::testing::PrintToString(refused);
    ASSERT_TRUE(row(nsu).has_value());
    EXPECT_EQ(row(nsu)->getchargeStatus(), ChargeStatus::AUTHORIZED);
    EXPECT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_FALSE(row(nsu)->getcancelationSent());
    EXPECT_EQ(only(exchangeOne(fields({{0, "CNF"}, {1, "5"}, {27, reference}})), {1, 9, 30}),
              fields({{1, "5"}, {9, "0"}, {30, "OPERACAO REALIZADA COM SUCESSO."}}));
    EXPECT_EQ(only(exchangeOne(fields({{0, "NCN"}, {1, "6"}, {27, reference}})), {1, 9, 30}),
              fields({{1, "6"}, {9, "1"}, {30, "TRANSAÇÃO JÁ CONFIRMADA: NÃO PODE SER DESFEITA"}}));
    gateway->refuseWith(std::nullopt);

    const ZevoroMap cancelled = exchangeOne(fields({{0, "CNC"}, {1, "7"}, {12, given}}));
    EXPECT_EQ(only(cancelled, {1, 9, 12, 30}), fields({{1, "7"}, {9, "0"}, {12, nsu}, {30, "CANCELAMENTO APROVADO"}}))
        << ::testing::PrintToString(cancelled);
    EXPECT_EQ(row(nsu)->getchargeStatus(), ChargeStatus::CANCELED);
}

// The gateway answers the confirmation without confirming and without any error text: the point
// of sale hears a failure, the row still waits for its confirmation, and the sale is still the
// one the program's "NCN" undoes.
TEST_F(SimulatedSale, ConfirmationTheGatewayDidNotConfirmIsAFailure)
{
    const ZevoroMap sale = exchangeOne(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}, {999, "0"}}));
    ASSERT_EQ(zevoro::firstValue(sale, 9), "0") << ::testing::PrintToString(sale);
    const QString nsu = zevoro::firstValue(sale, 12);
    ASSERT_TRUE(row(nsu).has_value());

    gateway->setChargeShouldSucceed(false);
    const ZevoroMap confirmation = exchangeOne(fields({{0, "CNF"}, {1, "2"}}));
    EXPECT_EQ(only(confirmation, {1, 9}), fields({{1, "2"}, {9, "1"}})) << ::testing::PrintToString(confirmation);
    EXPECT_EQ(zevoro::firstValue(confirmation, 30), "OPERACAO NAO REALIZADA.");
    EXPECT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_EQ(controller->lastSaleNsu(), nsu);

    gateway->setChargeShouldSucceed(true);
    const ZevoroMap undone = exchangeOne(fields({{0, "NCN"}, {1, "3"}}));
    EXPECT_EQ(only(undone, {1, 9, 12}), fields({{1, "3"}, {9, "0"}, {12, nsu}})) << ::testing::PrintToString(undone);
    ASSERT_TRUE(row(nsu).has_value());
    EXPECT_EQ(row(nsu)->getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PROCESSED);
}

// "CDP" over the payment library: the command takes the PIN pad's gate and the prompt runs
// under it on a pool thread; the document the cardholder typed on the PIN pad is the answer.
// Afterwards the PIN pad is free.
TEST_F(SimulatedSale, PersonalDataTypedOnThePinPadIsAnswered)
{
    const struct
    {
        const char *kind;
        GetClearDataMessageIndex::CODE prompt;
        const char *typed;
    } cases[] = {
        {"F", GetClearDataMessageIndex::CPF, "12345678909"},
        {"J", GetClearDataMessageIndex::CNPJ, "11222333000181"},
    };
    int identifier = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        device->addGetClearDataResponse(c.prompt, QString::fromLatin1(c.typed));
        const QString id = QString::number(++identifier);
        const ZevoroMap answer = exchangeOne(fields({{0, "CDP"}, {1, id}, {6, c.kind}}));
        EXPECT_EQ(only(answer, {0, 1, 6, 7, 9}), fields({{0, "CDP"}, {1, id}, {6, c.kind}, {7, c.typed}, {9, "0"}}))
            << ::testing::PrintToString(answer);
        EXPECT_TRUE(adapter->beginOperation()) << "the PIN pad is free again";
    }
}

} // namespace
