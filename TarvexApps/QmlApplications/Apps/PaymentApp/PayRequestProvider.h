/*
 * Gives QML a bindable view of one sale that a payment task can also load and read. The screens
 * write through the properties, and the task turns the result into a payment request. A caller's
 * request without a chosen payment type is first loaded here, then written back once the operator
 * has answered. The fields do not check each other, so the reader has to make sense of
 * combinations such as payment type and installment type. Code that keeps a pointer to the object
 * must fetch the new one once the payment app has replaced it.
 */
#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexTms/TmsDataContracts/CurrencyIsoCode.h"

#include <QObject>
#include <QString>

namespace tarvex {

namespace LibDataContracts {
// A declaration is enough here because the two copy methods take the request by reference; the
// source file includes the full type.
struct PayRequest;
}

// The sale being prepared, as the sale screens read and write it: one property per field of a
// payment request, each announcing its own changes. It holds no rules; the screens check the
// limits. The sale app replaces it by a fresh one after every payment, so each sale starts from
// the same defaults.
class TARVEXZEVORO_EXPORT PayRequestProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(quint64 entryAmount READ entryAmount WRITE setEntryAmount NOTIFY entryAmountChanged)
    Q_PROPERTY(quint64 originalAmount READ originalAmount WRITE setOriginalAmount NOTIFY originalAmountChanged)
    Q_PROPERTY(quint8 installmentNumber READ installmentNumber WRITE setInstallmentNumber NOTIFY installmentNumberChanged)
    Q_PROPERTY(quint8 cyclesToSkip READ cyclesToSkip WRITE setCyclesToSkip NOTIFY cyclesToSkipChanged)
    Q_PROPERTY(quint8 paymentPlan READ paymentPlan WRITE setPaymentPlan NOTIFY paymentPlanChanged)
    Q_PROPERTY(tarvex::PaymentType::CODE paymentType READ paymentType WRITE setPaymentType NOTIFY paymentTypeChanged)
    Q_PROPERTY(tarvex::PaymentSubType::CODE paymentSubType READ paymentSubType WRITE setPaymentSubType NOTIFY paymentSubTypeChanged)
    Q_PROPERTY(tarvex::AcquirerEnum::CODE acquirer READ acquirer WRITE setAcquirer NOTIFY acquirerChanged)
    Q_PROPERTY(tarvex::CurrencyIsoCode::CODE currency READ currency WRITE setCurrency NOTIFY currencyChanged)
    Q_PROPERTY(tarvex::PayOperationTypeEnum::CODE operationType READ operationType WRITE setOperationType NOTIFY operationTypeChanged)
    Q_PROPERTY(quint64 boardingAmount READ boardingAmount WRITE setBoardingAmount NOTIFY boardingAmountChanged)
    Q_PROPERTY(tarvex::InstallmentType::CODE installmentType READ installmentType WRITE setInstallmentType NOTIFY installmentTypeChanged)
    Q_PROPERTY(QString productCode READ productCode WRITE setProductCode NOTIFY productCodeChanged)
    Q_PROPERTY(QString wallet READ wallet WRITE setWallet NOTIFY walletChanged)
    Q_PROPERTY(QString originalNsu READ originalNsu WRITE setOriginalNsu NOTIFY originalNsuChanged)
    Q_PROPERTY(bool manualEntry READ manualEntry WRITE setManualEntry NOTIFY manualEntryChanged)
    Q_PROPERTY(bool isQrCode READ isQrCode WRITE setIsQrCode NOTIFY isQrCodeChanged)
    Q_PROPERTY(QString scheme READ scheme WRITE setScheme NOTIFY schemeChanged)

public:
    // A parent owns the provider in the usual Qt way. The payment app passes itself, and also
    // deletes a replaced provider early with deleteLater, so that screens still holding it can
    // move on first.
    explicit PayRequestProvider(QObject *parent = nullptr);
    ~PayRequestProvider() override;

