#pragma once

#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPayment/Controller/Gateway/SimulatedNsuSequence.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class RsaKeyPair;

// A gateway without any network that keeps the charges it was sent, for the simulated terminal:
// each charge request gets a charge of its own (a new charge id and the next NSU) holding the
// request's amount, merchant charge id, merchant transaction id, payment type and instalments,
// and every later call about it answers about that charge and moves it on as the gateway does:
// a confirmation clears "needCompletion", a cancellation or reversal cancels it, an increment
// adds to a pre-authorisation and a capture captures it. A call about a charge it does not know
// answers "not found" (HTTP 404); the search by merchant transaction id finds nothing instead,
// as the gateway's search does. Nothing of the card but its masked number, entry mode, brand,
// application and expiry is kept; a card number encrypted under the card key (the one the
// terminal-management simulator hands out, whose private half this simulator is given) is read
// first, as the gateway reads it. The charges live as long as the object, or, once it keeps them
// in a file (keepChargesIn), as long as that file: a gateway remembers its charges whatever
// becomes of the terminal. Thread-safe.
class TARVEXPAYMENT_EXPORT StatefulGatewaySimulator : public IGateway
{
public:
    // Whether the terminal holds a row with this NSU (nine digits).
    using StoredNsuCheck = SimulatedNsuSequence::StoredNsuCheck;

    // NSUs count up from the seconds since 2025 began, so that a simulator started again starts
    // past most NSUs a terminal stored during its earlier runs (see setStoredNsuCheck).
    StatefulGatewaySimulator();
    // NSUs count up from `firstNsu` (1 to 999999999).
    explicit StatefulGatewaySimulator(quint32 firstNsu);
    ~StatefulGatewaySimulator() override;

    StatefulGatewaySimulator(const StatefulGatewaySimulator &) = delete;
    StatefulGatewaySimulator &operator=(const StatefulGatewaySimulator &) = delete;

    // The error code and HTTP status of the answer about a charge that is not known, and its text.
    static constexpr int kNotFound = 404;
    static constexpr const char *kNotFoundText = "COBRANÇA NÃO ENCONTRADA NO GATEWAY";
    // The error code of a call the charge's state does not allow (HTTP 422).
    static constexpr int kRefused = 422;

    // The private half (PEM) of the card key the terminal encrypts the card number under: from now
    // on such a number is read and echoed masked. Without one, or when the text holds no RSA
    // private key (false), an encrypted card number is left out of the charge.
    bool setCardDecryptionKey(const QByteArray &privateKeyPem);
    // From now on an NSU the check finds stored is skipped, never handed out: the clock alone
    // repeats the NSUs of an earlier run that made more than one charge a second.
    void setStoredNsuCheck(StoredNsuCheck check);

