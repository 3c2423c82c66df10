#pragma once

// An Authenticator that counts its bcrypt runs, for the tests of the password limit: every
// instance that shares one BcryptRuns adds to the same count and to the same "at once" figure.

#include "TarvexZevoro/Authenticator.h"

#include <QString>

#include <crypt.h>

#include <atomic>
#include <functional>

namespace zevorotest {

struct BcryptRuns
{
    std::atomic<int> total{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // The checked requests the API's gate has taken (it asks whether a password is set first).
    std::atomic<int> gateEntries{0};
};

class CountingAuthenticator : public tarvex::Authenticator
{
public:
    CountingAuthenticator(tarvex::PaymentFacadePort &facade, BcryptRuns &runs) : Authenticator(facade), m_runs(runs) {}

    // Runs inside a bcrypt run, before the hash; set only while no check runs.
    std::function<void()> duringHash;

    bool passwordIsSet() const override
    {
        ++m_runs.gateEntries;
        return Authenticator::passwordIsSet();
    }

protected:
    bool verify(const QString &password) const override
    {
        ++m_runs.total;
        const int now = ++m_runs.running;
        int most = m_runs.mostAtOnce;
        while (now > most && !m_runs.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        if (duringHash)
            duringHash();
        const bool match = Authenticator::verify(password);
        --m_runs.running;
        return match;
    }

private:
    BcryptRuns &m_runs;
};

// A bcrypt hash of the given cost: cheap where only the outcome matters, dear where the hash's
// duration is the window in which checks could overlap.
inline QString bcryptHash(const QString &password, int cost)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt);
    crypt_data data{};
    return QString::fromLatin1(crypt_rn(password.toUtf8().constData(), salt, &data, sizeof data));
}

} // namespace zevorotest
