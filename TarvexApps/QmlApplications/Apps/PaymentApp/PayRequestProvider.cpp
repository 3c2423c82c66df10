/*
 * Holds the values of one sale behind setters that report real changes, and carries them between
 * the screens and a payment request. Every write after construction goes through a setter, the
 * bulk copy in fromPayRequest included, so bindings follow a caller's request just as they follow
 * the operator's edits. toPayRequest goes the other way and leaves the provider untouched. The
 * original amount, acquirer, wallet and scheme are in neither copy, so code that needs one must
 * read it from the provider.
 */
#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"

#include "QmlApplications/Apps/PaymentApp/CurrencyText.h"

#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

namespace tarvex {

PayRequestProvider::PayRequestProvider(QObject *parent) : QObject(parent)
{
}

PayRequestProvider::~PayRequestProvider() = default;

// An equal value returns before the signal, which also keeps two properties bound to each other
// from calling back and forth. The other setters follow the same pattern.
void PayRequestProvider::setAmount(quint64 value)
{
    if (m_amount == value)
        return;
    // Stored before the signal, so a slot called directly already reads the new value through the
    // getter.
    m_amount = value;
    emit amountChanged();
}

void PayRequestProvider::setEntryAmount(quint64 value)
{
    if (m_entryAmount == value)
        return;
    m_entryAmount = value;
    emit entryAmountChanged();
}

void PayRequestProvider::setOriginalAmount(quint64 value)
{
    if (m_originalAmount == value)
        return;
    m_originalAmount = value;
    emit originalAmountChanged();
}

// A change of installment type does not reset this: a 3 entered earlier stays 3 until it is set
// again or the provider is replaced.
void PayRequestProvider::setInstallmentNumber(quint8 value)
{
    if (m_installmentNumber == value)
        return;
    m_installmentNumber = value;
    emit installmentNumberChanged();
}

void PayRequestProvider::setCyclesToSkip(quint8 value)
{
    if (m_cyclesToSkip == value)
        return;
    m_cyclesToSkip = value;
    emit cyclesToSkipChanged();
}

void PayRequestProvider::setPaymentPlan(quint8 value)
{
    if (m_paymentPlan == value)
        return;
    m_paymentPlan = value;
    emit paymentPlanChanged();
}

// UNDEFINED is stored here, while setCurrency drops its own: the payment app sets it when the
// operator aborts the pre-selection, and the payment then ends as cancelled instead of charging.
void PayRequestProvider::setPaymentType(const tarvex::PaymentType::CODE &value)
{
    if (m_paymentType == value)
        return;
    m_paymentType = value;
    emit paymentTypeChanged();
}

void PayRequestProvider::setPaymentSubType(const tarvex::PaymentSubType::CODE &value)
{
    if (m_paymentSubType == value)
        return;
    m_paymentSubType = value;
    emit paymentSubTypeChanged();
}

void PayRequestProvider::setAcquirer(const tarvex::AcquirerEnum::CODE &value)
{
    if (m_acquirer == value)
        return;
    m_acquirer = value;
    emit acquirerChanged();
}

void PayRequestProvider::setCurrency(const tarvex::CurrencyIsoCode::CODE &value)
{
    // -1 names no currency: the one in use stays.
    if (value == CurrencyIsoCode::UNDEFINED)
        return;
    if (m_currency == value)
        return;
    // A code without its own case in currencyLocale is stored too and is shown in the Brazilian
    // format.
    m_currency = value;
    emit currencyChanged();
}

void PayRequestProvider::setOperationType(const tarvex::PayOperationTypeEnum::CODE &value)
{
    if (m_operationType == value)
        return;
    m_operationType = value;
    emit operationTypeChanged();
}

void PayRequestProvider::setBoardingAmount(quint64 value)
{
    if (m_boardingAmount == value)
        return;
    m_boardingAmount = value;
    emit boardingAmountChanged();
}

void PayRequestProvider::setInstallmentType(const tarvex::InstallmentType::CODE &value)
{
    if (m_installmentType == value)
        return;
    m_installmentType = value;
    emit installmentTypeChanged();
}

void PayRequestProvider::setProductCode(const QString &value)
{
    if (m_productCode == value)
        return;
    m_productCode = value;
    emit productCodeChanged();
}

void PayRequestProvider::setWallet(const QString &value)
{
    if (m_wallet == value)
        return;
    m_wallet = value;
    emit walletChanged();
}

void PayRequestProvider::setOriginalNsu(const QString &value)
{
    if (m_originalNsu == value)
        return;
    m_originalNsu = value;
    emit originalNsuChanged();
}

void PayRequestProvider::setManualEntry(bool value)
{
    if (m_manualEntry == value)
        return;
    m_manualEntry = value;
    emit manualEntryChanged();
}

void PayRequestProvider::setIsQrCode(bool value)
{
    if (m_isQrCode == value)
        return;
    m_isQrCode = value;
    emit isQrCodeChanged();
}

void PayRequestProvider::setScheme(const QString &value)
{
    if (m_scheme == value)
        return;
    m_scheme = value;
    emit schemeChanged();
}

// QLocale names join language and territory: 840 gives en_US, 978 gives pt_PT and the initial BRL
// gives pt_BR.
QString PayRequestProvider::currencyString() const
{
    return currencyLocale(m_currency).name();
}

// The signals go out field by field: a slot run directly on amountChanged still reads the previous
// payment type.
void PayRequestProvider::fromPayRequest(const LibDataContracts::PayRequest &request)
{
    setAmount(request.amount);
    setBoardingAmount(request.boardingAmount);
    setEntryAmount(request.entryAmount);
    // The cast turns -1 into UNDEFINED, which the setter drops, so a fresh provider stays on BRL.
    setCurrency(CurrencyIsoCode::CODE(request.currency));
    setPaymentType(request.paymentType);
    setPaymentSubType(request.paymentSubType);
    setInstallmentType(request.installmentType);
    setInstallmentNumber(request.installmentNumber);
    setManualEntry(request.manualEntry);
    setCyclesToSkip(request.cyclesToSkip);
    setPaymentPlan(request.paymentPlan);
    setProductCode(request.productCode);
    setIsQrCode(request.isQrCode);
    setOriginalNsu(request.originalNsu);
    setOperationType(request.operationType);
}

// Defaults are written as well: a field nobody set replaces what the request held. The payment app
// therefore loads a caller's request with fromPayRequest before the pre-selection and writes it
// back afterwards.
void PayRequestProvider::toPayRequest(LibDataContracts::PayRequest &request) const
{
    request.amount = m_amount;
    request.boardingAmount = m_boardingAmount;
    request.entryAmount = m_entryAmount;
    // A request that arrived with -1 leaves with the provider's currency.
    request.currency = m_currency;
    request.paymentType = m_paymentType;
    request.paymentSubType = m_paymentSubType;
    request.installmentType = m_installmentType;
    request.installmentNumber = m_installmentNumber;
    request.manualEntry = m_manualEntry;
    request.cyclesToSkip = m_cyclesToSkip;
    request.paymentPlan = m_paymentPlan;
    request.productCode = m_productCode;
    request.isQrCode = m_isQrCode;
    request.originalNsu = m_originalNsu;
    request.operationType = m_operationType;
}

} // namespace tarvex
