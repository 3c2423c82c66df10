#pragma once

#include "TarvexPayment/Controller/Gateway/SimulatedNsuSequence.h"
#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <QString>

#include <map>
#include <mutex>

namespace tarvex {

// A QR-code gateway without any network that keeps the charges it creates, for the simulated
// terminal: each charge request gets a charge of its own (a new charge id, the next NSU and a
// QR text) holding the request's amount, payment type, acquirer, merchant charge id and origin.
// Nobody scans the simulated QR codes: a charge stays pending until it is cancelled, and a
// cancel cancels it. A call about a charge it does not know answers "not found" (HTTP 404). The
// charges live as long as the object. Thread-safe.
class TARVEXQRCODEPAYMENT_EXPORT StatefulQRCodeGatewaySimulator : public IQRCodeGateway
{
public:
    // Whether the terminal holds a row with this NSU (nine digits).
    using StoredNsuCheck = SimulatedNsuSequence::StoredNsuCheck;

    // NSUs count up from 500000000 plus the seconds since 2025 began, apart from those the card
    // gateway's simulator hands out, and past most of those of a terminal's earlier runs (see
    // setStoredNsuCheck).
    StatefulQRCodeGatewaySimulator();
    // NSUs count up from `firstNsu` (1 to 999999999).
    explicit StatefulQRCodeGatewaySimulator(quint32 firstNsu);
    ~StatefulQRCodeGatewaySimulator() override;

    StatefulQRCodeGatewaySimulator(const StatefulQRCodeGatewaySimulator &) = delete;
    StatefulQRCodeGatewaySimulator &operator=(const StatefulQRCodeGatewaySimulator &) = delete;

    static constexpr int kNotFound = 404;
    // The error code of a call the charge's state does not allow (HTTP 422).
    static constexpr int kRefused = 422;

    // From now on an NSU the check finds stored is skipped, never handed out: the clock alone
    // repeats the NSUs of an earlier run that made more than one charge a second.
    void setStoredNsuCheck(StoredNsuCheck check);
    // Test only: the customer pays the charge, as the scan of its QR code would. False when the
    // charge is not known or no longer waits for its payment.
    bool payCharge(const QString &chargeId);
    // Test only: from now on the answer of a cancellation the simulator made or refused waits until
    // a file appears at `path` (none: answered at once), so that a test can end the cancellation
    // between the gateway's word and the terminal's write of its outcome.
    void setCancelationAnswerHold(const QString &path);
    // Test only: from now on (until set false) the simulator refuses to refund a paid charge, as a
    // gateway does (HTTP 422, its error and the charge as it holds it: still paid).
    void setPaidChargeRefundRefused(bool refused);

    QRCodeDataContracts::QRCodeResponse chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request) override;
    QRCodeDataContracts::QRCodeResponse chargeStatus(const QString &chargeId) override;
    QRCodeDataContracts::QRCodeResponse chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request) override;

private:
    std::mutex m_mutex;
    SimulatedNsuSequence m_nsus;
    // By charge id.
    std::map<QString, QRCodeGatewayDataContracts::Charge> m_charges;
    // See setCancelationAnswerHold and setPaidChargeRefundRefused.
    QString m_cancelationAnswerHold;
    bool m_paidChargeRefundRefused = false;
};

} // namespace tarvex
