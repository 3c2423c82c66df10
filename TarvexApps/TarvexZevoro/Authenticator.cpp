/*
 * Checks, stores and replaces the administrator password, with the hash, the failure count and the
 * lock's end all kept in the configuration table. A check first looks at the lock, then compares
 * hashes, then either clears the count or raises it and perhaps sets a new lock. Replacing a
 * password goes through the same check, so a wrong old password counts too. Answers of the
 * initialisation operation can overwrite or empty the stored hash through a signal.
 */
#include "TarvexZevoro/Authenticator.h"

#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace tarvex {

namespace {

const QString kPasswordKey = QStringLiteral("admPass");
const QString kResetKey = QStringLiteral("resetAdmPass");
const QString kFailedAttemptsKey = QStringLiteral("admPassFailedAttempts");
const QString kLockedUntilKey = QStringLiteral("admPassLockedUntil");

// Only bcrypt hashes are taken as stored passwords: any other text given to crypt would select
// another (weaker) scheme, or none.
bool isBcryptHash(const QByteArray &hash)
{
    // A bcrypt text has 60 characters: 7 for scheme and cost, such as "$2a$12$", then 22 of salt
    // and 31 of hash.
    return hash.size() == 60
           && (hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$"));
}

// One password check at a time in the whole process, whichever instance runs it (the screens'
// and the HTTP API's): the lock decision, the hash and the count are one step, so that wrong
// passwords arriving together are not all hashed before the first of them is counted.
std::mutex &checkLock()
{
    // This mutex is not recursive. The helpers that checkPassword calls while holding it
    // (lockRemainingMs, failedAttempts, verify, clearLockout) must therefore not take it
    // themselves.
    static std::mutex lock;
    return lock;
}

} // namespace

Authenticator::Authenticator(PaymentFacadePort &facade)
    : QObject(nullptr),
      m_facade(&facade),
      m_unitOfWork(facade.getUnitOfWork()),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The facade is kept as a plain pointer and is not owned, so it has to outlive the calls made
    // through it.
    connect(m_facade, &PaymentFacadePort::initOperationResponseChanged, this,
            &Authenticator::onInitOperationResponseChanged);
}

Authenticator::~Authenticator() = default;

void Authenticator::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool Authenticator::checkPassword(const QString &password) const
{
    std::lock_guard lock(checkLock());
    // A refusal during a lock returns before the count is touched, so further tries do not extend
    // the lock.
    if (lockRemainingMs() > 0) {
        qInfo() << "Administrator password locked after" << kMaxFailedAttempts << "wrong attempts";
        return false;
    }
    auto config = m_unitOfWork->configRepository();
    if (verify(password)) {
        clearLockout();
        return true;
    }
    qInfo() << "No valid password";
    // A lock that ran out starts a new count.
    const int failed = failedAttempts() + 1;
    if (failed >= kMaxFailedAttempts) {
        config->setValue(kFailedAttemptsKey, QString::number(failed));
        config->setValue(kLockedUntilKey, QString::number(m_clock() + kLockDurationMs));
    } else {
        // The old end is removed before the new count is written: while an expired end is stored,
        // failedAttempts ignores the count and answers 0.
        config->setValue(kLockedUntilKey, QString());
        config->setValue(kFailedAttemptsKey, QString::number(failed));
    }
    return false;
}

bool Authenticator::acceptsCheckedPassword() const
{
    std::lock_guard lock(checkLock());
    if (lockRemainingMs() > 0) {
        qInfo() << "Administrator password locked after" << kMaxFailedAttempts << "wrong attempts";
        return false;
    }
    return true;
}

// Hashes the typed password with the salt and cost contained in the stored hash and compares the
// two texts. An empty or malformed stored value matches no password.
bool Authenticator::verify(const QString &password) const
{
    const QByteArray stored = m_unitOfWork->configRepository()->value(kPasswordKey).toUtf8();
    if (!isBcryptHash(stored))
        return false;
    crypt_data data{};
    const char *hash = crypt_rn(password.toUtf8().constData(), stored.constData(), &data, sizeof data);
    // The length test keeps the comparison inside the result, and CRYPTO_memcmp takes the same
    // time wherever the texts differ. The result points into data, so the comparison has to come
    // before the cleansing.
    const bool match = hash != nullptr && std::strlen(hash) == size_t(stored.size())
                       && CRYPTO_memcmp(hash, stored.constData(), size_t(stored.size())) == 0;
    OPENSSL_cleanse(&data, sizeof data);
    return match;
}

void Authenticator::clearLockout() const
{
    auto config = m_unitOfWork->configRepository();
    config->setValue(kFailedAttemptsKey, QString());
    config->setValue(kLockedUntilKey, QString());
}

