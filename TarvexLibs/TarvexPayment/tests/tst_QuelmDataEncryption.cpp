// Card fields encrypted for the gateway under the public key of the EMV tables: which fields,
// that they decrypt to the card's values with the private key, the chunking of long values and
// the refusal of a key that is not an RSA public key.

#include "TestRsaKeyPair.h"

#include "TarvexPayment/Controller/Core/Operations/Common/QuelmDataEncryption.h"

#include "TarvexCommon/Models/CardData.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvex;
using tarvex::test::TestRsaKeyPair;

namespace {

const QString kTrack1 = QStringLiteral("B5453010000000019^CLIENTE/SIMULADO          ^3012201100000000000000");
const QString kTrack2 = QStringLiteral("5453010000000019=30122011000000000000"); // 37 characters

const TestRsaKeyPair &keys()
{
    static const TestRsaKeyPair pair;
    return pair;
}

TEST(QuelmDataEncryption, EncryptsEachFieldTheCardHoldsAndNothingElse)
{
    struct Case
    {
        const char *name;
        Models::CardData card;
        QStringList names;
    };
    Models::CardData stripe;
    stripe.track1 = kTrack1;
    stripe.track2 = kTrack2;
    Models::CardData chip;
    chip.track2 = kTrack2;
    chip.emvTags = QStringLiteral("9F2608A1B2C3D4E5F607085A085453010000000019");
    Models::CardData typed;
    typed.pan = QStringLiteral("5453010000000019");
    typed.cvv = QStringLiteral("123");
    const Case cases[] = {
        {"stripe without a security code", stripe, {"pan", "track1", "track2"}},
        {"chip", chip, {"emvTags", "pan", "track2"}},
        {"typed", typed, {"cvv", "pan"}},
        {"nothing", Models::CardData(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, QString> encrypted = QuelmDataEncryption(keys().publicPem()).process(c.card);

        EXPECT_EQ(encrypted.keys(), c.names);
        const std::map<QString, QString> clear = {{"track1", c.card.track1()}, {"track2", c.card.track2()},
                                                  {"pan", c.card.pan},         {"cvv", c.card.cvv},
                                                  {"emvTags", c.card.emvTags}};
        for (auto it = encrypted.cbegin(); it != encrypted.cend(); ++it) {
            EXPECT_EQ(QString::fromUtf8(keys().decryptHex(it.value())), clear.at(it.key())) << it.key().toStdString();
            EXPECT_EQ(it.value(), it.value().toLower());
            // A three-digit code turns up by chance in one ciphertext of about eight; only a
            // value long enough to be unmistakable can be looked for.
            if (clear.at(it.key()).size() >= 8)
                EXPECT_FALSE(it.value().contains(clear.at(it.key())));
        }
    }
}

TEST(QuelmDataEncryption, LongValuesAreCutIntoBlocksAndEveryCallEncryptsAfresh)
{
    const QuelmDataEncryption encryption(keys().publicPem());
    const QString longText(300, QLatin1Char('7')); // more than 245 bytes: two blocks

    const QString track2 = encryption.encryptValue(kTrack2);
    const QString twoBlocks = encryption.encryptValue(longText);

    EXPECT_EQ(track2.size(), 512);
    EXPECT_EQ(twoBlocks.size(), 1024);
    EXPECT_EQ(QString::fromUtf8(keys().decryptHex(twoBlocks)), longText);
    EXPECT_NE(encryption.encryptValue(kTrack2), track2);
}

TEST(QuelmDataEncryption, WithoutAKeyNothingIsEncrypted)
{
    Models::CardData card;
    card.track2 = kTrack2;
    card.cvv = QStringLiteral("123");

    EXPECT_TRUE(QuelmDataEncryption(QByteArray()).process(card).isEmpty());
}

TEST(QuelmDataEncryption, KeyThatIsNoRsaPublicKeyIsRefused)
{
    Models::CardData card;
    card.pan = QStringLiteral("5453010000000019");

    for (const QByteArray key : {QByteArray("not a key"),
                                 QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")}) {
        QuelmDataEncryption encryption(key);
        EXPECT_THROW(encryption.process(card), std::invalid_argument);
    }
}

} // namespace
