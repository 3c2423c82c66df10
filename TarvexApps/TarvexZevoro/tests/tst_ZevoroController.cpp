// The command controller over a fake facade: one request-to-answer table, the remembered sale
// NSU across "CRT", "CNF" and "NCN", the administrative menu, and the failures of pool work.

#include "ZevoroFields.h"
#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace tarvex;
using tarvex::zevoro::ZevoroMap;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;
using zevorotest::fields;
using zevorotest::only;

namespace {

// The library's answer to a cancellation or undo it carried out: the charge it was asked for.
LibDataContracts::CancelResponse cancelledAsAsked(const LibDataContracts::CancelRequest &request)
{
    LibDataContracts::CancelResponse response;
    response.canceled = true;
    response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    response.charge->nsu = request.nsu;
    return response;
}

// The launcher as the screens answer it: every app opens; a script runs once it has. An app
// behind a gate the operator has not passed (a password page) keeps its caller waiting, as the
// real launcher does, until the screens report it opened, aborted or left (bounded here).
class ScriptedLauncher : public LauncherApp
{
public:
    ScriptedLauncher() : LauncherApp(QStringLiteral(":/no-manifests")) {}
    bool openApp(AppIdEnum::CODE appId, const QVariantMap &parameters) const override
    {
        opened.push_back({appId, parameters});
        if (refused.count(appId))
            return false;
        if (gated.count(appId)) {
            bool result = false;
            QEventLoop loop;
            connect(this, &LauncherApp::openAppFinished, &loop, [&] {
                result = true;
                loop.quit();
            });
            connect(this, &LauncherApp::abort, &loop, &QEventLoop::quit);
            connect(this, &LauncherApp::back, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            return result;
        }
        const auto script = scripts.find(appId);
        if (script != scripts.end()) {
            auto run = script->second;
            QTimer::singleShot(0, this, [run] { run(); });
        }
        return true;
    }
    mutable std::vector<std::pair<AppIdEnum::CODE, QVariantMap>> opened;
    std::map<AppIdEnum::CODE, std::function<void()>> scripts;
    std::set<AppIdEnum::CODE> refused;
    std::set<AppIdEnum::CODE> gated;
};

// Keeps the answers instead of writing them.
class AnswerRecorder : public zevoro::ZevoroFileManager
{
public:
    using ZevoroFileManager::ZevoroFileManager;
    void saveResponse(const ZevoroMap &map, bool acknowledgement) override
    {
        if (!acknowledgement)
            answers.append(map);
    }
    QList<ZevoroMap> answers;
};

LibDataContracts::PayResponse approvedSale(const QString &nsu)
{
    LibDataContracts::PayResponse response;
    response.success = true;
    response.isApproved = std::make_shared<bool>(true);
    auto charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    charge->isApproved = true;
    charge->paymentType = PaymentType::DEBIT;
    charge->amount = 1000;
    charge->nsu = nsu;
    charge->operationStatus = OperationStatus::PENDING_CONFIRMATION;
    charge->acquirerName = AcquirerEnum::SIMULATOR;
    response.charge = charge;
    return response;
}

// Stores a sale approved and waiting for its point of sale, as the library stores one.
void storeWaitingSale(TransactionRepository &transactions, const QString &nsu, const QString &reference,
                      const QString &merchantChargeId)
{
    Entities::Transaction row = zevorotest::waitingSale(nsu, merchantChargeId, 1000);
    row.setmerchantTransactionId(reference);
    ASSERT_TRUE(transactions.insert(row));
}

QString displayText(int code)
{
    return Exception(Exception::CODE(code)).displayMessage();
}

class ZevoroControllerTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        facade = std::make_unique<FakeFacade>();
        facade->initResult = std::make_shared<InitOperationResponse>();
        QRCodeFacadeParameters parameters;
        parameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
        parameters.unitOfWork = facade->unitOfWork;
        qrCodeFacade = std::make_unique<QRCodeFacade>(parameters);
        container = std::make_unique<AppsContainer>(*facade, *qrCodeFacade);
        // After the container: its activation app wipes a previous merchant's settings.
        store(QStringLiteral("admPass"), QStringLiteral("$2b$12$set"));
        launcher = std::make_shared<ScriptedLauncher>();
        container->launcherApp = launcher;
        ASSERT_TRUE(home.isValid());
        files = std::make_unique<AnswerRecorder>(home.path());
        controller = std::make_unique<zevoro::ZevoroController>(*facade, *container, *files);
    }
    void TearDown() override
    {
        controller.reset();
        files.reset();
        container.reset();
        launcher.reset();
        qrCodeFacade.reset();
        facade.reset();
        DatabaseTest::TearDown();
    }

    ZevoroMap run(const ZevoroMap &request)
    {
        const int before = files->answers.size();
        controller->handleNewRequest(request);
        EXPECT_EQ(files->answers.size(), before + 1);
        return files->answers.isEmpty() ? ZevoroMap() : files->answers.last();
    }

    QTemporaryDir home;
    std::unique_ptr<FakeFacade> facade;
    std::unique_ptr<QRCodeFacade> qrCodeFacade;
    std::unique_ptr<AppsContainer> container;
    std::shared_ptr<ScriptedLauncher> launcher;
    std::unique_ptr<AnswerRecorder> files;
    std::unique_ptr<zevoro::ZevoroController> controller;
};

const QString kSuccess = QStringLiteral("OPERACAO REALIZADA COM SUCESSO.");
const QString kNotDone = QStringLiteral("OPERACAO NAO REALIZADA.");
const QString kUnknownCommand = QStringLiteral("COMANDO DESCONHECIDO");

