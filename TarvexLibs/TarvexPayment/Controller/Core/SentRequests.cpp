#include "TarvexPayment/Controller/Core/SentRequests.h"

#include <QHash>

#include <mutex>

namespace tarvex {
namespace {

// A request's answer, and the settlement's wait for a late one, are long over after this: older
// notes are forgotten, so that a program running for months keeps only a day's worth. A row whose
// note was forgotten is read by its stored time.
constexpr std::chrono::hours kKeptFor{24};

struct Notes
{
    std::mutex mutex;
    QHash<QString, SentRequests::Instant> sent;
};

Notes &notes()
{
    static Notes instance;
    return instance;
}

QString keyOf(const QString &merchantTransactionId, const QString &rowTime)
{
    return merchantTransactionId + QLatin1Char('\n') + rowTime;
}

} // namespace

void SentRequests::noteSent(const QString &merchantTransactionId, const QString &rowTime)
{
    const Instant now = std::chrono::steady_clock::now();
    Notes &all = notes();
    std::lock_guard lock(all.mutex);
    for (auto it = all.sent.begin(); it != all.sent.end();)
        it = now - it.value() > kKeptFor ? all.sent.erase(it) : std::next(it);
    all.sent.insert(keyOf(merchantTransactionId, rowTime), now);
}

std::optional<SentRequests::Instant> SentRequests::sentAt(const QString &merchantTransactionId, const QString &rowTime)
{
    Notes &all = notes();
    std::lock_guard lock(all.mutex);
    const auto found = all.sent.constFind(keyOf(merchantTransactionId, rowTime));
    if (found == all.sent.cend())
        return std::nullopt;
    return found.value();
}

} // namespace tarvex
