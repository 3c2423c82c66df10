#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class PaymentFacadePort;
class UnitOfWork;

// The administrator password that guards the administrative screens and the local HTTP API.
// It is kept as a bcrypt hash in the configuration table ("admPass"); the terminal-management
// service may send a new hash or ask for a reset with its initialisation answer.
//
// Wrong passwords are counted in the configuration table too, so that the screens' instance and
// the HTTP API's instance (and a restarted program) share one count: after three wrong passwords
// in a row `checkPassword` refuses every password, unchecked, for three minutes. A right password
// resets the count. Checks run one at a time across every instance, so that the limit holds for
// passwords that arrive together.
class TARVEXZEVORO_EXPORT Authenticator : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since the epoch; wall-clock time, since the lock outlives the process.
    using Clock = std::function<qint64()>;

    static constexpr int kMaxFailedAttempts = 3;
    static constexpr qint64 kLockDurationMs = 180000;
    static constexpr int kHashCost = 12;

    explicit Authenticator(PaymentFacadePort &facade);
    ~Authenticator() override;

    void setClock(Clock clock);

    Q_INVOKABLE virtual bool checkPassword(const QString &password) const;
    // Whether a password that passed `checkPassword` before may be taken again without hashing:
    // only while no lock holds. Waits for a check under way, which may be the one that locks.
    bool acceptsCheckedPassword() const;
    Q_INVOKABLE virtual bool passwordIsSet() const;
    Q_INVOKABLE virtual bool resetRequested() const;
    // Stores a new password when the old one is right (or none is set) and the new one keeps
    // the rules. Throws std::runtime_error when no hash can be made; nothing is stored then.
    Q_INVOKABLE bool resetPassword(const QString &oldPassword, const QString &password) const;
    // Wrong passwords in a row (0 once a lock has run out).
    Q_INVOKABLE int failedAttempts() const;
    // How long `checkPassword` stays locked; 0 when it is not.
    Q_INVOKABLE qint64 lockRemainingMs() const;

    // A text with fewer than 6 characters or a run of four ascending, descending or equal
    // characters counts as a sequence.
    virtual bool exitsInSequence(const QString &text) const;
    virtual bool allCharacteresEquals(const QString &text) const;

public slots:
    // Takes over the new password or the reset that the terminal-management service sent.
    virtual void onInitOperationResponseChanged() const;

protected:
    // The bcrypt comparison with the stored hash (a test counts the runs).
    virtual bool verify(const QString &password) const;

private:
    void clearLockout() const;

    PaymentFacadePort *m_facade;
    std::shared_ptr<UnitOfWork> m_unitOfWork;
    Clock m_clock;
};

} // namespace tarvex
