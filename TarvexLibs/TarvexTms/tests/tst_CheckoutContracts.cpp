/*
 * Checks how the JSON answers for checkout activation, checkout status, asset download and update
 * offers become contract structs, and how an update request is written. Literal documents are
 * parsed and passed to read, whose fields are compared, or to outcomeOf, which names the kind of
 * failure. The cases keep apart an absent key, a null and a value of the wrong type, because the
 * contracts treat these differently from field to field.
 */
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include "ContractTestSupport.h"

#include <QSysInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

TEST(MfaResponseJson, ExpiryIsAnIsoInstant)
{
    const auto answer = read<CreateCheckoutActivationMfaResponse>(json::parse(
        R"({"success": true, "mfaToken": "mfa-token-1", "mfaExpirationUtc": "2024-06-17T12:34:56.789Z"})"));
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.mfaToken, "mfa-token-1");
    // QDateTime equality compares instants, so an equal moment held in local time would pass here
    // too; the time spec therefore gets its own check.
    EXPECT_EQ(answer.mfaExpirationUtc, QDateTime(QDate(2024, 6, 17), QTime(12, 34, 56, 789), QTimeZone::utc()));
    EXPECT_EQ(answer.mfaExpirationUtc.timeSpec(), Qt::UTC);

    // Text that is no date and null both read without failing and leave an invalid QDateTime, so a
    // caller has to test isValid().
    for (const char *document : {R"({"mfaExpirationUtc": "amanhã"})", R"({"mfaExpirationUtc": null})"}) {
        const auto unreadable = read<CreateCheckoutActivationMfaResponse>(json::parse(document));
        EXPECT_FALSE(unreadable.mfaExpirationUtc.isValid()) << document;
        EXPECT_TRUE(unreadable.mfaToken.isEmpty());
    }
    // The expiry key must be present, and a number is refused: 1718627696 is not taken as seconds
    // since 1970.
    EXPECT_EQ(outcomeOf<CreateCheckoutActivationMfaResponse>(json::parse(R"({"mfaToken": "t"})")),
              Outcome::OutOfRange);
    EXPECT_EQ(outcomeOf<CreateCheckoutActivationMfaResponse>(json::parse(R"({"mfaExpirationUtc": 1718627696})")),
              Outcome::TypeError);
}

TEST(CheckoutResponseJson, StatusWords)
{
    // An absent status, an unlisted word, a number and null all end as UNDEFINED, the value the
    // word "Undefined" gives, so the cause can't be told apart after reading.
    const struct
    {
        const char *document;
        CheckoutStatusEnum::CODE expected;
    } cases[] = {
        {R"({"checkout": {"status": "Active"}})", CheckoutStatusEnum::ACTIVE},
        {R"({"checkout": {"status": "DeactivatedByTime"}})", CheckoutStatusEnum::DEACTIVATED_BY_TIME},
        {R"({"checkout": {"status": "DeactivatedByRequest"}})", CheckoutStatusEnum::DEACTIVATED_BY_REQUEST},
        {R"({"checkout": {"status": "Undefined"}})", CheckoutStatusEnum::UNDEFINED},
        {R"({"checkout": {}})", CheckoutStatusEnum::UNDEFINED},
        {R"({"checkout": {"status": "Suspended"}})", CheckoutStatusEnum::UNDEFINED},
        {R"({"checkout": {"status": 3}})", CheckoutStatusEnum::UNDEFINED},
        {R"({"checkout": {"status": null}})", CheckoutStatusEnum::UNDEFINED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read<CheckoutResponse>(json::parse(c.document)).status, c.expected) << c.document;

    // The tolerance stops at the status: the enclosing checkout must exist and be an object, and
    // null counts as a wrong type, not as absent.
    EXPECT_EQ(outcomeOf<CheckoutResponse>(json::parse(R"({"success": true})")), Outcome::OutOfRange);
    EXPECT_EQ(outcomeOf<CheckoutResponse>(json::parse(R"({"checkout": "Active"})")), Outcome::TypeError);
    EXPECT_EQ(outcomeOf<CheckoutResponse>(json::parse(R"({"checkout": null})")), Outcome::TypeError);
}

TEST(DownloadAssetsResponseJson, AssetsAreReadElementByElement)
{
    const auto answer = read<DownloadAssetsResponse>(json::parse(R"({"success": true, "assets": [
        null,
        {"name": "../../logo.bmp", "content": "Qk0=", "checksum": "9a0364b9e99bb480dd25e1f0284c8555"}]})"));
    // Two elements arrive and one is kept, because the null is skipped.
    ASSERT_EQ(answer.assets.size(), 1);
    // The name is kept exactly as the server sent it; whoever writes the file makes it safe.
    EXPECT_EQ(answer.assets[0], (Asset{"../../logo.bmp", "Qk0=", "9a0364b9e99bb480dd25e1f0284c8555"}));

    for (const char *document : {R"({"success": true})", R"({"assets": null})", R"({"assets": []})"})
        EXPECT_TRUE(read<DownloadAssetsResponse>(json::parse(document)).assets.isEmpty()) << document;

    // Inside an element the rules are strict, so one bad asset makes the whole answer fail.
    const struct
    {
        const char *document;
        Outcome expected;
    } cases[] = {
        {R"({"assets": [{"name": "a", "content": "b"}]})", Outcome::OutOfRange},
        {R"({"assets": [{"content": "b", "checksum": "c"}]})", Outcome::OutOfRange},
        {R"({"assets": [{"name": 1, "content": "b", "checksum": "c"}]})", Outcome::TypeError},
        {R"({"assets": ["logo.bmp"]})", Outcome::TypeError},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcomeOf<DownloadAssetsResponse>(json::parse(c.document)), c.expected) << c.document;
}