TEST_F(ZevoroControllerTest, RequestsAndTheirAnswers)
{
    store(QStringLiteral("partnerapptoken"), QStringLiteral("tok-1"));
    facade->onPay = [](const LibDataContracts::PayRequest &) {
        LibDataContracts::PayResponse declined;
        declined.isApproved = std::make_shared<bool>(false);
        declined.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        declined.errors.push_back(Models::Error(51, QStringLiteral("  SALDO\n  INSUFICIENTE ")));
        return declined;
    };
    facade->onClosing = [] {
        LibDataContracts::ReportResponse failed;
        failed.errors.push_back(Models::Error(Exception(Exception::CODE(-1959))));
        return failed;
    };
    const QString tokenText = displayText(-1940);
    const struct
    {
        const char *name;
        ZevoroMap request;
        ZevoroMap answer;
    } cases[] = {
        {"alive", fields({{0, "ATV"}, {1, "1"}}), fields({{0, "ATV"}, {1, "1"}, {9, "0"}, {30, kSuccess}})},
        {"outside the table", fields({{0, "XYZ"}, {1, "2"}}), fields({{0, "XYZ"}, {1, "2"}, {9, "1"}, {30, kUnknownCommand}})},
        {"lower case is another command", fields({{0, "atv"}}), fields({{0, "atv"}, {9, "1"}, {30, kUnknownCommand}})},
        {"no command", fields({{1, "3"}}), fields({{1, "3"}, {9, "1"}, {30, kUnknownCommand}})},
        {"matching partner token", fields({{0, "ATV"}, {738, "tok-1"}}), fields({{0, "ATV"}, {9, "0"}, {30, kSuccess}})},
        {"wrong partner token still runs", fields({{0, "ATV"}, {738, "tok-2"}}),
         fields({{0, "ATV"}, {9, "0"}, {30, tokenText.simplified()}})},
        {"declined sale with a wrong token: two 030 lines, the sale's first", fields({{0, "CRT"}, {731, "2"}, {738, "x"}}),
         [&] {
             ZevoroMap a = fields({{0, "CRT"}, {9, "1"}, {30, tokenText}});
             a.insert(30, {QStringLiteral("SALDO INSUFICIENTE")});
             return a;
         }()},
        {"installments beyond 255", fields({{0, "CRT"}, {18, "300"}}),
         fields({{0, "CRT"}, {9, "1"}, {30, "CAMPO 018 INVÁLIDO"}})},
        {"unknown operation type", fields({{0, "CRT"}, {801, "9"}}),
         fields({{0, "CRT"}, {9, "1"}, {30, "CAMPO 801 INVÁLIDO"}})},
        {"confirmation without a sale", fields({{0, "CNF"}}), fields({{0, "CNF"}, {9, "1"}, {30, kNotDone}})},
        {"cancellation without NSU", fields({{0, "CNC"}, {2, "d"}}),
         fields({{0, "CNC"}, {2, "d"}, {9, "1"}, {30, "NSU não encontrado"}})},
        {"cancellation with a bad NSU", fields({{0, "CNC"}, {12, "12a"}}),
         fields({{0, "CNC"}, {9, "1"}, {30, "CAMPO 012 INVÁLIDO"}})},
        {"cancellation with a long NSU", fields({{0, "CNC"}, {12, "1234567890"}}),
         fields({{0, "CNC"}, {9, "1"}, {30, "CAMPO 012 INVÁLIDO"}})},
        {"reversal without a sale", fields({{0, "NCN"}}), fields({{0, "NCN"}, {9, "1"}, {30, "NSU não encontrado"}})},
        {"personal data without a PIN pad", fields({{0, "CDP"}, {6, "F"}}),
         fields({{0, "CDP"}, {6, "F"}, {9, "1"}, {30, displayText(-1000).simplified()}})},
        {"closing whose statistics push failed", fields({{0, "ADM"}, {11, "1"}}),
         fields({{0, "ADM"}, {9, "1"}, {30, displayText(-1959).simplified()}})},
        {"closing by 730", fields({{0, "ADM"}, {730, "48"}}),
         fields({{0, "ADM"}, {9, "1"}, {30, displayText(-1959).simplified()}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.request), c.answer) << c.name;
    EXPECT_EQ(facade->payRequests.size(), 1u) << "refused sales never reach the library";
    EXPECT_TRUE(facade->cancelRequests.empty());
    EXPECT_TRUE(facade->confirmedNsus.empty());
    EXPECT_EQ(stored(QStringLiteral("partnerapptoken")), QStringLiteral("tok-1"));
}

TEST_F(ZevoroControllerTest, PartnerNameAndVersionAreStored)
{
    run(fields({{0, "ATV"}, {735, "Caixa"}, {736, "2.1"}}));
    EXPECT_EQ(stored(QStringLiteral("partnerappname")), QStringLiteral("Caixa"));
    EXPECT_EQ(stored(QStringLiteral("partnerappversion")), QStringLiteral("2.1"));
}

TEST_F(ZevoroControllerTest, TheLastSaleIsConfirmedOnceAndReversedUntilThen)
{
    int sales = 0;
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        return approvedSale(QStringLiteral("00000000%1").arg(++sales));
    };
    facade->onConfirm = [](const QString &nsu) {
        LibDataContracts::ConfirmResponse response;
        response.confirmed = nsu == QStringLiteral("000000001");
        if (!response.confirmed)
            response.errors.push_back(Models::Error(Exception(Exception::CODE(-1968))));
        return response;
    };
    facade->onCancel = cancelledAsAsked;

    const ZevoroMap sale = run(fields({{0, "CRT"}, {1, "10"}, {3, "1000"}, {731, "2"}}));
    EXPECT_EQ(only(sale, {9, 12, 729}), fields({{9, "0"}, {12, "000000001"}, {729, "2"}}));
    ASSERT_EQ(facade->payRequests.size(), 1u);
    EXPECT_EQ(facade->payRequests[0].paymentType, PaymentType::DEBIT);
    EXPECT_EQ(facade->payRequests[0].amount, 1000u);

    EXPECT_EQ(only(run(fields({{0, "CNF"}})), {9, 30}), fields({{9, "0"}, {30, kSuccess}}));
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000001"});
    // Confirmed: neither a second confirmation nor a reversal finds it any more.
    EXPECT_EQ(only(run(fields({{0, "CNF"}})), {9}), fields({{9, "1"}}));
    EXPECT_EQ(only(run(fields({{0, "NCN"}})), {9, 30}), fields({{9, "1"}, {30, "NSU não encontrado"}}));

    run(fields({{0, "CRT"}, {731, "2"}}));
    const ZevoroMap reversal = run(fields({{0, "NCN"}}));
    EXPECT_EQ(only(reversal, {9, 12, 30}), fields({{9, "0"}, {12, "000000002"}, {30, "CANCELAMENTO APROVADO"}}));
    ASSERT_EQ(facade->cancelRequests.size(), 1u);
    EXPECT_TRUE(facade->cancelRequests[0].isReversal);
    EXPECT_EQ(facade->cancelRequests[0].reversionReason, 3);
    EXPECT_EQ(facade->cancelRequests[0].nsu, "000000002");

    // The library refuses the confirmation: failure, with its text; the sale is still the one a
    // reversal names.
    EXPECT_EQ(only(run(fields({{0, "CNF"}})), {9, 30}), fields({{9, "1"}, {30, displayText(-1968).simplified()}}));
    EXPECT_EQ(controller->lastSaleNsu(), QStringLiteral("000000002"));

    // A cancellation by NSU pads it; it is not a reversal.
    run(fields({{0, "CNC"}, {12, "42"}}));
    ASSERT_EQ(facade->cancelRequests.size(), 2u);
    EXPECT_EQ(facade->cancelRequests[1].nsu, "000000042");
    EXPECT_FALSE(facade->cancelRequests[1].isReversal);
    EXPECT_EQ(facade->cancelRequests[1].reversionReason, 0);

    // A sale without an NSU leaves nothing to confirm.
    facade->onPay = [](const LibDataContracts::PayRequest &) { return LibDataContracts::PayResponse(); };
    run(fields({{0, "CRT"}, {731, "1"}}));
    EXPECT_EQ(only(run(fields({{0, "NCN"}})), {30}), fields({{30, "NSU não encontrado"}}));
}

// A "CNF" or "NCN" names its sale by the 027 of the sale's answer: the stored sale with that id
// that is approved and waits for its confirmation, however many sales came after it (or whichever
// start of the program made it). A confirmation that failed leaves it to an undo by the same 027.
// None reaches the library for a settled sale: an undone one is told it was undone, a confirmed
// one stands (confirmed to a "CNF", too late for an "NCN"); the id a front end chose for its sale
// and a name no sale has are refused.
TEST_F(ZevoroControllerTest, ASaleNamedBy027IsTheStoredSaleWaitingForItsConfirmation)
{
    const std::shared_ptr<TransactionRepository> transactions = facade->unitOfWork->Transactions();
    const auto nsuOf = [](int sale) { return QStringLiteral("%1").arg(sale, 9, 10, QLatin1Char('0')); };
    const auto waitingSale = [&](int sale, const QString &merchantChargeId) {
        storeWaitingSale(*transactions, nsuOf(sale), QStringLiteral("ref-%1").arg(sale), merchantChargeId);
    };
    for (int sale = 1; sale <= 18; ++sale)
        ASSERT_NO_FATAL_FAILURE(waitingSale(sale, QStringLiteral("ref-%1").arg(sale)));
    ASSERT_NO_FATAL_FAILURE(waitingSale(19, QStringLiteral("pdv-19")));
    // The library's settling of a sale: its row no longer waits.
    const auto settle = [&](const QString &nsu, bool cancelled) {
        std::optional<Entities::Transaction> row = transactions->getByChargeNSU(nsu);
        ASSERT_TRUE(row.has_value()) << nsu.toStdString();
        row->setoperationStatus(OperationStatus::PROCESSED);
        if (cancelled) {
            row->setchargeStatus(ChargeStatus::CANCELED);
            row->setisCanceled(true);
        }
        ASSERT_TRUE(transactions->update(*row));
    };
    bool gatewayDown = true;
    facade->onConfirm = [&](const QString &nsu) {
        LibDataContracts::ConfirmResponse response;
        response.confirmed = !gatewayDown;
        if (gatewayDown)
            response.errors.push_back(Models::Error(-1957, QStringLiteral("Gateway fora do ar")));
        else
            settle(nsu, false);
        return response;
    };
    facade->onCancel = [&](const LibDataContracts::CancelRequest &request) {
        settle(request.nsu, true);
        return cancelledAsAsked(request);
    };
    facade->onPay = [](const LibDataContracts::PayRequest &) { return approvedSale(QStringLiteral("000000020")); };
    run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}}));
    const ZevoroMap refused = fields({{9, "1"}, {30, "CAMPO 027: VENDA NÃO ENCONTRADA"}});
    const ZevoroMap undone = fields({{9, "1"}, {30, "DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO"}});
    const ZevoroMap standsConfirmed = fields({{9, "0"}, {30, kSuccess}});
    const ZevoroMap tooLate = fields({{9, "1"}, {30, "TRANSAÇÃO JÁ CONFIRMADA: NÃO PODE SER DESFEITA"}});

    // The oldest sale: its confirmation fails, an undo by the same 027 (spaces around it) follows.
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-1"}})), {9}), fields({{9, "1"}}));
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000001"});
    EXPECT_EQ(only(run(fields({{0, "NCN"}, {27, " ref-1 "}})), {9, 12}), fields({{9, "0"}, {12, "000000001"}}));
    ASSERT_EQ(facade->cancelRequests.size(), 1u);
    EXPECT_TRUE(facade->cancelRequests[0].isReversal);
    EXPECT_EQ(facade->cancelRequests[0].nsu, "000000001");
    EXPECT_EQ(only(run(fields({{0, "NCN"}, {27, "ref-1"}})), {9, 30}), undone);
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-1"}})), {9, 30}), undone);

    gatewayDown = false;
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-2"}})), {9}), fields({{9, "0"}}));
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-2"}})), {9, 30}), standsConfirmed);
    EXPECT_EQ(only(run(fields({{0, "NCN"}, {27, "ref-2"}})), {9, 30}), tooLate);
    // Confirmed elsewhere (the screens' pending list, the local API): the same.
    ASSERT_NO_FATAL_FAILURE(settle(nsuOf(3), false));
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-3"}})), {9, 30}), standsConfirmed);
    EXPECT_EQ(only(run(fields({{0, "NCN"}, {27, "ref-3"}})), {9, 30}), tooLate);
    for (const char *name : {"pdv-19", "nenhuma-venda"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, name}})), {9, 30}), refused);
    }
    EXPECT_EQ(facade->confirmedNsus, (std::vector<QString>{"000000001", "000000002"}));
    EXPECT_EQ(facade->cancelRequests.size(), 1u);
    // The newest waiting sale is named as well as the oldest.
    EXPECT_EQ(only(run(fields({{0, "CNF"}, {27, "ref-18"}})), {9}), fields({{9, "0"}}));
    EXPECT_EQ(facade->confirmedNsus.back(), "000000018");
    // The last sale is untouched by all this: the confirmation without 027 is still its.
    EXPECT_EQ(controller->lastSaleNsu(), QStringLiteral("000000020"));

    // A sale the settlement gave up once its acquirer's resolution period had run out (its expiry
    // step, the clock days later and the gateway not answering): never confirmed, it is told so,
    // neither confirmed nor never made. A confirmed sale whose cancellation was sent and whose
    // outcome was never stored is not told confirmed while the settlement has yet to look it up.
    std::optional<Entities::Transaction> expiring = transactions->getByChargeNSU(nsuOf(4));
    ASSERT_TRUE(expiring.has_value());
    expiring->setacquirerName(QStringLiteral("Simulator"));
    expiring->setcreationDateTime(QStringLiteral("2026-05-10T15:30:00.000"));
    ASSERT_TRUE(transactions->update(*expiring));
    class Unreachable : public GatewaySimulator
    {
    public:
        GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &) override { return {}; }
    } unreachable;
    TmsDataContracts::AcquirerEmvTable table;
    table.acquirer = AcquirerEnum::SIMULATOR;
    table.acquirerRestrictions.pendingResolutionDays = 2;
    TmsDataContracts::EmvTablesResponse tables;
    tables.emvTables = {table};
    PendingTransactionsWorker settlement(unreachable, *facade->unitOfWork, tables);
    settlement.setClock([] { return QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::LocalTime); });
    settlement.updatePendingTransactionsList();
    settlement.processPendingTransactions();
    ASSERT_EQ(transactions->getByChargeNSU(nsuOf(4))->getoperationStatus(), OperationStatus::PROCESSED);
    std::optional<Entities::Transaction> cancelling = transactions->getByChargeNSU(nsuOf(3));
    cancelling->setcancelationSent(true);
    ASSERT_TRUE(transactions->update(*cancelling));
    const ZevoroMap givenUp = fields({{9, "1"}, {30, "VENDA ABANDONADA SEM CONFIRMAÇÃO: PRAZO ESGOTADO"}});
    const ZevoroMap inVerification = fields({{9, "1"}, {30, "CANCELAMENTO EM VERIFICAÇÃO: ENVIE DE NOVO MAIS TARDE"}});
    const size_t confirmations = facade->confirmedNsus.size();
    for (const char *command : {"CNF", "NCN"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(only(run(fields({{0, command}, {27, "ref-4"}})), {9, 30}), givenUp);
        EXPECT_EQ(only(run(fields({{0, command}, {27, "ref-3"}})), {9, 30}), inVerification);
    }
    EXPECT_EQ(facade->confirmedNsus.size(), confirmations);
    EXPECT_EQ(facade->cancelRequests.size(), 1u);
}

