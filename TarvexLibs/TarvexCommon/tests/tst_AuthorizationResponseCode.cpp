/*
 * Checks how a gateway answer code, together with the way the card was read and its brand, becomes
 * an AuthorizationResponseCode. Each row of the table fills a card and constructs the object from
 * it; the constructor does the whole classification and either yields a code or throws. Code 65 is
 * the one that depends on the card, the others on their text alone.
 */
#include "TarvexCommon/Enums/AuthorizationResponseCode.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Models/CardData.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using tarvex::AuthorizationResponseCode;
using tarvex::CardBrandEnum;
using tarvex::EntryType;

TEST(AuthorizationResponseCode, ClassifiesTheGatewayAnswer)
{
    struct Case
    {
        const char *responseCode;
        EntryType::CODE entryType;
        CardBrandEnum::CODE brand;
        std::optional<AuthorizationResponseCode::CODE> expected; // nullopt: throws -1954
    };
    // Code 65 throws only when contactless EMV meets Mastercard or Maestro; change either one and
    // it is ERROR_65. One leading zero makes no difference ("065", "073"), but the rest must match
    // as a whole: "6" and "651" stay UNDEFINED.
    const std::vector<Case> cases{
        {"065", EntryType::CONTACTLESS_EMV, CardBrandEnum::MAESTRO, std::nullopt},
        {"65", EntryType::CONTACTLESS_EMV, CardBrandEnum::MASTERCARD, std::nullopt},
        {"65", EntryType::EMV, CardBrandEnum::MASTERCARD, AuthorizationResponseCode::ERROR_65},
        {"65", EntryType::CONTACTLESS_MAGNETIC_STRIPE, CardBrandEnum::MAESTRO, AuthorizationResponseCode::ERROR_65},
        {"65", EntryType::CONTACTLESS_EMV, CardBrandEnum::VISA, AuthorizationResponseCode::ERROR_65},
        {"65", EntryType::NONE, CardBrandEnum::UNDEFINED, AuthorizationResponseCode::ERROR_65},
        {"73", EntryType::CONTACTLESS_EMV, CardBrandEnum::MASTERCARD, AuthorizationResponseCode::TIMEOUT},
        {"073", EntryType::NONE, CardBrandEnum::UNDEFINED, AuthorizationResponseCode::TIMEOUT},
        {"00", EntryType::CONTACTLESS_EMV, CardBrandEnum::MASTERCARD, AuthorizationResponseCode::UNDEFINED},
        {"AB", EntryType::CONTACTLESS_EMV, CardBrandEnum::MASTERCARD, AuthorizationResponseCode::UNDEFINED},
        {"", EntryType::NONE, CardBrandEnum::UNDEFINED, AuthorizationResponseCode::UNDEFINED},
        {"6", EntryType::NONE, CardBrandEnum::UNDEFINED, AuthorizationResponseCode::UNDEFINED},
        {"651", EntryType::CONTACTLESS_EMV, CardBrandEnum::MASTERCARD, AuthorizationResponseCode::UNDEFINED},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("code '") + c.responseCode + "', entry " + std::to_string(c.entryType) + ", brand "
                     + std::to_string(c.brand));
        tarvex::Models::CardData card;
        card.cardEntryType = c.entryType;
        card.brand = c.brand;

        if (!c.expected) {
            try {
                AuthorizationResponseCode code(QString::fromLatin1(c.responseCode), card);
                ADD_FAILURE() << "no exception";
            } catch (const tarvex::Exception &e) {
                // Reached only by the throw, since ADD_FAILURE records a failure without raising
                // anything.
                EXPECT_EQ(e.code, -1954);
                // The expected text goes through the same display fitting, so the row tests the
                // message and not how it is laid out.
                EXPECT_EQ(e.displayMessage(), tarvex::StringUtils::fitPinpadDisplay(
                                                  QStringLiteral("TRANSAÇÃO NEGADA    USE CHIP")));
            }
            // The constructor threw, so there is no object for the checks below.
            continue;
        }

        const AuthorizationResponseCode code(QString::fromLatin1(c.responseCode), card);
        EXPECT_EQ(code.code(), *c.expected);
        EXPECT_TRUE(code.getDisplayMessage().isEmpty());
    }
}

TEST(AuthorizationResponseCode, DefaultObjectIsUndefined)
{
    const AuthorizationResponseCode code;
    EXPECT_EQ(code.code(), AuthorizationResponseCode::UNDEFINED);
    EXPECT_TRUE(code.getDisplayMessage().isEmpty());
}
