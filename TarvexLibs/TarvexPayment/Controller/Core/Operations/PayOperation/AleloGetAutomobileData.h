#pragma once

#include "TarvexPayment/Controller/Core/Operations/PayOperation/BaseGetAutomobileData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"

#include <QByteArray>
#include <QMultiMap>
#include <QString>

#include <optional>

namespace tarvex {

// The bytes as one unsigned number written in base 2, right-justified with '0' to eight
// characters per byte (a longer result is not cut).
TARVEXPAYMENT_EXPORT QString expandBytes(const QByteArray &bytes);

// The fleet data of an ALELO card: the card's EMV object DF70 says which of plate, odometer,
// hour meter and driver code to ask and which fuel or service products it allows.
class TARVEXPAYMENT_EXPORT AleloGetAutomobileData : public BaseGetAutomobileData
{
public:
    struct AleloDataToCapture
    {
        QMultiMap<AutomobileProductCategoryEnum::CODE, AutomobileProductEnum::CODE> products;
        bool captureLicensePlate = false;
        bool captureOdometer = false;
        bool captureHourMeter = false;
        bool captureLicenseCode = false;
        bool group2Flag = false;
    };

    explicit AleloGetAutomobileData(std::shared_ptr<IPaymentDevice> device);
    ~AleloGetAutomobileData() override;

    void process(PayOperationTransactionData &data) override;

    virtual QString getLicensePlate() const;
    virtual std::optional<quint32> getOdometerData() const;
    virtual std::optional<quint32> getHourmeterData() const;
    virtual QString getLicenseCode() const;
    virtual AutomobileProductCategoryEnum::CODE getCategorySelection() const;
    virtual AutomobileProductEnum::CODE getProductSelection(AutomobileProductCategoryEnum::CODE category) const;
    virtual quint32 getQuantity() const;
    // DF70's value (hexadecimal text) read into what to capture.
    virtual AleloDataToCapture getParametersToCapture(const QString &df70) const;
    virtual void parseGroup1(const QByteArray &bytes, AleloDataToCapture &capture) const;
    virtual void parseGroup2(const QByteArray &bytes, AleloDataToCapture &capture) const;
    virtual void parseGroup3(const QByteArray &bytes, AleloDataToCapture &capture) const;
    virtual void parseGroup4(const QByteArray &bytes, AleloDataToCapture &capture) const;
    virtual void parseGroup5(const QByteArray &bytes, AleloDataToCapture &capture) const;

    const AleloDataToCapture &dataToCapture() const { return m_capture; }

private:
    AleloDataToCapture m_capture;
};

} // namespace tarvex