// A "CNF" the library refuses because another operation settled its sale while the gateway
// answered (an undo on the screens or through the local API taken first, with its reversal made or
// still owed; a confirmation of another front end) is told what became of the sale, whether it
// names the sale by 027 or as the last sale: never the gateway's or the library's words for the
// refusal. A refusal that leaves the sale waiting (the gateway down) keeps its own words.
TEST_F(ZevoroControllerTest, AConfirmationRefusedForWhatCrossedItIsToldWhatBecameOfTheSale)
{
    const std::shared_ptr<TransactionRepository> transactions = facade->unitOfWork->Transactions();
    using Change = std::function<void(Entities::Transaction &)>;
    const Change undone = [](Entities::Transaction &row) {
        row.setchargeStatus(ChargeStatus::CANCELED);
        row.setisCanceled(true);
        row.setoperationStatus(OperationStatus::PROCESSED);
    };
    const Change reversalOwed = [](Entities::Transaction &row) {
        row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
    };
    const Change confirmedElsewhere = [](Entities::Transaction &row) {
        row.setoperationStatus(OperationStatus::PROCESSED);
    };
    const Change unchanged = [](Entities::Transaction &) {};
    const Models::Error canceledAtTheGateway(422, QStringLiteral("Charge is canceled"));
    const Models::Error notAllowed{Exception(Exception::CODE(-1968))};
    const Models::Error gatewayDown(-1957, QStringLiteral("Gateway fora do ar"));
    const ZevoroMap undoneAnswer = fields({{9, "1"}, {30, "DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO"}});
    const struct
    {
        const char *name;
        Change meanwhile;
        Models::Error refusal;
        ZevoroMap told;
    } cases[] = {
        {"undone, the gateway refusing a cancelled charge", undone, canceledAtTheGateway, undoneAnswer},
        {"undone, the library refusing what it found undone", undone, notAllowed, undoneAnswer},
        {"undone with its reversal owed", reversalOwed, notAllowed, undoneAnswer},
        {"confirmed by another front end", confirmedElsewhere, notAllowed, fields({{9, "0"}, {30, kSuccess}})},
        {"nothing, the gateway down", unchanged, gatewayDown, fields({{9, "1"}, {30, "Gateway fora do ar"}})},
    };
    int sale = 0;
    for (const auto &c : cases) {
        for (const bool by027 : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (by027 ? ", named by 027" : ", the last sale"));
            const QString nsu = QStringLiteral("%1").arg(++sale, 9, 10, QLatin1Char('0'));
            const QString reference = QStringLiteral("ref-%1").arg(sale);
            ASSERT_NO_FATAL_FAILURE(storeWaitingSale(*transactions, nsu, reference, reference));
            facade->onPay = [nsu](const LibDataContracts::PayRequest &) { return approvedSale(nsu); };
            run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}}));
            // The other operation writes the row while the gateway answers this confirmation.
            facade->onConfirm = [&](const QString &asked) {
                std::optional<Entities::Transaction> now = transactions->getByChargeNSU(asked);
                EXPECT_TRUE(now.has_value());
                if (now) {
                    c.meanwhile(*now);
                    EXPECT_TRUE(transactions->update(*now));
                }
                LibDataContracts::ConfirmResponse refused;
                refused.errors.push_back(c.refusal);
                return refused;
            };
            const std::size_t asked = facade->confirmedNsus.size();
            const ZevoroMap request = by027 ? fields({{0, "CNF"}, {27, reference}}) : fields({{0, "CNF"}});
            EXPECT_EQ(only(run(request), {9, 30}), c.told);
            EXPECT_EQ(facade->confirmedNsus.size(), asked + 1) << "asked the library once";
        }
    }
}

// The stored transactions, whose reads of a sale's row by its reference or NSU are counted while
// `counting` is set: the read numbered `latchAt` first runs `atLatch`, as another front end acting
// on the sale at that very moment.
class LatchedReads : public TransactionRepository
{
public:
    using TransactionRepository::TransactionRepository;
    std::optional<Entities::Transaction> getByMerchantTransactionId(const QString &reference) const override
    {
        arrive();
        return TransactionRepository::getByMerchantTransactionId(reference);
    }
    std::optional<Entities::Transaction> getSaleAwaitingConfirmation(const QString &reference) const override
    {
        arrive();
        return TransactionRepository::getSaleAwaitingConfirmation(reference);
    }
    std::optional<Entities::Transaction> getByChargeNSU(const QString &nsuOrId, NsuPurpose purpose) const override
    {
        arrive();
        return TransactionRepository::getByChargeNSU(nsuOrId, purpose);
    }

    std::atomic<bool> counting{false};
    mutable std::atomic<int> reads{0};
    int latchAt = 0;
    std::function<void()> atLatch;

private:
    void arrive() const
    {
        if (counting && ++reads == latchAt && atLatch)
            atLatch();
    }
};

// A confirmation or an undo of a sale waiting for its confirmation, as the library decides it:
// with the sale held, from its row as it then stands, written only while the row still waits.
bool decideAsTheLibrary(const QString &nsu, bool confirmation)
{
    const std::unique_ptr<SaleLocks::Hold> held = SaleLocks::hold(nsu);
    const std::shared_ptr<TransactionRepository> rows = UnitOfWork().Transactions();
    std::optional<Entities::Transaction> row = rows->getByChargeNSU(nsu, TransactionRepository::NsuPurpose::Confirmation);
    if (!row || row->getoperationStatus() != OperationStatus::PENDING_CONFIRMATION || row->getisCanceled())
        return false;
    row->setoperationStatus(OperationStatus::PROCESSED);
    if (!confirmation) {
        row->setchargeStatus(ChargeStatus::CANCELED);
        row->setisCanceled(true);
    }
    return rows->update(*row);
}