    // The name of the file, in the terminal's data folder, where the simulated terminal keeps
    // the simulated gateway's charges.
    static constexpr const char *kChargesFileName = "simulated-gateway-charges.json";
    // From now on the charges outlive the object: the charges stored at `path` by an earlier
    // simulator are taken over (their NSUs are never handed out again), and the file is written
    // again, whole and atomically, readable by its owner only, after every change and before its
    // answer, so that a charge a caller was told of is never lost, however the program ends. A
    // file that cannot be read is kept beside it (".unreadable") and the simulator starts without
    // charges (false); a missing file is no error.
    bool keepChargesIn(const QString &path);
    // Test only: from now on the answer of a cancellation the simulator made (and kept) waits until
    // a file appears at `path` (none: answered at once), so that a test can end the program
    // between the gateway's cancellation and the terminal's write of its outcome.
    void setCancelationAnswerHold(const QString &path);
    // Test only: the same for the answer of a capture or an increment of a pre-authorisation the
    // simulator made (and kept), so that a test can end the program between the gateway's capture
    // or increment and the terminal's write of its outcome.
    void setCaptureAndIncrementAnswerHold(const QString &path);
    // Test only: the same for the answer of a sale the simulator approved (and kept), so that a
    // test can end the program between the gateway's approval and the terminal's write of it.
    void setSaleAnswerHold(const QString &path);
    // Test only: the same for the answer of a reversal the simulator made, so that a test can end
    // the program between the gateway's reversal and the terminal's write of its outcome.
    void setReversalAnswerHold(const QString &path);
    // Test only: how the simulator refuses captures and increments from now on, as a gateway does
    // (HTTP 422, its error and the charge as it then holds it).
    enum class CaptureAndIncrementRefusal {
        None,
        // Every pre-authorisation a capture or an increment names has just ended at the gateway
        // (expired, cancelled on the merchant's portal): it is cancelled, and the operation refused
        // "Charge is not pre-authorized".
        PreAuthorizationEnded,
        // The issuer declines every increment; the pre-authorisation stands as it was.
        IncrementDeclined,
        // As PreAuthorizationEnded, refused by an answer without any error: its HTTP status and the
        // charge alone tell it, as some gateway answers do.
        PreAuthorizationEndedWithoutWords,
        // As PreAuthorizationEnded, its answer lost on its way back: the caller gets what the
        // HTTP client gives for a request that got no answer (-1957, no charge).
        PreAuthorizationEndedAnswerLost,
    };
    static constexpr const char *kIncrementDeclinedText = "INCREMENTO NEGADO PELO EMISSOR";
    void setCaptureAndIncrementRefusal(CaptureAndIncrementRefusal refusal);
    // The refusal a test names in a variable of the environment: "ended", "declined",
    // "ended-without-words", "ended-answer-lost", else none.
    static CaptureAndIncrementRefusal captureAndIncrementRefusalNamed(const QString &name);

    bool checkLink(int timeoutMs) const override;
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::DeniedAdviceResponse
    chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &request) override;
    GatewayDataContracts::ChargeResponse chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeReferral(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override;
    // The gateway's charge route takes a charge id or an NSU.
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override;
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override;

private:
    // The members below expect the caller to hold the lock.
    GatewayDataContracts::ChargeResponse newCharge(const GatewayDataContracts::ChargeRequest &request,
                                                   bool preAuthorization);
    // The charge with this id, else (for 1 to 9 digits) the charge with this NSU.
    GatewayDataContracts::Charge *find(const QString &idOrNsu);
    GatewayDataContracts::Charge *findByMerchantTransactionId(const QString &merchantTransactionId);
    GatewayDataContracts::CancelResponse undo(const GatewayDataContracts::CancelRequest &request);
    // Writes every charge to the file, when there is one.
    void store() const;
    // Applies the refusal set for captures and increments to the charge named: true when the
    // operation is refused (`answer` then holds the refusal).
    bool refusesCaptureOrIncrement(GatewayDataContracts::Charge &charge, bool increment,
                                   GatewayDataContracts::ChargeResponse &answer);
    // Waits, without the lock, until the file at `hold` exists (none: at once); `made` names what the
    // answer held was made of, for the log.
    static void holdAnswer(const QString &hold, const char *made);
    // An undo whose answer, when it undid the charge, waits for the hold the setting names.
    GatewayDataContracts::CancelResponse undoThenHold(const GatewayDataContracts::CancelRequest &request,
                                                      QString StatefulGatewaySimulator::*holdSetting,
                                                      const char *made);

    mutable std::mutex m_mutex;
    SimulatedNsuSequence m_nsus;
    // By charge id.
    std::map<QString, GatewayDataContracts::Charge> m_charges;
    std::shared_ptr<const RsaKeyPair> m_cardKey;
    // Where the charges are kept; empty while they live only in the object.
    QString m_chargesFile;
    // See setCancelationAnswerHold, setCaptureAndIncrementAnswerHold, setSaleAnswerHold and
    // setReversalAnswerHold.
    QString m_cancelationAnswerHold;
    QString m_saleAnswerHold;
    QString m_captureAndIncrementAnswerHold;
    QString m_reversalAnswerHold;
    CaptureAndIncrementRefusal m_captureAndIncrementRefusal = CaptureAndIncrementRefusal::None;
};

} // namespace tarvex
