// The administrator password: the rules for a new one, the stored hash, the passwords and resets
// the terminal-management service sends, and the lockout shared by every instance.

#include "CountingAuthenticator.h"
#include "ZevoroTestSupport.h"

#include "TarvexZevoro/Authenticator.h"

#include "TestSupport/LogCapture.h"

#include <crypt.h>

#include <latch>
#include <thread>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;

namespace {

// A bcrypt hash of a cheap cost, as an older program or the service may have stored it.
QString cheapHash(const QString &password, const char *prefix = "$2a$")
{
    // CRYPT_GENSALT_OUTPUT_SIZE is the library's own bound for a setting string, so the salt fits
    // whichever prefix is asked for.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Cost 4 means 2^4 = 16 rounds, the least bcrypt allows, which keeps the tests quick. The null
    // random bytes make the library draw its own salt, so two calls with one password give
    // different hashes; a test that compares hashes must keep the returned text.
    crypt_gensalt_rn(prefix, 4, nullptr, 0, salt, sizeof salt);
    // The braces zero the work area, which crypt_rn needs before its first use.
    crypt_data data{};
    // crypt_rn returns a pointer into data, so the text has to be copied into the QString before
    // this function ends.
    return QString::fromLatin1(crypt_rn(password.toUtf8().constData(), salt, &data, sizeof data));
}

// Gives a test one Authenticator over a fake facade and the test database. Time stands still
// unless a test changes now, so the lock can be followed to the millisecond without waiting.
class AuthenticatorTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp leaves just that function; this macro stops here
        // too, so that nothing is built on a database that failed to open.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        facade = std::make_unique<FakeFacade>();
        authenticator = std::make_unique<Authenticator>(*facade);
        // The lambda reads now at the time of the call, so changing the field moves the
        // authenticator's clock at once.
        authenticator->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // The authenticator was built on a reference to the facade, so it has to go first, and
        // both go before the base class tears down the database.
        authenticator.reset();
        facade.reset();
        DatabaseTest::TearDown();
    }

    std::unique_ptr<FakeFacade> facade;
    std::unique_ptr<Authenticator> authenticator;
    qint64 now = 1'800'000'000'000;
};

TEST_F(AuthenticatorTest, NewPasswordRulesRefuseShortRepeatedAndSequentialTexts)
{
    struct Case { const char *password; bool accepted; };
    // In "903456" the digits 3456 follow each other from index 2. "135792" climbs in steps of two,
    // and "121212" holds runs of two at the longest, so both pass.
    const Case cases[] = {
        {"123456", false},   // ascending run
        {"654321", false},   // descending run
        {"111111", false},   // all equal
        {"12345", false},    // five characters
        {"", false},         // empty
        {"903456", false},   // the only run starts at the third character
        {"4444", false},
        {"129999", false},   // constant run of four
        {"135792", true},
        {"121212", true},    // alternating
        {"102938475", true},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.password);
        // Either check is enough to refuse a text. The table does not fix which of the two catches
        // a case.
        const bool refused = authenticator->allCharacteresEquals(text) || authenticator->exitsInSequence(text);
        EXPECT_EQ(!refused, c.accepted) << c.password;
    }
    // A refused new password stores nothing.
    EXPECT_FALSE(authenticator->resetPassword(QString(), QStringLiteral("123456")));
    EXPECT_FALSE(authenticator->passwordIsSet());
}

TEST_F(AuthenticatorTest, NewPasswordIsStoredAsBcryptCost12AndClearsTheResetFlag)
{
    // The flag is set beforehand so that its removal by the new password can be seen.
    store(QStringLiteral("resetAdmPass"), QStringLiteral("1"));
    // No password is stored yet, which is why an empty old one is accepted here.
    ASSERT_TRUE(authenticator->resetPassword(QString(), QStringLiteral("135792")));

    const QString hash = stored(QStringLiteral("admPass"));
    // The first seven characters are the prefix and the cost, so a failure prints neither salt nor
    // digest.
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$2a$12$"))) << hash.left(7).toStdString();
    // 7 characters of prefix and cost, 22 of salt and 31 of digest make 60.
    EXPECT_EQ(hash.size(), 60);
    EXPECT_TRUE(stored(QStringLiteral("resetAdmPass")).isEmpty());
    EXPECT_FALSE(authenticator->resetRequested());
    EXPECT_TRUE(authenticator->passwordIsSet());
    EXPECT_TRUE(authenticator->checkPassword(QStringLiteral("135792")));
    EXPECT_FALSE(authenticator->checkPassword(QStringLiteral("135793")));
}