// A "CNF" or "NCN" while the local API's undo or confirmation of the same sale decides on another
// thread at the moment of each read the file's request makes of the sale's row (or inside the
// library, when it reads none any more): of the two, exactly one decides, and the file's answer
// tells the outcome the sale has — its own decision, or the sale confirmed (an "NCN" too late) or
// undone by the other; never a sale not found. By 027 and as the last sale.
TEST_F(ZevoroControllerTest, AConfirmationOrUndoCrossingAnotherFrontEndsIsToldWhatBecameOfTheSale)
{
    auto latched = std::make_shared<LatchedReads>(UnitOfWork::dbPath());
    facade->unitOfWork = std::make_shared<UnitOfWork>(nullptr, nullptr, latched);
    facade->onConfirm = [](const QString &nsu) {
        LibDataContracts::ConfirmResponse response;
        response.confirmed = response.success = decideAsTheLibrary(nsu, true);
        if (!response.confirmed)
            response.errors.push_back(Models::Error(Exception(Exception::CODE(-1968))));
        return response;
    };
    facade->onCancel = [](const LibDataContracts::CancelRequest &request) {
        if (decideAsTheLibrary(request.nsu, false))
            return cancelledAsAsked(request);
        LibDataContracts::CancelResponse refused;
        refused.errors.push_back(Models::Error(-1949, QStringLiteral("Não foi possível desfazer. Transação já confirmada.")));
        return refused;
    };
    const ZevoroMap undone = fields({{9, "1"}, {30, "DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO"}});
    const ZevoroMap tooLate = fields({{9, "1"}, {30, "TRANSAÇÃO JÁ CONFIRMADA: NÃO PODE SER DESFEITA"}});
    const struct
    {
        const char *name;
        const char *command;
        // The other front end confirms the sale; otherwise it undoes it.
        bool otherConfirms;
    } cases[] = {
        {"an undo of the files, the local API confirming the sale", "NCN", true},
        {"a confirmation of the files, the local API undoing the sale", "CNF", false},
    };
    int sale = 0;
    for (const auto &c : cases) {
        for (const bool by027 : {true, false}) {
            bool latchReached = true;
            for (int at = 1; latchReached && at <= 10; ++at) {
                SCOPED_TRACE(std::string(c.name) + (by027 ? ", by 027" : ", the last sale") + ", the other deciding at read "
                             + std::to_string(at));
                const QString nsu = QStringLiteral("%1").arg(++sale, 9, 10, QLatin1Char('0'));
                const QString reference = QStringLiteral("ref-%1").arg(sale);
                ASSERT_NO_FATAL_FAILURE(storeWaitingSale(*latched, nsu, reference, reference));
                if (!by027) {
                    facade->onPay = [nsu](const LibDataContracts::PayRequest &) { return approvedSale(nsu); };
                    run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}}));
                }

                std::mutex mutex;
                std::condition_variable changed;
                bool go = false;
                std::atomic<bool> otherEnded{false};
                bool otherDecided = false;
                std::thread other([&] {
                    {
                        std::unique_lock lock(mutex);
                        changed.wait(lock, [&] { return go; });
                    }
                    otherDecided = decideAsTheLibrary(nsu, c.otherConfirms);
                    DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
                    otherEnded = true;
                });
                const auto letTheOtherGo = [&] {
                    {
                        const std::lock_guard lock(mutex);
                        go = true;
                    }
                    changed.notify_all();
                };
                // The other decides now, or waits for the sale that this request holds.
                latched->atLatch = [&] {
                    letTheOtherGo();
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!otherEnded && SaleLocks::claims(nsu) < 2 && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                };
                latched->latchAt = at;
                latched->reads = 0;
                latched->counting = true;
                const ZevoroMap request = by027 ? fields({{0, c.command}, {27, reference}}) : fields({{0, c.command}});
                const ZevoroMap answer = run(request);
                latched->counting = false;
                latchReached = latched->reads >= at;
                // Past the request's last read, the other comes after it.
                letTheOtherGo();
                other.join();

                const bool filesDecided = std::string(c.command) == "NCN"
                                              ? zevoro::firstValue(answer, 9) == QStringLiteral("0")
                                              : only(answer, {9, 30}) == fields({{9, "0"}, {30, kSuccess}});
                EXPECT_NE(filesDecided, otherDecided) << "exactly one of the two decides";
                ZevoroMap expected;
                if (!otherDecided)
                    expected = std::string(c.command) == "NCN"
                                   ? fields({{9, "0"}, {12, nsu}, {30, "CANCELAMENTO APROVADO"}})
                                   : fields({{9, "0"}, {30, kSuccess}});
                else
                    expected = c.otherConfirms ? tooLate : undone;
                EXPECT_EQ(only(answer, {9, 12, 30}), expected);
                const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(nsu);
                ASSERT_TRUE(row.has_value());
                const bool confirmed = otherDecided == c.otherConfirms;
                EXPECT_EQ(row->getoperationStatus(), OperationStatus::PROCESSED);
                EXPECT_EQ(row->getisCanceled(), !confirmed);
            }
        }
    }
}

// A confirmation, reversal or cancellation that did not happen is a failure even when the library
// gives no text for it (or a blank one, or sets its success flag without the outcome): 009 = "1"
// and an operator message that does not speak of success.
TEST_F(ZevoroControllerTest, OutcomesWithoutAnErrorTextAreFailures)
{
    facade->onPay = [](const LibDataContracts::PayRequest &) { return approvedSale(QStringLiteral("000000031")); };
    const QString denied = QStringLiteral("CANCELAMENTO NEGADO");
    const struct
    {
        const char *name;
        ZevoroMap request;
        std::vector<Models::Error> errors;
        bool successFlag;
        QString message;
    } cases[] = {
        {"confirmation not confirmed", fields({{0, "CNF"}}), {}, false, kNotDone},
        {"confirmation not confirmed, success flag set", fields({{0, "CNF"}}), {}, true, kNotDone},
        {"confirmation not confirmed, blank error", fields({{0, "CNF"}}), {Models::Error(-1968, QStringLiteral(" \n"))},
         false, kNotDone},
        {"reversal not cancelled", fields({{0, "NCN"}}), {}, false, denied},
        {"reversal not cancelled, success flag set", fields({{0, "NCN"}}), {}, true, denied},
        {"reversal not cancelled, blank error", fields({{0, "NCN"}}), {Models::Error(-1941, QString())}, false, denied},
        {"cancellation not cancelled", fields({{0, "CNC"}, {12, "31"}}), {}, false, denied},
        {"cancellation not cancelled, blank error", fields({{0, "CNC"}, {12, "31"}}),
         {Models::Error(-1941, QStringLiteral("   "))}, false, denied},
    };
    for (const auto &c : cases) {
        facade->onConfirm = [&c](const QString &) {
            LibDataContracts::ConfirmResponse response;
            response.confirmed = false;
            response.success = c.successFlag;
            response.errors = c.errors;
            return response;
        };
        facade->onCancel = [&c](const LibDataContracts::CancelRequest &request) {
            LibDataContracts::CancelResponse response;
            response.canceled = false;
            response.success = c.successFlag;
            response.errors = c.errors;
            response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
            response.charge->nsu = request.nsu;
            return response;
        };
        const std::size_t asked = facade->confirmedNsus.size() + facade->cancelRequests.size();
        // The sale to confirm or reverse.
        run(fields({{0, "CRT"}, {731, "2"}}));
        EXPECT_EQ(only(run(c.request), {9, 30}), fields({{9, "1"}, {30, c.message}})) << c.name;
        EXPECT_EQ(facade->confirmedNsus.size() + facade->cancelRequests.size(), asked + 1) << c.name << ": asked once";
    }
}

// The point-of-sale program's sale is its own to confirm or undo: a screen sale made meanwhile
// confirms only itself, and a "CNF" that failed (gateway down) still lets the program's "NCN"
// undo the sale. The fake library keeps each charge's state as the real one would.
TEST_F(ZevoroControllerTest, TheProgramsSaleStaysItsOwnToConfirmOrUndo)
{
    std::map<QString, OperationStatus::CODE> charges;
    int sales = 0;
    bool gatewayDown = false;
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        const QString nsu = QStringLiteral("00000000%1").arg(++sales);
        charges[nsu] = OperationStatus::PENDING_CONFIRMATION;
        return approvedSale(nsu);
    };
    facade->onGetChargesPaginated = [&](unsigned, unsigned, std::optional<ChargeStatus::CODE>,
                                        std::optional<OperationStatus::CODE> state) {
        LibDataContracts::ReportResponse report;
        for (const auto &[nsu, stored] : charges) {
            if (state && stored != *state)
                continue;
            LibDataContracts::PaymentResultCharge charge;
            charge.nsu = nsu;
            charge.operationStatus = stored;
            report.charges.push_back(charge);
        }
        return report;
    };
    facade->onConfirm = [&](const QString &nsu) {
        LibDataContracts::ConfirmResponse response;
        if (gatewayDown) {
            response.errors.push_back(Models::Error(-1957, QStringLiteral("Gateway fora do ar")));
        } else if (charges[nsu] == OperationStatus::PENDING_CONFIRMATION) {
            charges[nsu] = OperationStatus::PROCESSED;
            response.success = response.confirmed = true;
        } else {
            response.errors.push_back(Models::Error(Exception(Exception::CODE(-1968))));
        }
        return response;
    };
    facade->onCancel = [&](const LibDataContracts::CancelRequest &request) {
        LibDataContracts::CancelResponse response;
        if (request.isReversal && charges[request.nsu] != OperationStatus::PENDING_CONFIRMATION) {
            response.errors.push_back(Models::Error(-1949, QStringLiteral("Transação já confirmada")));
            return response;
        }
        charges[request.nsu] = OperationStatus::PROCESSED;
        response.success = response.canceled = true;
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->nsu = request.nsu;
        return response;
    };

    // The program's sale waits for the program; a screen sale is made meanwhile.
    EXPECT_EQ(only(run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}})), {9, 12}),
              fields({{9, "0"}, {12, "000000001"}}));
    PayRequestProvider *provider = container->paymentApp->getPayRequestProvider();
    provider->setAmount(2500);
    provider->setPaymentType(PaymentType::DEBIT);
    const QFuture<void> screenSale = container->paymentApp->pay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenSale.isFinished(); }, 30000));
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000002"});
    EXPECT_EQ(charges["000000001"], OperationStatus::PENDING_CONFIRMATION);

    // The program drops its sale: the undo reaches the library and succeeds.
    EXPECT_EQ(only(run(fields({{0, "NCN"}})), {9, 12}), fields({{9, "0"}, {12, "000000001"}}));
    ASSERT_EQ(facade->cancelRequests.size(), 1u);
    EXPECT_TRUE(facade->cancelRequests[0].isReversal);
    EXPECT_EQ(facade->cancelRequests[0].nsu, "000000001");

    // A confirmation that fails with the gateway down leaves the sale to the program's undo.
    run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}}));
    gatewayDown = true;
    EXPECT_EQ(only(run(fields({{0, "CNF"}})), {9}), fields({{9, "1"}}));
    gatewayDown = false;
    EXPECT_EQ(only(run(fields({{0, "NCN"}})), {9, 12}), fields({{9, "0"}, {12, "000000003"}}));
    ASSERT_EQ(facade->cancelRequests.size(), 2u);
    EXPECT_EQ(facade->cancelRequests[1].nsu, "000000003");
    EXPECT_EQ(charges["000000003"], OperationStatus::PROCESSED);
}

