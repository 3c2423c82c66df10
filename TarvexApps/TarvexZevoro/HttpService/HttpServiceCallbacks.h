#pragma once

#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tarvex {

// The payment's host callbacks when the HTTP client is the one who answers: a typed value or a
// menu choice that the PIN pad cannot collect becomes a prompt, which the local API hands to the
// client as the answer of a relayed request; the payment thread stays parked until the client
// answers through "/v1/userInput" or the prompt's deadline passes.
//
// Card data are never relayed: prompts for the card number, the security code and the expiry
// month and year get no value, as when relaying is off. Typed answers are never logged.
class TARVEXZEVORO_EXPORT HttpServiceCallbacks : public IPaymentCallbacks
{
    Q_OBJECT

public:
    // A prompt without a time-out of its own waits this long.
    static constexpr int kDefaultTimeoutSeconds = 255;

    explicit HttpServiceCallbacks(QObject *parent = nullptr);
    ~HttpServiceCallbacks() override;

    void setDevice(IPaymentDevice &device) override;
    std::optional<QString> getClearData(const GetClearDataRequest &request) override;
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request) override;

    // Delivers the client's answer to the prompt that waits. An answer while no prompt waits is
    // dropped, so that it can never answer a later prompt.
    virtual void setMetadata(const QString &text);
    // Publishes the prompt and parks the calling thread until an answer or the deadline. A prompt
    // asked for while another is pending gets an empty answer at once and is not published.
    virtual QString sendResponseAndWait(const QDateTime &deadline, const QByteArray &body);

    // The pending prompt as a ready answer; it stays pending.
    std::optional<HttpServiceResponse> getResponse() const;
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    // The prompts that are never relayed (card number, security code, expiry month and year).
    static bool isCardDataPrompt(GetClearDataMessageIndex::CODE index);

signals:
    // A prompt has been published; raised without any lock of this object held.
    void newResponseAvailable();

private:
    std::condition_variable m_wakeUp;
    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_lock;
    std::optional<HttpServiceResponse> m_pending;
    bool m_answered = false;
    QString m_answer;
};

} // namespace tarvex
