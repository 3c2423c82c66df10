/*
 * Turns questions of the payment into JSON prompts and parks the asking thread until a client's
 * answer or the deadline. The asking thread publishes through sendResponseAndWait, another thread
 * reads the prompt with getResponse, and setMetadata delivers the answer and wakes the first. One
 * mutex guards the pending prompt and its answer; a filled m_pending also marks the object as
 * busy.
 */
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"

#include "TarvexZevoro/HttpService/HttpServiceUserInput.h"

#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tarvex {

HttpServiceCallbacks::HttpServiceCallbacks(QObject *parent) : IPaymentCallbacks(parent) {}

HttpServiceCallbacks::~HttpServiceCallbacks() = default;

// The prompts are built from the requests alone, so the device is not kept.
void HttpServiceCallbacks::setDevice(IPaymentDevice &) {}

bool HttpServiceCallbacks::isCardDataPrompt(GetClearDataMessageIndex::CODE index)
{
    switch (index) {
    case GetClearDataMessageIndex::CARD_NUMBER:
    case GetClearDataMessageIndex::CVV:
    case GetClearDataMessageIndex::MONTH:
    case GetClearDataMessageIndex::YEAR:
        return true;
    default:
        return false;
    }
}

namespace {

// A time-out of 30 gives a deadline 30 seconds from now. An explicit 0 is kept and expires at
// once; the default applies just when none is given.
QDateTime expiry(const std::optional<quint8> &timeout)
{
    return QDateTime::currentDateTime().addSecs(timeout ? *timeout : HttpServiceCallbacks::kDefaultTimeoutSeconds);
}

UserInputTypeEnum::CODE typedValueKind(const GetClearDataRequest &request)
{
    // The document prompts are decided first, so alphaNumEnabled has no effect on them.
    switch (request.code) {
    case GetClearDataMessageIndex::CPF:
    case GetClearDataMessageIndex::CPF_RETYPE:
    case GetClearDataMessageIndex::CNPJ:
    case GetClearDataMessageIndex::CNPJ_RETYPE:
    case GetClearDataMessageIndex::CPF_OR_CNPJ:
        return UserInputTypeEnum::DOCUMENT;
    default:
        return request.alphaNumEnabled ? UserInputTypeEnum::TEXT : UserInputTypeEnum::NUMBER;
    }
}

QByteArray compact(const UserInputResponse &response)
{
    return QByteArray::fromStdString(nlohmann::json(response).dump());
}

} // namespace

std::optional<QString> HttpServiceCallbacks::getClearData(const GetClearDataRequest &request)
{
    // No value at all means the question was not relayed; an empty text means it was, but brought
    // no answer.
    if (!m_enabled || isCardDataPrompt(request.code))
        return std::nullopt;
    UserInputResponse response;
    response.success = true;
    response.userInput.label = request.title;
    response.userInput.description = request.description;
    response.userInput.type = typedValueKind(request);
    response.userInput.max = request.maxSize;
    response.userInput.min = request.minSize;
    response.userInput.messageIndex = request.code;
    response.userInput.expire = expiry(request.timeout);
    return sendResponseAndWait(response.userInput.expire, compact(response));
}

std::optional<int> HttpServiceCallbacks::getMenuSelection(const GetMenuSelectionRequest &request)
{
    if (!m_enabled)
        return std::nullopt;
    UserInputResponse response;
    response.success = true;
    response.userInput.label = request.title;
    response.userInput.type = UserInputTypeEnum::OPTIONS;
    response.userInput.options = request.options;
    response.userInput.expire = expiry(request.timeout);
    bool ok = false;
    const int chosen = sendResponseAndWait(response.userInput.expire, compact(response)).toInt(&ok);
    // An empty answer, as after a passed deadline, and a text that is no number both become 0; "2"
    // becomes 2.
    return ok ? chosen : 0;
}

QString HttpServiceCallbacks::sendResponseAndWait(const QDateTime &deadline, const QByteArray &body)
{
    {
        std::lock_guard lock(m_lock);
        if (m_pending)
            return {};
        m_pending = HttpServiceResponse{QByteArrayLiteral("application/json"), body,
                                        QHttpServerResponder::StatusCode::Ok};
        // An answer can only belong to the prompt it was typed for.
        m_answered = false;
        m_answer.clear();
    }
    // Raised with no lock held: the server's waiter takes its own lock and then reads the
    // pending prompt through this object's lock.
    emit newResponseAvailable();

    std::unique_lock lock(m_lock);
    // The deadline is wall-clock time, so it is turned into a system_clock point.
    const auto until = std::chrono::system_clock::time_point(std::chrono::milliseconds(deadline.toMSecsSinceEpoch()));
    // The condition is tested before sleeping, so an answer that came between the signal and this
    // wait is not lost. It also keeps a spurious wake-up from ending the wait.
    m_wakeUp.wait_until(lock, until, [this] { return m_answered; });
    // Cleared under the same lock that setMetadata takes: an answer from here on is dropped, and
    // the next prompt can be published.
    m_pending.reset();
    QString answer = m_answered ? m_answer : QString();
    m_answer.clear();
    m_answered = false;
    return answer;
}

void HttpServiceCallbacks::setMetadata(const QString &text)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_pending) {
            qWarning() << "An answer arrived while no prompt waits; it is dropped";
            return;
        }
        // The prompt stays pending until the parked thread runs again, so a second answer before
        // then replaces the first.
        m_answer = text;
        m_answered = true;
    }
    m_wakeUp.notify_all();
}

// Hands out a copy made under the lock, so the caller can use it after the prompt has ended.
std::optional<HttpServiceResponse> HttpServiceCallbacks::getResponse() const
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

void HttpServiceCallbacks::setEnabled(bool on)
{
    // Looked at when a prompt begins; switching off does not end one that already waits.
    m_enabled = on;
}

} // namespace tarvex