TEST_F(ZevoroControllerTest, PersonalDataKindsAndThrowingPinPad)
{
    std::vector<GetClearDataMessageIndex::CODE> prompts;
    facade->onGetClearData = [&](GetClearDataMessageIndex::CODE prompt, std::optional<quint8> min,
                                 std::optional<quint8> max) {
        prompts.push_back(prompt);
        EXPECT_FALSE(min.has_value());
        EXPECT_FALSE(max.has_value());
        if (prompt == GetClearDataMessageIndex::CNPJ)
            throw AbecsResult(AbecsResult::CODE(13));
        return prompt == GetClearDataMessageIndex::CPF ? QStringLiteral("12345678909") : QString();
    };
    EXPECT_EQ(run(fields({{0, "CDP"}, {6, "F"}})),
              fields({{0, "CDP"}, {6, "F"}, {7, "12345678909"}, {9, "0"}, {30, kSuccess}}));
    EXPECT_EQ(only(run(fields({{0, "CDP"}})), {6, 7, 9}), fields({{6, "X"}, {9, "1"}}));
    EXPECT_EQ(only(run(fields({{0, "CDP"}, {6, "J"}})), {6, 9, 30}),
              fields({{6, "J"}, {9, "1"}, {30, AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified()}}));
    EXPECT_EQ(prompts, (std::vector<GetClearDataMessageIndex::CODE>{GetClearDataMessageIndex::CPF,
                                                                   GetClearDataMessageIndex::CLIENT_ID,
                                                                   GetClearDataMessageIndex::CNPJ}));
}

TEST_F(ZevoroControllerTest, AdministrativeRequests)
{
    // Pre-authorisation: always a one-installment credit.
    run(fields({{0, "ADM"}, {730, "2"}, {3, "500"}, {731, "2"}}));
    ASSERT_EQ(facade->payRequests.size(), 1u);
    EXPECT_EQ(facade->payRequests[0].operationType, PayOperationTypeEnum::PRE_AUTHORIZATION);
    EXPECT_EQ(facade->payRequests[0].paymentType, PaymentType::CREDIT);
    EXPECT_EQ(facade->payRequests[0].installmentType, InstallmentType::NONE);
    EXPECT_EQ(facade->payRequests[0].installmentNumber, 1);
    EXPECT_EQ(facade->payRequests[0].amount, 500u);

    // The menu, left without a method.
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] { controller->finalizeAdminMenu(); };
    const QString cancelled = AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified();
    EXPECT_EQ(run(fields({{0, "ADM"}})), fields({{0, "ADM"}, {9, "1"}, {30, cancelled}, {729, "1"}}));
    ASSERT_FALSE(launcher->opened.empty());
    EXPECT_EQ(launcher->opened.back().first, AppIdEnum::LAUNCHER);
    EXPECT_EQ(launcher->opened.back().second.value(QStringLiteral("openedBySystray")), QVariant(false));

    // The menu's reprint: the newest stored charge, marked as a reprint.
    facade->onGetChargesPaginated = [](unsigned page, unsigned size, auto, auto) {
        LibDataContracts::ReportResponse report;
        EXPECT_EQ(page, 1u);
        EXPECT_EQ(size, 1u);
        LibDataContracts::PaymentResultCharge charge;
        charge.paymentType = PaymentType::CREDIT;
        charge.installmentType = InstallmentType::ISSUER;
        charge.cardholderReceipt = {QStringLiteral("CLIENTE")};
        report.charges.push_back(charge);
        return report;
    };
    QVariantMap shown;
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] { shown = controller->handleAdminReprintRequest(); };
    const ZevoroMap reprint = run(fields({{0, "ADM"}, {11, "5"}}));
    EXPECT_EQ(only(reprint, {9, 11, 17, 712, 729}), fields({{9, "0"}, {11, "10"}, {17, "2"}, {712, "2"}, {729, "1"}}));
    EXPECT_EQ(shown.value(QStringLiteral("009")).toStringList(), QStringList{"0"});

    facade->onGetChargesPaginated = nullptr;
    EXPECT_EQ(only(run(fields({{0, "ADM"}})), {9, 30}),
              fields({{9, "1"}, {30, "Nenhuma transação encontrada neste terminal."}}));
}

// The reprint page answers and then leaves the menu, as the menu's pages do: the answer is the
// reprint's; the leaving that follows changes nothing.
TEST_F(ZevoroControllerTest, TheMenusFirstAnswerStands)
{
    facade->onGetChargesPaginated = [](unsigned, unsigned, auto, auto) {
        LibDataContracts::ReportResponse report;
        LibDataContracts::PaymentResultCharge charge;
        charge.paymentType = PaymentType::DEBIT;
        charge.cardholderReceipt = {QStringLiteral("CLIENTE")};
        charge.merchantReceipt = {QStringLiteral("LOJA")};
        report.charges.push_back(charge);
        return report;
    };
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] {
        controller->handleAdminReprintRequest();
        controller->finalizeAdminMenu();
    };
    const ZevoroMap answer = run(fields({{0, "ADM"}, {1, "9"}}));
    EXPECT_EQ(only(answer, {1, 9, 11, 729}), fields({{1, "9"}, {9, "0"}, {11, "20"}, {729, "1"}}))
        << ::testing::PrintToString(answer);
    EXPECT_FALSE(answer.value(713).isEmpty());

    // Left without a method, the menu still answers cancelled.
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] { controller->finalizeAdminMenu(); };
    EXPECT_EQ(only(run(fields({{0, "ADM"}})), {9, 30}),
              fields({{9, "1"}, {30, AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified()}}));
}

// The screens tell the controller when the menu's pages are closed (another app cleared the
// screen, the window was closed), with the number the menu was opened with. While the menu waits
// for a method, that leaves it: answered as left, the screens left alone, and the tray opens a
// menu again. A report of another menu's pages, or one that comes after the menu's answer,
// changes nothing.
TEST_F(ZevoroControllerTest, AMenuWhosePagesCloseWithoutAMethodIsLeft)
{
    facade->onGetChargesPaginated = [](unsigned, unsigned, auto, auto) {
        LibDataContracts::ReportResponse report;
        LibDataContracts::PaymentResultCharge charge;
        charge.paymentType = PaymentType::DEBIT;
        charge.cardholderReceipt = {QStringLiteral("CLIENTE")};
        report.charges.push_back(charge);
        return report;
    };
    int left = 0;
    QObject::connect(controller.get(), &zevoro::ZevoroController::adminMenuLeft, [&left] { ++left; });
    QStringList reasons;
    QObject::connect(controller.get(), &zevoro::ZevoroController::adminMenuUnavailable,
                     [&reasons](const QString &reason) { reasons << reason; });
    const auto menuNumber = [this] {
        return launcher->opened.back().second.value(QStringLiteral("adminMenu")).toInt();
    };

    launcher->scripts[AppIdEnum::LAUNCHER] = [&] {
        const int menu = menuNumber();
        controller->adminMenuPagesClosed(menu + 1);
        QMetaObject::invokeMethod(controller.get(), [&, menu] {
            controller->handleAdminReprintRequest();
            controller->adminMenuPagesClosed(menu);
        }, Qt::QueuedConnection);
    };
    EXPECT_EQ(only(run(fields({{0, "ADM"}})), {9}), fields({{9, "0"}}));
    EXPECT_EQ(left, 0);

    int hides = 0;
    QObject::connect(launcher.get(), &LauncherApp::hide, [&hides] { ++hides; });
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] { controller->adminMenuPagesClosed(menuNumber()); };
    const QString cancelled = AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified();
    EXPECT_EQ(only(run(fields({{0, "ADM"}})), {9, 30}), fields({{9, "1"}, {30, cancelled}}));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(hides, 0) << "the screens are left as the other app made them";

    const ZevoroMap tray = controller->processAdminMethod(true);
    EXPECT_EQ(only(tray, {9, 729}), fields({{9, "1"}, {729, "1"}}));
    EXPECT_EQ(launcher->opened.back().first, AppIdEnum::LAUNCHER);
    EXPECT_EQ(launcher->opened.back().second.value(QStringLiteral("openedBySystray")), QVariant(true));
    EXPECT_EQ(left, 2);
    EXPECT_TRUE(reasons.isEmpty()) << qPrintable(reasons.join('\n'));
}