TEST_F(AuthenticatorTest, WrongOldPasswordChangesNothing)
{
    const QString old = cheapHash(QStringLiteral("246813"));
    store(QStringLiteral("admPass"), old);
    store(QStringLiteral("resetAdmPass"), QStringLiteral("1"));

    // The new password satisfies the rules, so the refusal can come only from the wrong old one.
    EXPECT_FALSE(authenticator->resetPassword(QStringLiteral("000000"), QStringLiteral("135792")));
    EXPECT_EQ(stored(QStringLiteral("admPass")), old);
    EXPECT_EQ(stored(QStringLiteral("resetAdmPass")), QStringLiteral("1"));
}

TEST_F(AuthenticatorTest, OlderAndServiceHashesVerifyWithTheirOwnSaltAndCost)
{
    // The known answer of the bcrypt reference tests, and hashes of other costs and prefixes.
    store(QStringLiteral("admPass"), QStringLiteral("$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    EXPECT_TRUE(authenticator->checkPassword(QStringLiteral("U*U")));
    for (const char *prefix : {"$2a$", "$2b$", "$2y$"}) {
        // The letter Ç takes two bytes in UTF-8, so this matches only if the authenticator encodes
        // the typed text as cheapHash does.
        store(QStringLiteral("admPass"), cheapHash(QStringLiteral("senhaÇ1"), prefix));
        EXPECT_TRUE(authenticator->checkPassword(QStringLiteral("senhaÇ1"))) << prefix;
    }
    // Anything that is not a bcrypt hash never matches, not even itself.
    for (const QString &notAHash : {QStringLiteral("135792"), QStringLiteral("ab"), QString()}) {
        store(QStringLiteral("admPass"), notAHash);
        // The typed text equals the stored one, so a plain comparison of the two would wrongly
        // accept it.
        EXPECT_FALSE(authenticator->checkPassword(notAHash)) << notAHash.toStdString();
        authenticator->setClock([] { return qint64(0); }); // no lock gets in the way
    }
}

TEST_F(AuthenticatorTest, ServiceAnswerSetsANewPasswordOrResetsIt)
{
    const QString serviceHash = cheapHash(QStringLiteral("864209"));
    // The facade shares this object with the test, which edits it in place and emits again to play
    // the next service answer.
    auto result = std::make_shared<InitOperationResponse>();
    result->activationResponse.newAdminPassword = serviceHash;
    facade->initResult = result;
    emit facade->initOperationResponseChanged();

    // There is no event loop between the signal and this check, so the answer must be handled
    // before emit returns. The hash is stored as it came, still at cost 4.
    EXPECT_EQ(stored(QStringLiteral("admPass")), serviceHash);
    EXPECT_TRUE(authenticator->passwordIsSet());
    EXPECT_TRUE(authenticator->resetRequested());
    EXPECT_TRUE(authenticator->checkPassword(QStringLiteral("864209")));

    result->activationResponse.newAdminPassword.clear();
    result->activationResponse.resetAdminPassword = true;
    emit facade->initOperationResponseChanged();
    // A reset removes the stored password and also takes back the request that the service's
    // password had raised.
    EXPECT_FALSE(authenticator->passwordIsSet());
    EXPECT_FALSE(authenticator->resetRequested());

    // An answer with neither leaves the password alone.
    store(QStringLiteral("admPass"), serviceHash);
    result->activationResponse.resetAdminPassword = false;
    emit facade->initOperationResponseChanged();
    EXPECT_EQ(stored(QStringLiteral("admPass")), serviceHash);
}

TEST_F(AuthenticatorTest, ThreeWrongPasswordsLockEveryInstanceUntilTheLockRunsOut)
{
    store(QStringLiteral("admPass"), cheapHash(QStringLiteral("246813")));
    // The HTTP API's instance, over the same database, with the same clock.
    Authenticator other(*facade);
    other.setClock([this] { return now; });

    // A right password resets the count.
    EXPECT_FALSE(authenticator->checkPassword(QStringLiteral("000001")));
    EXPECT_FALSE(other.checkPassword(QStringLiteral("000002")));
    EXPECT_EQ(authenticator->failedAttempts(), 2);
    EXPECT_TRUE(authenticator->checkPassword(QStringLiteral("246813")));
    EXPECT_EQ(other.failedAttempts(), 0);

    // The instances take turns: attempts 0 and 2 go to authenticator, attempt 1 to other. Neither
    // sees three failures itself, so the lock depends on a shared count.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE((i % 2 ? other : *authenticator).checkPassword(QStringLiteral("999999")));
    EXPECT_EQ(authenticator->failedAttempts(), 3);
    EXPECT_EQ(other.lockRemainingMs(), 180000);

    // Locked: the right password is refused unchecked, on both instances.
    now += 179999;
    EXPECT_FALSE(authenticator->checkPassword(QStringLiteral("246813")));
    EXPECT_FALSE(other.checkPassword(QStringLiteral("246813")));
    // 180000 - 179999 = 1: the two refused attempts just above did not prolong the lock.
    EXPECT_EQ(other.lockRemainingMs(), 1);

    // At exactly 180000 ms the lock is over, and the count reads 0 again before another password
    // is checked.
    now += 1;
    EXPECT_EQ(authenticator->lockRemainingMs(), 0);
    EXPECT_EQ(authenticator->failedAttempts(), 0);
    EXPECT_TRUE(other.checkPassword(QStringLiteral("246813")));

    // After a lock ran out a single wrong password does not lock again.
    EXPECT_FALSE(authenticator->checkPassword(QStringLiteral("999999")));
    EXPECT_EQ(authenticator->lockRemainingMs(), 0);
    EXPECT_EQ(authenticator->failedAttempts(), 1);
}

TEST_F(AuthenticatorTest, WrongPasswordsArrivingTogetherAreHashedOneAtATimeUpToTheLimit)
{
    // A hash dear enough that checks started together would overlap if nothing kept them apart.
    store(QStringLiteral("admPass"), zevorotest::bcryptHash(QStringLiteral("246813"), 10));
    zevorotest::BcryptRuns runs;
    // The callers read the clock from their own threads, so it is atomic instead of the plain
    // field now.
    std::atomic<qint64> clock{now};
    zevorotest::CountingAuthenticator screens(*facade, runs);
    zevorotest::CountingAuthenticator api(*facade, runs);
    for (Authenticator *instance : {static_cast<Authenticator *>(&screens), static_cast<Authenticator *>(&api)})
        instance->setClock([&clock] { return clock.load(); });

    constexpr int kCallers = 16;
    // Holds the callers back until the sixteenth arrives, so that their checks start together.
    std::latch start(kCallers);
    std::atomic<int> accepted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            start.arrive_and_wait();
            // Odd callers use screens and even ones api, eight each, so keeping the checks apart
            // has to work across instances and not just within one.
            if ((i % 2 ? screens : api).checkPassword(QStringLiteral("999999")))
                ++accepted;
            closeConnection();
        });
    }
    for (std::thread &caller : callers)
        caller.join();

    EXPECT_EQ(accepted.load(), 0);
    // Three of the sixteen attempts are hashed; the other thirteen find the lock already set.
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts) << "the rest are refused unhashed";
    EXPECT_EQ(runs.mostAtOnce.load(), 1);
    EXPECT_EQ(screens.failedAttempts(), Authenticator::kMaxFailedAttempts);
    EXPECT_EQ(api.lockRemainingMs(), Authenticator::kLockDurationMs);

    // The right password is refused unhashed while the lock holds, and passes once it ran out.
    EXPECT_FALSE(api.checkPassword(QStringLiteral("246813")));
    EXPECT_FALSE(screens.acceptsCheckedPassword());
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts);
    clock += Authenticator::kLockDurationMs;
    EXPECT_TRUE(api.acceptsCheckedPassword());
    EXPECT_TRUE(screens.checkPassword(QStringLiteral("246813")));
    // Of the two acceptances after the lock, only checkPassword hashes, so the total rises by one
    // and not by two.
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts + 1);
    EXPECT_EQ(api.failedAttempts(), 0);
}

