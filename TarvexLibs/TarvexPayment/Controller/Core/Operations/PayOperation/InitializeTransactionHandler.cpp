/*
 * Decides whether a payment may go ahead before the card steps run. handleRequest resets the
 * payment data and passes it through four checks that fill it in or throw. Later steps find the
 * results in that shared data: the PIN pad's terminalInfo, the padded NSU, the installments taken
 * over from the original and the original's row as data.transaction. For an increment or a capture
 * the local row can give an early refusal, but the gateway's charge has the last word.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/InitializeTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPayment/Model/DataContracts/Lib/TerminalInfo.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QMetaEnum>

#include <nlohmann/json.hpp>

#include <thread>

namespace tarvex {

namespace {

using namespace std::chrono_literals;

// A value without a key in the meta-enum, such as a number cast into the enum, makes valueToKey
// return null; the log then shows the number itself.
template <typename Enum>
QString enumName(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

bool continuesPreAuthorization(PayOperationTypeEnum::CODE operationType)
{
    return operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
           || operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
}

} // namespace

InitializeTransactionHandler::InitializeTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                           std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
    , m_reconfigureLogger([] { Logger::instance().configure(); })
    , m_sleep([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
{
}

InitializeTransactionHandler::~InitializeTransactionHandler() = default;

void InitializeTransactionHandler::setLoggerReconfiguration(std::function<void()> reconfigure)
{
    m_reconfigureLogger = std::move(reconfigure);
}

void InitializeTransactionHandler::setSleepFunction(SleepFunction sleep)
{
    // Must not be empty: getTerminalInfo calls it untested, and an empty std::function throws
    // std::bad_function_call.
    m_sleep = std::move(sleep);
}

QString InitializeTransactionHandler::normalizedNsu(const QString &nsu)
{
    const std::optional<QString> padded = NsuText::padded(nsu);
    if (!padded)
        throw Exception(Exception::CODE(-1968), QStringLiteral("Invalid originalNsu: 1 to 9 digits expected"));
    return *padded;
}

void InitializeTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    data.setStatus(TransactionStatus::STARTING_TRANSACTION);
    data.resetToInitialState();

    const PayOperationRequest &request = data.payRequest;
    qDebug().noquote() << QStringLiteral("== Initialize Transaction ==") + QStringLiteral("\ntransactionData.payRequest:")
                              + QStringLiteral("\namount: ") + QString::number(request.amount)
                              + QStringLiteral("\npaymentType: ") + enumName(request.paymentType)
                              + QStringLiteral("\npaymentSubType: ") + enumName(request.paymentSubType)
                              + QStringLiteral("\ninstallmentType: ") + enumName(request.installmentType)
                              + QStringLiteral("\ninstallmentNumber: ") + QString::number(request.installmentNumber);

    // The lookup of an original transaction comes last, so a refused payment type or currency
    // costs no gateway request.
    getTerminalInfo(data);
    validateRequestPaymentType(data);
    validateRequestCurrency(data);
    preValidateTransactionId(data);
}

void InitializeTransactionHandler::getTerminalInfo(PayOperationTransactionData &data) const
{
    // An answer without a serial number is asked for once more, whatever its result code says. A
    // second one that is still empty stores nothing and goes on to the result check, so an empty
    // serial number alone does not fail the payment.
    GetTerminalInfoResponse info = m_device->getTerminalInfo();
    if (info.serialNumber.isEmpty()) {
        info = m_device->getTerminalInfo();
        if (!info.serialNumber.isEmpty()) {
            const nlohmann::json summary = Models::TerminalInfo(info);
            m_unitOfWork.configRepository()->setValue(QStringLiteral("terminalInfo"),
                                                      QString::fromStdString(summary.dump()));
            // Reached just when the second read brought the serial number, so the two pauses, 200
            // ms together, are not spent when the first read has it.
            m_sleep(100ms);
            if (m_reconfigureLogger)
                m_reconfigureLogger();
            m_sleep(100ms);
        }
    }
    // Tests the last answer read: a failed first answer without a serial number is forgiven when
    // the second one is ST_OK.
    if (info.result.code != AbecsResult::ST_OK)
        throw info.result;
    data.terminalInfo = std::make_unique<GetTerminalInfoResponse>(std::move(info));
}

void InitializeTransactionHandler::validateRequestPaymentType(const PayOperationTransactionData &data) const
{
    const PaymentType::CODE requested = data.payRequest.paymentType;
    if (requested == PaymentType::ASK_USER)
        return;
    // One product of the type in one acquirer's table is enough; with empty tables every type but
    // ASK_USER is refused.
    for (const TmsDataContracts::AcquirerEmvTable &table : data.emvTables.emvTables) {
        for (const TmsDataContracts::Product &product : table.products) {
            if (product.paymentType == requested)
                return;
        }
    }
    // Named as asked: a QR-code type that reaches the card library is no voucher.
    QString mode;
    switch (requested) {
    case PaymentType::CREDIT: mode = QStringLiteral("CRÉDITO"); break;
    case PaymentType::DEBIT: mode = QStringLiteral("DÉBITO"); break;
    case PaymentType::VOUCHER: mode = QStringLiteral("VOUCHER"); break;
    case PaymentType::PIX: mode = QStringLiteral("PIX"); break;
    case PaymentType::WALLET: mode = QStringLiteral("CARTEIRA"); break;
    default: mode = QStringLiteral("DE PAGAMENTO"); break;
    }
    throw Exception(Exception::CODE(-1947), QStringLiteral("Invalid payment type"),
                    StringUtils::fitPinpadDisplay(QStringLiteral("MODO %1 NÃO PERMITIDO").arg(mode)));
}

void InitializeTransactionHandler::validateRequestCurrency(const PayOperationTransactionData &data)
{
    if (!data.find_currency(CurrencyIsoCode::CODE(data.payRequest.currency)))
        throw Exception(Exception::CODE(-1960), QStringLiteral("Pay request using invalid or unknown currency"));
}

void InitializeTransactionHandler::preValidateTransactionId(PayOperationTransactionData &data) const
{
    const PayOperationTypeEnum::CODE operationType = data.payRequest.operationType;
    if (!continuesPreAuthorization(operationType))
        return;

    // Checked before anything is looked up: the NSU goes into a query and a gateway route.
    const QString nsu = normalizedNsu(data.payRequest.originalNsu);
    // Written back so that the later steps see the padded form too: "1234" becomes "000001234".
    data.payRequest.originalNsu = nsu;

    // Stays blank when the NSU is not stored locally; otherwise the stored row is the base onto
    // which the gateway's charge is mapped below.
    Entities::Transaction row;
    if (const std::optional<Entities::Transaction> stored = m_unitOfWork.Transactions()->getByChargeNSU(nsu)) {
        row = *stored;
        data.originalTransactionStored = true;
        // A pending row's state is not final yet; only the gateway's word counts for it.
        if (row.getoperationStatus() != OperationStatus::PENDING)
            validatePreAuthorizationRequest(data, row);
    }

    m_device->display(QStringLiteral("BUSCANDO TRANSAÇÃO..."), 0, TransactionStatus::UNDEFINED,
                      AssetIdEnum::UNDEFINED);
    const GatewayDataContracts::ChargeResponse answer = m_gateway->getChargeById(nsu);
    // A locally stored row does not help here: without the gateway's charge the request is
    // refused.
    if (!answer.charge)
        throw Exception(Exception::CODE(-1987), QStringLiteral("Transação '%1' não encontrada.").arg(nsu));

    Mapping::toTransactionEntity(*answer.charge, row, false);
    // This is the second run for a stored row that was not pending. The first may have filled the
    // request's blank installments from the local row, and those values now have to agree with the
    // gateway's as well.
    validatePreAuthorizationRequest(data, row);

    // An equal amount passes: for an original of 10000, a capture of 10000 goes on and 10001 is
    // refused. Increments have no such ceiling here.
    if (operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE && data.payRequest.amount > row.getamount())
        throw Exception(Exception::CODE(-1946),
                        QStringLiteral("O valor máximo de captura dessa transação é: %1").arg(row.getamount()));

    // Set after the last check, so a refused continuation does not hand its row to later steps.
    data.transaction = std::make_shared<Entities::Transaction>(row);
}

void InitializeTransactionHandler::validatePreAuthorizationRequest(PayOperationTransactionData &data,
                                                                   const Entities::Transaction &row) const
{
    if (row.getchargeStatus() != ChargeStatus::PRE_AUTHORIZED)
        throw Exception(Exception::CODE(-1968),
                        QStringLiteral("Transação '%1' não pode ser confirmada ou incrementada.")
                            .arg(row.gettransactionId()));

    PayOperationRequest &request = data.payRequest;
    if (request.operationType != PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION)
        return;

    const auto rowInstallmentType = InstallmentType::CODE(row.getinstallmentType());
    // A type left UNDEFINED is taken over from the original, so the number below is checked
    // against a settled type.
    if (request.installmentType == InstallmentType::UNDEFINED)
        request.installmentType = rowInstallmentType;
    else if (request.installmentType != rowInstallmentType)
        throw Exception(Exception::CODE(-1980),
                        QStringLiteral("O tipo de parcelamento deve ser o mesmo da transação original."));

    // For an original of MERCHANT with 3 installments, UNDEFINED and 0 become MERCHANT and 3,
    // whereas UNDEFINED and 4 throw -1980.
    if (request.installmentNumber == 0) {
        request.installmentNumber = row.getinstallmentNumber();
        return;
    }
    // Without installments the number is not compared, so a request's 1 passes against a stored 0.
    if (request.installmentType == InstallmentType::NONE)
        return;
    if (request.installmentNumber != row.getinstallmentNumber())
        throw Exception(Exception::CODE(-1980),
                        QStringLiteral("O número de parcelas deve ser o mesmo da transação original."));
}

} // namespace tarvex