TEST(UpdateRequestJson, DefaultRequest)
{
    const struct
    {
        const char *architecture;
        int processor;
    } processors[] = {{"i386", 0}, {"x86_64", 1}, {"arm", 2}, {"arm64", 3}};
    // Zero is both the number of i386 and the result for an architecture outside the table.
    // buildCpuArchitecture names the target Qt was built for, so a 32-bit x86 build on a 64-bit
    // machine expects 0.
    int expectedProcessor = 0;
    for (const auto &p : processors) {
        if (QSysInfo::buildCpuArchitecture() == QLatin1String(p.architecture))
            expectedProcessor = p.processor;
    }

    const UpdateRequest request;
    EXPECT_EQ(request.platform, 1);
    EXPECT_EQ(request.processor, expectedProcessor);
    // Unset strings are written as null with their keys kept, not left out.
    EXPECT_EQ(write(request), (json{{"currentVersion", nullptr}, {"platform", 1}, {"processor", expectedProcessor},
                                    {"puk", nullptr}}));

    UpdateRequest filled;
    filled.puk = "puk";
    filled.currentVersion = "1.5.10";
    EXPECT_EQ(write(filled).at("currentVersion"), "1.5.10");
    EXPECT_EQ(write(filled).at("puk"), "puk");
}

// The offer is read from the answer, so the updater can learn of a package.
TEST(UpdateResponseJson, OfferIsRead)
{
    const auto offer = read<UpdateResponse>(json::parse(R"({"success": true, "version": "1.6.0",
        "packageUrl": "https://updates.example/tef-1.6.0.zip", "allowDowngrade": true})"));
    EXPECT_TRUE(offer.success);
    EXPECT_EQ(offer.version, "1.6.0");
    EXPECT_EQ(offer.packageUrl, "https://updates.example/tef-1.6.0.zip");
    EXPECT_TRUE(offer.allowDowngrade);

    // A null version and an absent packageUrl both read as empty strings, so an answer without an
    // offer is still readable.
    const auto nothing = read<UpdateResponse>(json::parse(R"({"success": true, "version": null})"));
    EXPECT_TRUE(nothing.version.isEmpty());
    EXPECT_TRUE(nothing.packageUrl.isEmpty());
    EXPECT_FALSE(nothing.allowDowngrade);

    EXPECT_EQ(outcomeOf<UpdateResponse>(json::parse(R"({"version": 160})")), Outcome::TypeError);
    EXPECT_EQ(outcomeOf<UpdateResponse>(json::parse(R"({"allowDowngrade": "no"})")), Outcome::TypeError);
}