// The program ends while a request's menu waits for the operator's choice: the menu is left
// without a method (the screens hidden), so the request is answered "not done" at once. While a
// method holds the PIN pad the menu is left to the method's own answer, which the program's abort
// brings. After the stop no request is taken, and one already taken is answered at once.
TEST_F(ZevoroControllerTest, TheStopLeavesAMenuWaitingForTheOperator)
{
    int hides = 0;
    QObject::connect(launcher.get(), &LauncherApp::hide, [&hides] { ++hides; });
    const QString cancelled = AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified();

    // First while a method holds the PIN pad (the menu is left to it), then once it no longer does.
    int hidesWhileHeld = -1;
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] {
        facade->payment = true;
        controller->endWaitsForTheStop();
        hidesWhileHeld = hides;
        facade->payment = false;
        controller->endWaitsForTheStop();
    };
    EXPECT_EQ(run(fields({{0, "ADM"}, {1, "2"}})), fields({{0, "ADM"}, {1, "2"}, {9, "1"}, {30, cancelled}, {729, "1"}}));
    EXPECT_EQ(hidesWhileHeld, 0) << "the menu was left while a method held the PIN pad";
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(files->isPaused());

    const ZevoroMap late = run(fields({{0, "CRT"}, {1, "3"}, {3, "1000"}, {731, "2"}}));
    EXPECT_EQ(only(late, {9, 30}), fields({{9, "1"}, {30, "TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR"}}));
    EXPECT_TRUE(facade->payRequests.empty());
}

// The program ends while a page of the menu waits in its handler for its app (the cancellation
// behind its password page): that wait ends first, and the menu's pages are hidden only once the
// page's handler has its answer back, so that no page goes while its handler runs. The request is
// answered "not done", as with the menu alone.
TEST_F(ZevoroControllerTest, TheStopEndsAPagesWaitBeforeItLeavesTheMenu)
{
    launcher->gated.insert(AppIdEnum::CANCELATION);
    int hides = 0;
    QObject::connect(launcher.get(), &LauncherApp::hide, [&hides] { ++hides; });
    std::optional<int> hidesWhileThePageWaited;
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] {
        QTimer::singleShot(0, controller.get(), [this] { controller->endWaitsForTheStop(); });
        EXPECT_TRUE(controller->handleAdminCancelRequest().isEmpty());
        hidesWhileThePageWaited = hides;
    };
    QElapsedTimer took;
    took.start();
    const QString cancelled = AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified();
    EXPECT_EQ(only(run(fields({{0, "ADM"}, {1, "4"}})), {9, 30}), fields({{9, "1"}, {30, cancelled}}));
    EXPECT_LT(took.elapsed(), 5000) << "the page's wait was not ended";
    EXPECT_EQ(hidesWhileThePageWaited, std::optional<int>(0));
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(facade->cancelRequests.empty());
}

TEST_F(ZevoroControllerTest, MenuCancellationRunsTheCancellationApp)
{
    // The menu's cancellation: the app opens and cancels; without a PIN pad it ends at once.
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] { controller->handleAdminCancelRequest(); };
    const ZevoroMap answer = run(fields({{0, "ADM"}, {1, "8"}}));
    EXPECT_EQ(only(answer, {0, 1, 9, 729}), fields({{0, "ADM"}, {1, "8"}, {9, "1"}, {729, "1"}}));
    EXPECT_EQ(zevoro::firstValue(answer, 30), displayText(-1000).simplified());
    ASSERT_EQ(launcher->opened.size(), 2u);
    EXPECT_EQ(launcher->opened[1].first, AppIdEnum::CANCELATION);
    EXPECT_TRUE(facade->cancelRequests.empty());

    // An app that does not open ends nothing: the menu stays until it is left.
    launcher->refused.insert(AppIdEnum::CANCELATION);
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] {
        EXPECT_TRUE(controller->handleAdminCancelRequest().isEmpty());
        controller->finalizeAdminMenu();
    };
    EXPECT_EQ(only(run(fields({{0, "ADM"}})), {9, 729}), fields({{9, "1"}, {729, "1"}}));
}

// The tray's menu never starts inside a command, nor a second time while it is open; each time
// the screens are told why it did not open.
TEST_F(ZevoroControllerTest, TrayMenuNeverStartsInsideACommand)
{
    QStringList reasons;
    QObject::connect(controller.get(), &zevoro::ZevoroController::adminMenuUnavailable,
                     [&reasons](const QString &reason) { reasons << reason; });
    std::optional<bool> busyDuringSale;
    std::optional<ZevoroMap> trayResult;
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        // The tray is used while the sale waits for the card.
        QMetaObject::invokeMethod(controller.get(), [&] {
            busyDuringSale = controller->commandInProgress();
            trayResult = controller->processAdminMethod(true);
        }, Qt::BlockingQueuedConnection);
        return approvedSale(QStringLiteral("000000005"));
    };
    run(fields({{0, "CRT"}, {731, "2"}}));
    ASSERT_TRUE(busyDuringSale.has_value());
    EXPECT_TRUE(*busyDuringSale);
    EXPECT_EQ(trayResult, ZevoroMap());
    for (const auto &[appId, parameters] : launcher->opened)
        EXPECT_NE(appId, AppIdEnum::LAUNCHER);
    EXPECT_FALSE(controller->commandInProgress());
    EXPECT_EQ(reasons, QStringList{QStringLiteral("Há uma operação em andamento. Abra o Menu Administrativo quando ela terminar.")});

    // The point of sale's "ADM" has the menu open: the tray's menu is not opened over it.
    reasons.clear();
    std::optional<ZevoroMap> overTheMenu;
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] {
        overTheMenu = controller->processAdminMethod(true);
        controller->finalizeAdminMenu();
    };
    run(fields({{0, "ADM"}, {1, "9"}}));
    EXPECT_EQ(overTheMenu, ZevoroMap());
    EXPECT_EQ(std::count_if(launcher->opened.cbegin(), launcher->opened.cend(),
                            [](const auto &opened) { return opened.first == AppIdEnum::LAUNCHER; }),
              1);
    EXPECT_EQ(reasons, QStringList{QStringLiteral("O Menu Administrativo já está aberto.")});
}

// The tray's menu is open when points of sale send "ADM": the closing and a pre-authorisation open
// no menu and leave the screens and the tray's menu as they are; a request's menu opened over it
// and left ends alone (its pages hidden once), and the tray's menu stays open under it, refused
// when asked for again. Only its own end answers its wait, and hides its pages.
TEST_F(ZevoroControllerTest, EachMenuEndsOnlyItsOwnWait)
{
    facade->onPay = [](const LibDataContracts::PayRequest &) { return approvedSale(QStringLiteral("000000031")); };
    int hides = 0;
    QObject::connect(launcher.get(), &LauncherApp::hide, [&hides] { ++hides; });
    QStringList reasons;
    QObject::connect(controller.get(), &zevoro::ZevoroController::adminMenuUnavailable,
                     [&reasons](const QString &reason) { reasons << reason; });
    const QString cancelled = AbecsResult(AbecsResult::CODE(13)).displayMessage().simplified();

    struct Seen
    {
        ZevoroMap answer;
        int hides;
    };
    std::vector<Seen> seen;
    std::optional<ZevoroMap> trayAgain;
    launcher->scripts[AppIdEnum::LAUNCHER] = [&] {
        if (!launcher->opened.back().second.value(QStringLiteral("openedBySystray")).toBool()) {
            // The request's menu, left by its X.
            controller->finalizeAdminMenu();
            return;
        }
        for (const ZevoroMap &request : {fields({{0, "ADM"}, {1, "2"}, {11, "1"}}),
                                         fields({{0, "ADM"}, {1, "3"}, {11, "13"}, {3, "500"}}),
                                         fields({{0, "ADM"}, {1, "4"}})}) {
            const ZevoroMap answer = run(request);
            seen.push_back({answer, hides});
        }
        trayAgain = controller->processAdminMethod(true);
        // The tray's menu left by its X.
        controller->finalizeAdminMenu();
    };
    const ZevoroMap tray = controller->processAdminMethod(true);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(only(seen[0].answer, {1, 9}), fields({{1, "2"}, {9, "0"}})) << ::testing::PrintToString(seen[0].answer);
    EXPECT_EQ(only(seen[1].answer, {1, 9, 12}), fields({{1, "3"}, {9, "0"}, {12, "000000031"}}))
        << ::testing::PrintToString(seen[1].answer);
    EXPECT_EQ(only(seen[2].answer, {1, 9, 30}), fields({{1, "4"}, {9, "1"}, {30, cancelled}}));
    EXPECT_EQ(seen[0].hides, 0) << "the closing hid the screens";
    EXPECT_EQ(seen[1].hides, 0) << "the pre-authorisation hid the screens";
    EXPECT_EQ(seen[2].hides, 1) << "the request's menu is hidden once";
    EXPECT_EQ(trayAgain, std::optional<ZevoroMap>(ZevoroMap()));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("O Menu Administrativo já está aberto.")});
    EXPECT_EQ(only(tray, {9, 30, 729}),
              fields({{9, "1"}, {30, AbecsResult(AbecsResult::CODE(13)).displayMessage()}, {729, "1"}}))
        << ::testing::PrintToString(tray);
    EXPECT_EQ(hides, 2);
    EXPECT_EQ(std::count_if(launcher->opened.cbegin(), launcher->opened.cend(),
                            [](const auto &opened) { return opened.first == AppIdEnum::LAUNCHER; }),
              2);
}

