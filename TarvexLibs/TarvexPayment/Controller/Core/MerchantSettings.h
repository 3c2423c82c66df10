#pragma once

#include "TarvexPayment/Controller/Core/Operations/InitOperationResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class UnitOfWork;

namespace Merchant {

// One way of paying that the terminal can offer, as a user interface lists it.
struct TARVEXPAYMENT_EXPORT PaymentScheme
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(tarvex::PaymentType::CODE paymentType MEMBER paymentType CONSTANT FINAL)
    Q_PROPERTY(tarvex::PaymentSubType::CODE paymentSubType MEMBER paymentSubType CONSTANT FINAL)
    Q_PROPERTY(tarvex::AcquirerEnum::CODE acquirer MEMBER acquirer CONSTANT FINAL)
    Q_PROPERTY(QString scheme MEMBER scheme CONSTANT FINAL)
    Q_PROPERTY(QList<tarvex::TmsDataContracts::PaymentTypeSchema> paymentTypeSchema MEMBER paymentTypeSchema CONSTANT FINAL)

public:
    QString name;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    PaymentSubType::CODE paymentSubType = PaymentSubType::UNDEFINED;
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    QString scheme;
    QList<TmsDataContracts::PaymentTypeSchema> paymentTypeSchema;
};

} // namespace Merchant

// The merchant as a user interface shows it.
struct TARVEXPAYMENT_EXPORT MerchantData
{
    Q_GADGET
    Q_PROPERTY(QString fantasyName MEMBER fantasyName CONSTANT FINAL)
    Q_PROPERTY(QString customerLogoPath MEMBER customerLogoPath CONSTANT FINAL)
    Q_PROPERTY(QList<tarvex::Merchant::PaymentScheme> paymentScheme MEMBER paymentScheme CONSTANT FINAL)

public:
    QString fantasyName;
    QString customerLogoPath;
    QList<Merchant::PaymentScheme> paymentScheme;
};

// The payment library's view of the merchant for a user interface: fantasy name, logo and the
// payment schemes the terminal can offer, built from the last activation answer and the last EMV
// tables. It starts from the stored answers and refreshes itself whenever the payment facade
// announces a new initialisation result. Its getters are meant for the thread that owns it.
class TARVEXPAYMENT_EXPORT MerchantSettings : public QObject
{
    Q_OBJECT

public:
    // Gives the initialisation result of the moment (empty when there is none).
    using InitResultSource = std::function<std::shared_ptr<InitOperationResponse>()>;

    // Over the payment facade: its unit of work, its init result and its
    // initOperationResponseChanged() signal.
    template<typename Facade>
        requires requires(Facade &facade) {
            facade.getUnitOfWork();
            facade.getInitOperationResponse();
        }
    explicit MerchantSettings(Facade &facade)
        : MerchantSettings(facade.getUnitOfWork(), [&facade]() { return facade.getInitOperationResponse(); })
    {
        connect(&facade, &Facade::initOperationResponseChanged, this, &MerchantSettings::initOperationResponseChanged);
    }

    // Reads the stored answers from the unit of work's configuration; `initResult` serves the
    // refresh.
    MerchantSettings(const std::shared_ptr<UnitOfWork> &unitOfWork, InitResultSource initResult);
    ~MerchantSettings() override;

    QString getFantasyName() const;
    MerchantData getMerchantData() const;
    QString getCustomLogoPath() const;
    QList<Merchant::PaymentScheme> getListCardPaymentScheme();
    QList<Merchant::PaymentScheme> getListQRCodePaymentScheme();
    QList<Merchant::PaymentScheme> getListPaymentScheme();

    // Takes over the init result's answers when both succeeded, and announces the new data.
    virtual void initOperationResponseChanged();

signals:
    void merchantDataChanged();

private:
    InitResultSource m_initResult;
    TmsDataContracts::ActivationResponse m_activationResponse;
    TmsDataContracts::EmvTablesResponse m_emvTables;
    MerchantData m_merchantData;
};

} // namespace tarvex

Q_DECLARE_METATYPE(tarvex::Merchant::PaymentScheme)
Q_DECLARE_METATYPE(tarvex::MerchantData)