TEST_F(AuthenticatorTest, LockSurvivesARestartAndAClockSetBackCannotLengthenIt)
{
    store(QStringLiteral("admPass"), cheapHash(QStringLiteral("246813")));
    for (int i = 0; i < 3; ++i)
        authenticator->checkPassword(QStringLiteral("999999"));
    authenticator.reset();
    // With the instance gone and the cache emptied, the lock can only come back from the database.
    tarvex::ConfigRepository::clearCache();

    Authenticator restarted(*facade);
    // The clock is an hour behind the moment of locking. Plain subtraction would leave 3600000 +
    // 180000 = 3780000 ms; the remainder must be held to the full lock length of 180000.
    restarted.setClock([this] { return now - 3'600'000; });
    EXPECT_EQ(restarted.lockRemainingMs(), 180000);
    EXPECT_FALSE(restarted.checkPassword(QStringLiteral("246813")));
}

TEST_F(AuthenticatorTest, PasswordsNeverReachTheLog)
{
    tarvex::test::LogCapture log;
    store(QStringLiteral("admPass"), cheapHash(QStringLiteral("246813")));
    authenticator->checkPassword(QStringLiteral("918273"));
    authenticator->checkPassword(QStringLiteral("246813"));
    authenticator->resetPassword(QStringLiteral("246813"), QStringLiteral("192837"));
    // These two lines prove that the capture works; with an empty log the search for secrets below
    // would pass for nothing.
    EXPECT_TRUE(log.all().contains(QStringLiteral("No valid password")));
    EXPECT_TRUE(log.all().contains(QStringLiteral("Updated password")));
    for (const char *secret : {"918273", "246813", "192837", "$2a$"})
        EXPECT_FALSE(log.all().contains(QLatin1String(secret))) << secret;
}

} // namespace