int Authenticator::failedAttempts() const
{
    auto config = m_unitOfWork->configRepository();
    const QString lockedUntil = config->value(kLockedUntilKey);
    if (!lockedUntil.isEmpty() && lockRemainingMs() == 0)
        return 0;
    // A missing count reads as 0, a text that is no number converts to 0, and a negative one is
    // raised to 0.
    return std::max(0, config->value(kFailedAttemptsKey, QStringLiteral("0")).toInt());
}

qint64 Authenticator::lockRemainingMs() const
{
    bool ok = false;
    const qint64 until = m_unitOfWork->configRepository()->value(kLockedUntilKey).toLongLong(&ok);
    // No stored end, or one that is not a number, means no lock. An end already past gives a
    // negative difference, which the clamp raises to 0.
    if (!ok)
        return 0;
    // A clock set back cannot make the lock last longer than one lock.
    return std::clamp<qint64>(until - m_clock(), 0, kLockDurationMs);
}

bool Authenticator::passwordIsSet() const
{
    return !m_unitOfWork->configRepository()->value(kPasswordKey).isEmpty();
}

bool Authenticator::resetRequested() const
{
    return m_unitOfWork->configRepository()->value(kResetKey, QStringLiteral("0")) == QLatin1String("1");
}

bool Authenticator::allCharacteresEquals(const QString &text) const
{
    // Empty and one-character texts count as all equal, which is how resetPassword refuses an
    // empty password.
    if (text.size() < 2)
        return true;
    return std::all_of(text.begin(), text.end(), [&](QChar c) { return c == text.front(); });
}

bool Authenticator::exitsInSequence(const QString &text) const
{
    if (text.isEmpty())
        return false;
    if (text.size() <= 5)
        return true;
    // Slides a window of four over the UTF-16 code units. "a9876x" is caught at its second
    // character (9, 8, 7, 6), while "135724" passes. The order does not wrap: "7890" is no run,
    // because the code of 0 lies below that of 9.
    for (qsizetype i = 0; i + 4 <= text.size(); ++i) {
        const int c0 = text.at(i).unicode();
        const int c1 = text.at(i + 1).unicode();
        const int c2 = text.at(i + 2).unicode();
        const int c3 = text.at(i + 3).unicode();
        const bool ascending = c1 == c0 + 1 && c2 == c0 + 2 && c3 == c0 + 3;
        const bool descending = c1 == c0 - 1 && c2 == c0 - 2 && c3 == c0 - 3;
        const bool equal = c1 == c0 && c2 == c0 && c3 == c0;
        if (ascending || descending || equal)
            return true;
    }
    return false;
}

bool Authenticator::resetPassword(const QString &oldPassword, const QString &password) const
{
    // This check runs before the new password is judged, so a right old password clears the count
    // even if the new one is then refused.
    if (passwordIsSet() && !checkPassword(oldPassword))
        return false;
    if (allCharacteresEquals(password) || exitsInSequence(password))
        return false;

    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws the salt from the system's own source.
    // Cost 12 means 2^12 = 4096 key-setup rounds.
    if (crypt_gensalt_rn("$2a$", kHashCost, nullptr, 0, salt, sizeof salt) == nullptr)
        throw std::runtime_error("bcrypt: can not generate salt");
    crypt_data data{};
    const char *hash = crypt_rn(password.toUtf8().constData(), salt, &data, sizeof data);
    if (hash == nullptr || !isBcryptHash(QByteArray(hash))) {
        OPENSSL_cleanse(&data, sizeof data);
        throw std::runtime_error("bcrypt: can not generate hash");
    }
    // Copied out before the cleansing, since hash points into data.
    const QString stored = QString::fromLatin1(hash);
    OPENSSL_cleanse(&data, sizeof data);

    auto config = m_unitOfWork->configRepository();
    config->setValue(kPasswordKey, stored);
    config->setValue(kResetKey, QString());
    clearLockout();
    qInfo() << "Updated password";
    UnitOfWork::backupDatabase();
    return true;
}

void Authenticator::onInitOperationResponseChanged() const
{
    const auto result = m_facade->getInitOperationResponse();
    if (!result)
        return;
    const auto &activation = result->activationResponse;
    auto config = m_unitOfWork->configRepository();
    // A new password wins over a reset when both are sent. It is stored as received, without
    // hashing, so it has to be a bcrypt hash already for verify to match it. The flag makes
    // resetRequested answer true until resetPassword clears it.
    if (!activation.newAdminPassword.isEmpty()) {
        config->setValue(kPasswordKey, activation.newAdminPassword);
        config->setValue(kResetKey, QStringLiteral("1"));
    } else if (activation.resetAdminPassword) {
        // With the stored hash emptied, passwordIsSet answers false and resetPassword no longer
        // asks for the old password.
        config->setValue(kResetKey, QString());
        config->setValue(kPasswordKey, QString());
    }
}

} // namespace tarvex