// While another front end's operation holds the PIN pad (a sale of the local API, a cancellation
// on the screens), the commands that need it and a request's administrative menu are answered at
// once in the exchange's own form and reach nothing; the others still run; the tray's menu stays
// shut.
TEST_F(ZevoroControllerTest, PinPadCommandsAreRefusedWhileAnotherFrontEndOperates)
{
    OperationGate::TicketPtr other = facade->beginOperation();
    ASSERT_TRUE(other);
    std::atomic<int> typed{0};
    facade->onGetClearData = [&](GetClearDataMessageIndex::CODE, std::optional<quint8>, std::optional<quint8>) {
        ++typed;
        return QStringLiteral("12345678909");
    };
    // In the operator's language, as the point of sale shows 030; not the API's English description.
    const QString refusal = QStringLiteral("UM PAGAMENTO ESTÁ OCORRENDO");
    const struct
    {
        const char *name;
        ZevoroMap request;
        ZevoroMap answer;
    } cases[] = {
        {"sale", fields({{0, "CRT"}, {1, "7"}, {3, "1000"}, {731, "2"}}), fields({{0, "CRT"}, {1, "7"}, {9, "1"}, {30, refusal}})},
        {"sale without a payment type", fields({{0, "CRT"}, {3, "1000"}}), fields({{0, "CRT"}, {9, "1"}, {30, refusal}})},
        {"cancellation", fields({{0, "CNC"}, {12, "123"}}), fields({{0, "CNC"}, {9, "1"}, {30, refusal}})},
        {"reversal", fields({{0, "NCN"}}), fields({{0, "NCN"}, {9, "1"}, {30, refusal}})},
        {"reversal of a sale by 027", fields({{0, "NCN"}, {27, "ref-1"}}), fields({{0, "NCN"}, {9, "1"}, {30, refusal}})},
        {"personal data", fields({{0, "CDP"}, {6, "F"}}), fields({{0, "CDP"}, {9, "1"}, {30, refusal}})},
        // Its wait for the operator would nest inside the operation's.
        {"administrative menu", fields({{0, "ADM"}, {1, "8"}}), fields({{0, "ADM"}, {1, "8"}, {9, "1"}, {30, refusal}})},
        {"alive", fields({{0, "ATV"}}), fields({{0, "ATV"}, {9, "0"}, {30, kSuccess}})},
    };
    // A menu that opened would be left at once, as its operator would leave it.
    launcher->scripts[AppIdEnum::LAUNCHER] = [this] { controller->finalizeAdminMenu(); };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.request), c.answer) << c.name;
    EXPECT_TRUE(facade->payRequests.empty());
    EXPECT_TRUE(facade->cancelRequests.empty());
    EXPECT_EQ(typed, 0);
    QStringList reasons;
    QObject::connect(controller.get(), &zevoro::ZevoroController::adminMenuUnavailable,
                     [&reasons](const QString &reason) { reasons << reason; });
    EXPECT_EQ(controller->processAdminMethod(true), ZevoroMap());
    for (const auto &[appId, parameters] : launcher->opened)
        EXPECT_NE(appId, AppIdEnum::LAUNCHER);
    EXPECT_EQ(reasons.size(), 1);

    // A confirmation needs no PIN pad: it is served meanwhile.
    ASSERT_NO_FATAL_FAILURE(storeWaitingSale(*facade->unitOfWork->Transactions(), QStringLiteral("000000001"),
                                             QStringLiteral("ref-1"), QStringLiteral("ref-1")));
    facade->onConfirm = [](const QString &) {
        LibDataContracts::ConfirmResponse response;
        response.confirmed = response.success = true;
        return response;
    };
    EXPECT_EQ(run(fields({{0, "CNF"}, {27, "ref-1"}})), fields({{0, "CNF"}, {9, "0"}, {30, kSuccess}}));
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000001"});

    // Once it has answered, the same sale runs.
    other.reset();
    facade->onPay = [](const LibDataContracts::PayRequest &) { return approvedSale(QStringLiteral("000000009")); };
    EXPECT_EQ(only(run(fields({{0, "CRT"}, {3, "1000"}, {731, "2"}})), {9}), fields({{9, "0"}}));
}

// A command holds the gate from its taking until its answer, also while the sale app waits for
// the operator's choice before the library is called: another front end is refused meanwhile.
TEST_F(ZevoroControllerTest, ACommandHoldsTheGateUntilItsAnswer)
{
    PaymentApp &sale = *container->paymentApp;
    std::optional<bool> heldWhileChoosing;
    std::optional<bool> heldWhilePaying;
    QObject::connect(&sale, &PaymentApp::startPreSelectPayRequest, &sale, [&] {
        heldWhileChoosing = facade->paymentInProgress() && !facade->beginOperation();
        sale.getPayRequestProvider()->setPaymentType(PaymentType::DEBIT);
        emit sale.preSelectPayRequestFinished();
    }, Qt::QueuedConnection);
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        // Asked from another thread: this one works for the sale itself.
        heldWhilePaying = std::async(std::launch::async, [&] { return facade->beginOperation(); }).get() == nullptr;
        return approvedSale(QStringLiteral("000000010"));
    };
    EXPECT_EQ(only(run(fields({{0, "CRT"}, {3, "1000"}})), {9}), fields({{9, "0"}}));
    ASSERT_TRUE(heldWhileChoosing.has_value());
    EXPECT_TRUE(*heldWhileChoosing);
    ASSERT_TRUE(heldWhilePaying.has_value());
    EXPECT_TRUE(*heldWhilePaying);
    EXPECT_FALSE(facade->paymentInProgress());
    EXPECT_TRUE(facade->beginOperation());
}

// While the terminal cannot serve a request (the library not brought up, the first administrator
// password not set, a new password asked for), each request is answered at once, not done, with
// what the operator has to do; nothing runs and nothing waits for the operator. The activation
// app the screens opened at their start is not opened over itself; once it has closed without
// bringing the library up, a request opens it again, without waiting for it.
TEST_F(ZevoroControllerTest, WhileTheTerminalCannotServeEachRequestIsAnsweredAtOnce)
{
    launcher->scripts[AppIdEnum::ACTIVATION] = [] {};
    const auto activationsOpened = [&] {
        return std::count_if(launcher->opened.cbegin(), launcher->opened.cend(),
                             [](const auto &opened) { return opened.first == AppIdEnum::ACTIVATION; });
    };
    const struct
    {
        const char *name;
        bool activated;
        bool initialised;
        QString password;
        QString resetAsked;
        QString reason;
    } cases[] = {
        {"not activated", false, false, QStringLiteral("$2b$12$set"), QStringLiteral("0"),
         QStringLiteral("TERMINAL NÃO ATIVADO: ATIVE-O NAS TELAS")},
        {"activated, its start-up not ended", true, false, QStringLiteral("$2b$12$set"), QStringLiteral("0"),
         QStringLiteral("TERMINAL NÃO INICIALIZADO: AGUARDE O INÍCIO NAS TELAS E TENTE DE NOVO")},
        {"first start without a password", true, true, QString(), QStringLiteral("0"),
         QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS")},
        {"a new password asked for", true, true, QStringLiteral("$2b$12$set"), QStringLiteral("1"),
         QStringLiteral("TROQUE A SENHA DO ADMINISTRADOR NAS TELAS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The activation app reads at its making whether the terminal holds a merchant's activation.
        store(QStringLiteral("merchantData"), c.activated ? QStringLiteral("{}") : QString());
        container->activationApp = std::make_shared<ActivationApp>(*facade);
        if (c.initialised)
            facade->initResult = std::make_shared<InitOperationResponse>();
        else
            facade->initResult.reset();
        store(QStringLiteral("admPass"), c.password);
        store(QStringLiteral("resetAdmPass"), c.resetAsked);
        for (const char *command : {"ATV", "CRT", "ADM"})
            EXPECT_EQ(run(fields({{0, command}, {3, "1000"}, {731, "2"}})),
                      fields({{0, command}, {9, "1"}, {30, c.reason}}));
        EXPECT_TRUE(facade->payRequests.empty());
        EXPECT_EQ(activationsOpened(), 0) << "the activation on the screens was opened over itself";
    }

    // The start-up ended without bringing the library up: the next request opens it again, and
    // the one after it finds it open.
    facade->initResult.reset();
    emit launcher->appClosed(AppIdEnum::ACTIVATION);
    EXPECT_EQ(only(run(fields({{0, "ATV"}})), {9}), fields({{9, "1"}}));
    EXPECT_EQ(activationsOpened(), 1);
    EXPECT_EQ(only(run(fields({{0, "ATV"}})), {9}), fields({{9, "1"}}));
    EXPECT_EQ(activationsOpened(), 1);

    // Brought up, with its password: served.
    facade->initResult = std::make_shared<InitOperationResponse>();
    store(QStringLiteral("admPass"), QStringLiteral("$2b$12$set"));
    store(QStringLiteral("resetAdmPass"), QStringLiteral("0"));
    EXPECT_EQ(only(run(fields({{0, "ATV"}})), {9, 30}), fields({{9, "0"}, {30, kSuccess}}));
}

// A sale whose payment type the operator picks on the screens, paid by QR code through the real
// gateway client against a loopback HTTPS gateway.
class ZevoroQrCodeSaleOverTheGateway : public ZevoroControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ZevoroControllerTest::SetUp());
        ASSERT_TRUE(gatewayServer.isListening());
        test::clearIdentity();
        test::setRequiredIdentity();
        NetworkSecuritySettings::setAdditionalCaCertificates({gatewayServer.caCertificate()});
        qputenv("GPRS_API_GATEWAY_URL", gatewayServer.url().toString().toUtf8());
        tokens = std::make_shared<HttpTokenManager>(*facade->unitOfWork);
        tokens->setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        qrCodeFacade->setGateway(std::make_shared<QRCodeGateway>(tokens));
        qrCodeFacade->setDevice(std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr));

        PaymentApp &sale = *container->paymentApp;
        QObject::connect(&sale, &PaymentApp::startPreSelectPayRequest, &sale, [&sale] {
            sale.getPayRequestProvider()->setPaymentType(PaymentType::PIX);
            sale.getPayRequestProvider()->setAcquirer(AcquirerEnum::VEVUVOZI);
            emit sale.preSelectPayRequestFinished();
        }, Qt::QueuedConnection);
    }
    void TearDown() override
    {
        if (qrCodeFacade)
            qrCodeFacade->setGateway(nullptr);
        tokens.reset();
        qunsetenv("GPRS_API_GATEWAY_URL");
        NetworkSecuritySettings::setAdditionalCaCertificates({});
        test::clearIdentity();
        ZevoroControllerTest::TearDown();
    }

    test::HttpsTestServer gatewayServer;
    std::shared_ptr<HttpTokenManager> tokens;
};