    // Zero counts as no amount yet: when the payment library calls back about a request with
    // amount 0, the payment app asks the operator for one.
    quint64 amount() const { return m_amount; }
    void setAmount(quint64 value);
    quint64 entryAmount() const { return m_entryAmount; }
    void setEntryAmount(quint64 value);
    quint64 originalAmount() const { return m_originalAmount; }
    void setOriginalAmount(quint64 value);
    // Eight bits wide, so 0 to 255: a wider count cast to it wraps, and 256 would become 0.
    quint8 installmentNumber() const { return m_installmentNumber; }
    void setInstallmentNumber(quint8 value);
    quint8 cyclesToSkip() const { return m_cyclesToSkip; }
    void setCyclesToSkip(quint8 value);
    quint8 paymentPlan() const { return m_paymentPlan; }
    void setPaymentPlan(quint8 value);
    // ASK_USER and UNDEFINED both mean that no type is chosen, but they end differently. ASK_USER
    // lets the payment go on and the operator be asked, while UNDEFINED makes the payment task
    // answer as cancelled.
    tarvex::PaymentType::CODE paymentType() const { return m_paymentType; }
    void setPaymentType(const tarvex::PaymentType::CODE &value);
    tarvex::PaymentSubType::CODE paymentSubType() const { return m_paymentSubType; }
    void setPaymentSubType(const tarvex::PaymentSubType::CODE &value);
    // Neither copy method carries this; the QR-code path of the payment task reads it here and
    // puts it into its own request.
    tarvex::AcquirerEnum::CODE acquirer() const { return m_acquirer; }
    void setAcquirer(const tarvex::AcquirerEnum::CODE &value);
    tarvex::CurrencyIsoCode::CODE currency() const { return m_currency; }
    void setCurrency(const tarvex::CurrencyIsoCode::CODE &value);
    tarvex::PayOperationTypeEnum::CODE operationType() const { return m_operationType; }
    void setOperationType(const tarvex::PayOperationTypeEnum::CODE &value);
    quint64 boardingAmount() const { return m_boardingAmount; }
    void setBoardingAmount(quint64 value);
    // For a credit payment the task copies this into the request once more, and the installment
    // number with it unless the type is NONE.
    tarvex::InstallmentType::CODE installmentType() const { return m_installmentType; }
    void setInstallmentType(const tarvex::InstallmentType::CODE &value);
    QString productCode() const { return m_productCode; }
    void setProductCode(const QString &value);
    QString wallet() const { return m_wallet; }
    void setWallet(const QString &value);
    QString originalNsu() const { return m_originalNsu; }
    void setOriginalNsu(const QString &value);
    bool manualEntry() const { return m_manualEntry; }
    void setManualEntry(bool value);
    // This flag or the payment type PIX is enough to send a sale down the QR-code path. The
    // payment app reads the flag again after a sale from the screens, before the reset, and skips
    // the confirmation step when it is set.
    bool isQrCode() const { return m_isQrCode; }
    void setIsQrCode(bool value);
    // Like the acquirer, it reaches a QR-code request straight from the provider, not through
    // toPayRequest.
    QString scheme() const { return m_scheme; }
    void setScheme(const QString &value);

    // Name of the locale that formats amounts of the current currency.
    Q_INVOKABLE QString currencyString() const;

    // Copies the request's fields (those the request has) into the provider; a currency of -1
    // keeps the provider's.
    void fromPayRequest(const LibDataContracts::PayRequest &request);
    // Writes the same fields back; every other member of the request stays as it was.
    void toPayRequest(LibDataContracts::PayRequest &request) const;

signals:
    // The signals carry no value, so a receiver reads the getter. Each is emitted by its
    // property's setter alone; a method that wrote a member directly would leave the bindings on
    // the old value.
    void amountChanged();
    void originalAmountChanged();
    void entryAmountChanged();
    void installmentNumberChanged();
    void cyclesToSkipChanged();
    void paymentPlanChanged();
    void paymentTypeChanged();
    void paymentSubTypeChanged();
    void acquirerChanged();
    void boardingAmountChanged();
    void installmentTypeChanged();
    void productCodeChanged();
    void walletChanged();
    void manualEntryChanged();
    void isQrCodeChanged();
    void currencyChanged();
    void operationTypeChanged();
    void originalNsuChanged();
    void schemeChanged();

private:
    // Setters compare against these starting values too: setAmount(0) on a fresh provider emits
    // nothing, so a screen must read the initial state rather than wait for a signal.
    quint64 m_amount{0};
    quint64 m_entryAmount{0};
    quint64 m_originalAmount{0};
    quint8 m_installmentNumber{0};
    quint8 m_cyclesToSkip{0};
    quint8 m_paymentPlan{0};
    // Starts as a question to the operator, not as UNDEFINED, which would cancel a sale whose type
    // nobody had set.
    tarvex::PaymentType::CODE m_paymentType{PaymentType::ASK_USER};
    tarvex::PaymentSubType::CODE m_paymentSubType{PaymentSubType::UNDEFINED};
    tarvex::AcquirerEnum::CODE m_acquirer{AcquirerEnum::UNDEFINED};
    // Stays in force until a request or a screen names another currency, since UNDEFINED is never
    // stored.
    tarvex::CurrencyIsoCode::CODE m_currency{CurrencyIsoCode::BRL};
    tarvex::PayOperationTypeEnum::CODE m_operationType{PayOperationTypeEnum::AUTHORIZATION};
    quint64 m_boardingAmount{0};
    // Not the same as NONE: a credit request still at UNDEFINED makes the payment app ask the
    // operator, while NONE is a finished choice.
    tarvex::InstallmentType::CODE m_installmentType{InstallmentType::UNDEFINED};
    // The strings start null, which QString treats as equal to empty, so setting an empty text on
    // a fresh provider gives no signal.
    QString m_productCode;
    QString m_wallet;
    QString m_originalNsu;
    bool m_manualEntry{false};
    bool m_isQrCode{false};
    QString m_scheme;
};

} // namespace tarvex