// The gateway refuses to create the charge and says why, as a gateway's answer does (an error
// with a message): the point of sale reads that reason in 030 of the sale's answer.
TEST_F(ZevoroQrCodeSaleOverTheGateway, AChargeTheGatewayRefusedGivesTheGatewaysReason)
{
    gatewayServer.setAnswer(
        QStringLiteral("/v1/charge/qrcode"),
        test::ScriptedAnswer::json(422, R"({"success": false, "traceKey": "tk-9",
                                            "errors": [{"errorCode": 31, "message": "Esquema inválido"}]})"),
        "POST");

    const ZevoroMap answer = run(fields({{0, "CRT"}, {1, "7"}, {3, "1500"}}));

    ASSERT_EQ(gatewayServer.requestCount(), 1) << "the sale reached the gateway once";
    EXPECT_EQ(only(answer, {0, 1, 9, 12, 30}),
              fields({{0, "CRT"}, {1, "7"}, {9, "1"}, {30, QStringLiteral("Esquema inválido")}}));
}

// The point-of-sale program's side, through the files only: renames requests in, reads and
// removes the answers.
class ZevoroThroughFiles : public ZevoroControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ZevoroControllerTest::SetUp());
        // The recorder of the base fixture watches the same folders: only the real exchange stays.
        controller.reset();
        files.reset();
        exchange = std::make_unique<zevoro::ZevoroFileManager>(home.path());
        exchange->setSettleTime(std::chrono::milliseconds(50));
        exchange->setRetryInterval(std::chrono::milliseconds(10));
        controller = std::make_unique<zevoro::ZevoroController>(*facade, *container, *exchange);
    }
    void TearDown() override
    {
        controller.reset();
        exchange.reset();
        ZevoroControllerTest::TearDown();
    }

    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    void send(const ZevoroMap &request)
    {
        QFile file(path("request.tmp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        zevoro::ZevoroSerializer::write(request, file);
        file.close();
        ASSERT_TRUE(QFile::rename(path("request.tmp"), path("req/zevoro.001")));
    }
    // Waits for the answer, reads it and removes it with its acknowledgement.
    ZevoroMap collect()
    {
        if (!QTest::qWaitFor([&] { return QFile::exists(path("resp/zevoro.001")); }, 10000)) {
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
    ZevoroMap exchangeOne(const ZevoroMap &request)
    {
        send(request);
        return collect();
    }

    std::unique_ptr<zevoro::ZevoroFileManager> exchange;
};

TEST_F(ZevoroThroughFiles, SalesConfirmedReversedAndCancelledLoseNoAnswer)
{
    // The library's rows, as the fake keeps them: NSU to state.
    std::map<QString, QString> rows;
    std::mutex rowsMutex;
    int sales = 0;
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        const QString nsu = QStringLiteral("00000010%1").arg(++sales);
        std::lock_guard lock(rowsMutex);
        rows[nsu] = QStringLiteral("waiting for confirmation");
        return approvedSale(nsu);
    };
    facade->onConfirm = [&](const QString &nsu) {
        std::lock_guard lock(rowsMutex);
        LibDataContracts::ConfirmResponse response;
        response.confirmed = rows.count(nsu) && rows[nsu] == QStringLiteral("waiting for confirmation");
        if (response.confirmed)
            rows[nsu] = QStringLiteral("confirmed");
        return response;
    };
    facade->onCancel = [&](const LibDataContracts::CancelRequest &request) {
        std::lock_guard lock(rowsMutex);
        LibDataContracts::CancelResponse response;
        response.canceled = rows.count(request.nsu) > 0;
        if (response.canceled) {
            rows[request.nsu] = request.isReversal ? QStringLiteral("reversed") : QStringLiteral("cancelled");
            response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
            response.charge->nsu = request.nsu;
        }
        return response;
    };

    const ZevoroMap first = exchangeOne(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}, {999, "0"}}));
    EXPECT_EQ(only(first, {0, 1, 9, 12, 729}), fields({{0, "CRT"}, {1, "1"}, {9, "0"}, {12, "000000101"}, {729, "2"}}));
    EXPECT_EQ(only(exchangeOne(fields({{0, "CNF"}, {1, "2"}, {999, "0"}})), {1, 9}), fields({{1, "2"}, {9, "0"}}));

    EXPECT_EQ(zevoro::firstValue(exchangeOne(fields({{0, "CRT"}, {1, "3"}, {3, "2000"}, {731, "2"}})), 12),
              "000000102");
    EXPECT_EQ(only(exchangeOne(fields({{0, "NCN"}, {1, "4"}})), {1, 9, 12}),
              fields({{1, "4"}, {9, "0"}, {12, "000000102"}}));
    EXPECT_EQ(only(exchangeOne(fields({{0, "CNC"}, {1, "5"}, {12, "101"}})), {1, 9, 12, 30}),
              fields({{1, "5"}, {9, "0"}, {12, "000000101"}, {30, "CANCELAMENTO APROVADO"}}));

    std::lock_guard lock(rowsMutex);
    EXPECT_EQ(rows, (std::map<QString, QString>{{"000000101", "cancelled"}, {"000000102", "reversed"}}));
}

// A request whose 000 is missing, empty or names no command is answered as a failure that says
// so; nothing reaches the library.
TEST_F(ZevoroThroughFiles, ARequestWithoutAKnownCommandIsAnsweredAsUnknown)
{
    const struct
    {
        const char *name;
        QByteArray request;
        ZevoroMap answer;
    } cases[] = {
        {"no 000 line", "001-000 = 1\n003-000 = 1000\n999-999 = 0\n", fields({{1, "1"}, {9, "1"}, {30, kUnknownCommand}})},
        {"000 without a value", "000-000 = \n001-000 = 2\n999-999 = 0\n",
         fields({{1, "2"}, {9, "1"}, {30, kUnknownCommand}})},
        {"a command outside the table", "000-000 = XYZ\n001-000 = 4\n999-999 = 0\n",
         fields({{0, "XYZ"}, {1, "4"}, {9, "1"}, {30, kUnknownCommand}})},
        {"a command in lower case", "000-000 = crt\n001-000 = 5\n003-000 = 1000\n999-999 = 0\n",
         fields({{0, "crt"}, {1, "5"}, {9, "1"}, {30, kUnknownCommand}})},
    };
    for (const auto &c : cases) {
        {
            QFile file(path("request.tmp"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.request);
        }
        ASSERT_TRUE(QFile::rename(path("request.tmp"), path("req/zevoro.001")));
        EXPECT_EQ(only(collect(), {0, 1, 9, 30}), c.answer) << c.name;
    }
    EXPECT_TRUE(facade->payRequests.empty());
    EXPECT_TRUE(facade->cancelRequests.empty());
    EXPECT_TRUE(facade->confirmedNsus.empty());
}

TEST_F(ZevoroThroughFiles, AConfirmationSentDuringTheSaleWaitsForItsAnswerAndConfirmsIt)
{
    std::atomic<bool> confirmationSent{false};
    facade->onConfirm = [](const QString &) {
        LibDataContracts::ConfirmResponse response;
        response.confirmed = true;
        return response;
    };
    facade->onPay = [&](const LibDataContracts::PayRequest &) {
        // While the card is read, the point-of-sale program removes the acknowledgement and
        // already sends its confirmation.
        QMetaObject::invokeMethod(controller.get(), [&] {
            QFile::remove(path("resp/zevoro.sts"));
            send(fields({{0, "CNF"}, {1, "2"}, {999, "0"}}));
            QTest::qWait(150);
            confirmationSent = true;
        }, Qt::BlockingQueuedConnection);
        return approvedSale(QStringLiteral("000000777"));
    };
    send(fields({{0, "CRT"}, {1, "1"}, {731, "2"}, {999, "0"}}));
    const ZevoroMap sale = collect();
    EXPECT_TRUE(confirmationSent);
    EXPECT_EQ(only(sale, {1, 9, 12}), fields({{1, "1"}, {9, "0"}, {12, "000000777"}}));
    EXPECT_TRUE(facade->confirmedNsus.empty()) << "the confirmation did not run inside the sale";
    EXPECT_EQ(only(collect(), {1, 9}), fields({{1, "2"}, {9, "0"}}));
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000777"});
}

} // namespace
