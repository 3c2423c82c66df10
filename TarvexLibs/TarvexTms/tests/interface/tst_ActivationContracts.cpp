// Activation and merchant contracts. This executable links only the header-only interface
// target, so it also proves that the token manager's side of these contracts needs nothing
// from the TarvexTms library.

#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"

#include "../ContractTestSupport.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

// Parsed during static initialization, so a syntax error here ends the executable before a test
// runs. The four acquirer settings are four different cases: active, inactive, without "isActive",
// and active without a merchant id. The pre-payment input has a description but no label. A change
// to a member that is written back must be repeated in kFullAnswerWritten, which is compared as a
// whole.
const json kFullAnswer = json::parse(R"({
  "success": true,
  "errors": [{"errorCode": 12, "message": "Aviso"}],
  "traceKey": "0b1f9a52-77c1-4f0e-a2a6-3d2b1c9e8f70",
  "newAdminPassword": "4821",
  "resetAdminPassword": true,
  "accessToken": "access-1",
  "refreshToken": "refresh-1",
  "checkoutId": "checkout-1",
  "merchant": {
    "id": "merchant-1",
    "cnpj": "12345678000190",
    "activationCode": "ACT-77",
    "fantasyName": "Padaria Pão Quente",
    "isActive": true,
    "acquirerSettings": [
      {"acquirer": "Stone", "merchantIdOnAcquirer": "stone-1", "isActive": true},
      {"acquirer": "PagSeguro", "merchantIdOnAcquirer": "pag-1", "isActive": false},
      {"acquirer": "Simulator", "merchantIdOnAcquirer": "sim-1"},
      {"acquirer": "Vevuvozi", "isActive": true}
    ],
    "taxPlans": [{"acquirer": "Stone", "name": "Plano", "id": "plan-1",
                  "taxes": [{"paymentType": "Credit", "cardBrand": "Visa",
                             "installmentRange": {"minimum": 2, "maximum": 12}, "priority": 0}]}],
    "profile": {
      "prePaymentConditions": {"endpoint": "https://conditions.example/v1", "inputs": [{"key": "k", "description": "Placa"}]},
      "customization": {"primaryColor": "#112233", "hostName": "Loja Centro"}
    },
    "address": {"city": "São Paulo"},
    "contacts": [],
    "merchantCategory": 5812
  }
})");

// What the writer gives back: no trace key, no administrator-password fields, no inactive
// acquirer settings, no description read from the server, and the merchant's ignored keys gone.
const json kFullAnswerWritten = json::parse(R"({
  "success": true,
  "errors": [{"errorCode": 12, "message": "Aviso", "description": null}],
  "accessToken": "access-1",
  "refreshToken": "refresh-1",
  "checkoutId": "checkout-1",
  "merchant": {
    "id": "merchant-1",
    "cnpj": "12345678000190",
    "activationCode": "ACT-77",
    "fantasyName": "Padaria Pão Quente",
    "isActive": true,
    "acquirerSettings": [
      {"acquirer": "Stone", "merchantIdOnAcquirer": "stone-1", "isActive": true},
      {"acquirer": "Vevuvozi", "merchantIdOnAcquirer": null, "isActive": true}
    ],
    "taxPlans": [{"acquirer": "Stone", "name": "Plano", "id": "plan-1",
                  "taxes": [{"paymentType": "Credit", "cardBrand": "Visa",
                             "installmentRange": {"minimum": 2, "maximum": 12}, "priority": 0}]}],
    "profile": {
      "prePaymentConditions": {"endpoint": "https://conditions.example/v1",
                               "inputs": [{"key": "k", "label": "Placa", "description": "Placa", "type": null}]},
      "customization": {"primaryColor": "#112233", "hostName": "Loja Centro"}
    }
  }
})");

} // namespace

// Checks the reader alone, member by member, including the trace key and password fields that the
// writer drops and a round trip therefore could not show.
TEST(ActivationResponseJson, FullAnswerReadsEveryMember)
{
    const auto answer = read<ActivationResponse>(kFullAnswer);

    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.traceKey, "0b1f9a52-77c1-4f0e-a2a6-3d2b1c9e8f70");
    // ASSERT rather than EXPECT, because the next line indexes the list: a failed EXPECT would
    // carry on and read past the end.
    ASSERT_EQ(answer.errors.size(), 1u);
    EXPECT_EQ(answer.errors[0].errorCode, 12);
    EXPECT_EQ(answer.newAdminPassword, "4821");
    EXPECT_TRUE(answer.resetAdminPassword);
    EXPECT_EQ(answer.accessToken, "access-1");
    EXPECT_EQ(answer.refreshToken, "refresh-1");
    EXPECT_EQ(answer.checkoutId, "checkout-1");

    // Stops the test before the dereference below if no merchant was read. The reference then
    // stays valid as long as the answer does.
    ASSERT_TRUE(answer.merchant);
    const Merchant &merchant = *answer.merchant;
    // The literal holds UTF-8 bytes, so it is decoded explicitly; "ã" must compare as one
    // character and not as two bytes.
    EXPECT_EQ(merchant.fantasyName, QString::fromUtf8("Padaria Pão Quente"));
    // The inactive setting and the one without "isActive" are dropped; the order is kept.
    ASSERT_EQ(merchant.acquirerSettings.size(), 2u);
    EXPECT_EQ(merchant.acquirerSettings[0].acquirer, AcquirerEnum::STONE);
    // This was the fourth setting of the document and moves up to index 1. It has no
    // "merchantIdOnAcquirer", which shows that a missing id does not drop an active setting.
    EXPECT_EQ(merchant.acquirerSettings[1].acquirer, AcquirerEnum::VEVUVOZI);
    ASSERT_EQ(merchant.taxPlans.size(), 1u);
    // The && chain stops at the first absent part, so neither inner member is reached through a
    // missing profile, and the line below may dereference both.
    ASSERT_TRUE(merchant.profile && merchant.profile->prePaymentConditions && merchant.profile->customization);
    // The document has no "secondaryColor". QString's == treats null and empty texts as equal, so
    // this accepts either as the value for a missing colour.
    EXPECT_EQ(merchant.profile->customization->secondaryColor, QString());
}

TEST(ActivationResponseJson, WritingDropsTraceKeyAndAdministratorPassword)
{
    // The comparison covers the whole document, so an extra key fails as well as a missing one.
    // The order of object keys does not matter, but the order inside arrays does.
    EXPECT_EQ(write(read<ActivationResponse>(kFullAnswer)), kFullAnswerWritten);

    // The stored copy ("merchantData") read back no longer asks for a password reset.
    const auto stored = read<ActivationResponse>(kFullAnswerWritten);
    // The written form lacks these keys, so what is checked here is that the reader falls back to
    // false and to empty texts.
    EXPECT_FALSE(stored.resetAdminPassword);
    EXPECT_TRUE(stored.newAdminPassword.isEmpty());
    EXPECT_TRUE(stored.traceKey.isEmpty());
    // Writing a second time must change nothing. Otherwise a stored copy would drift with each
    // load and save, for instance in the input's label, which the first pass filled from the
    // description.
    EXPECT_EQ(write(stored), kFullAnswerWritten);
}

TEST(ActivationResponseJson, MinimalAnswerHasNoMerchant)
{
    // A missing merchant and a null one must read alike, since the writer itself puts null for an
    // absent merchant.
    for (const char *document : {R"({})", R"({"merchant": null})"}) {
        const auto answer = read<ActivationResponse>(json::parse(document));
        EXPECT_FALSE(answer.merchant) << document;
        EXPECT_FALSE(answer.success);
        // Here the writer keeps the keys and gives null for an absent merchant and for empty
        // tokens, unlike a merchant's tax plans and profile, whose keys are left out.
        EXPECT_EQ(write(answer), json::parse(R"({"success": false, "errors": [], "merchant": null,
                                                 "accessToken": null, "refreshToken": null, "checkoutId": null})"));
    }
}

TEST(ActivationResponseJson, ReadingIntoAUsedAnswerReplacesEverything)
{
    // Starts from the full answer so that the members checked below hold something other than
    // their defaults. A reader that assigned only the keys it found would leave the old merchant
    // and tokens in place.
    auto answer = read<ActivationResponse>(kFullAnswer);
    // Called directly, because get<T>() would begin with a new object and could not show
    // leftovers.
    from_json(json::parse(R"({"success": false})"), answer);
    EXPECT_FALSE(answer.merchant);
    EXPECT_TRUE(answer.errors.empty());
    EXPECT_TRUE(answer.accessToken.isEmpty());
    EXPECT_TRUE(answer.traceKey.isEmpty());
    EXPECT_FALSE(answer.resetAdminPassword);
}

TEST(ActivationResponseJson, MalformedAnswersFailWithTheJsonLibrarysErrors)
{
    const json merchant = kFullAnswer.at("merchant");
    // Wraps a new copy of the good merchant and applies one change to it, so each case built this
    // way differs from a readable document in one place and cannot affect the next.
    auto withMerchant = [&merchant](auto change) {
        json document = {{"success", true}, {"merchant", merchant}};
        change(document["merchant"]);
        return document;
    };

    // A missing required key ends in out_of_range and a value of the wrong kind in type_error.
    // Null is not the same as missing: a null merchant id reads, while an erased one fails. Null
    // is accepted for the access token but not for the "resetAdminPassword" flag. A profile that
    // is a number reads, yet a customization inside a proper profile must be an object.
    const struct
    {
        const char *name;
        json document;
        Outcome expected;
    } cases[] = {
        {"empty merchant object", json::parse(R"({"merchant": {}})"), Outcome::OutOfRange},
        {"merchant that is a text", json::parse(R"({"merchant": "m"})"), Outcome::TypeError},
        {"no merchant id", withMerchant([](json &m) { m.erase("id"); }), Outcome::OutOfRange},
        {"no cnpj", withMerchant([](json &m) { m.erase("cnpj"); }), Outcome::OutOfRange},
        {"no trading name", withMerchant([](json &m) { m.erase("fantasyName"); }), Outcome::OutOfRange},
        {"no acquirer settings", withMerchant([](json &m) { m.erase("acquirerSettings"); }), Outcome::OutOfRange},
        {"numeric merchant id", withMerchant([](json &m) { m["id"] = 42; }), Outcome::TypeError},
        {"null merchant id", withMerchant([](json &m) { m["id"] = nullptr; }), Outcome::Reads},
        {"acquirer settings object", withMerchant([](json &m) { m["acquirerSettings"] = json::object(); }),
         Outcome::TypeError},
        {"null acquirer setting", withMerchant([](json &m) { m["acquirerSettings"].push_back(nullptr); }),
         Outcome::TypeError},
        {"setting without acquirer", withMerchant([](json &m) { m["acquirerSettings"][0].erase("acquirer"); }),
         Outcome::OutOfRange},
        {"null tax plans", withMerchant([](json &m) { m["taxPlans"] = nullptr; }), Outcome::Reads},
        {"tax plans object", withMerchant([](json &m) { m["taxPlans"] = json::object(); }), Outcome::TypeError},
        {"profile that is a number", withMerchant([](json &m) { m["profile"] = 7; }), Outcome::Reads},
        {"customization that is a number", withMerchant([](json &m) { m["profile"]["customization"] = 7; }),
         Outcome::TypeError},
        {"numeric colour", withMerchant([](json &m) { m["profile"]["customization"]["primaryColor"] = 1; }),
         Outcome::TypeError},
        {"conditions without inputs",
         withMerchant([](json &m) { m["profile"]["prePaymentConditions"].erase("inputs"); }), Outcome::OutOfRange},
        {"errors that is an object", json::parse(R"({"errors": {}})"), Outcome::TypeError},
        {"numeric access token", json::parse(R"({"accessToken": 5})"), Outcome::TypeError},
        {"null access token", json::parse(R"({"accessToken": null})"), Outcome::Reads},
        {"null reset flag", json::parse(R"({"resetAdminPassword": null})"), Outcome::TypeError},
        {"answer that is an array", json::array(), Outcome::TypeError},
    };
    // outcomeOf catches just the two expected kinds of error. Another exception would leave the
    // loop and fail the whole test without naming the case.
    for (const auto &c : cases)
        EXPECT_EQ(outcomeOf<ActivationResponse>(c.document), c.expected) << c.name;
}

TEST(MerchantJson, ProfileThatIsNotAnObjectIsAnEmptyProfile)
{
    json merchant = kFullAnswer.at("merchant");
    merchant["profile"] = json::array({1, 2});
    const auto value = read<Merchant>(merchant);
    // The profile is present but has nothing in it, which is different from having no profile: it
    // is written as an empty object, whereas a merchant without one has no "profile" key.
    ASSERT_TRUE(value.profile);
    EXPECT_FALSE(value.profile->prePaymentConditions);
    EXPECT_FALSE(value.profile->customization);
    EXPECT_EQ(write(value).at("profile"), json::object());
}

TEST(MerchantJson, OptionalMembersAreLeftOutWhenEmpty)
{
    // The setting survives although its acquirer is unknown, because it is active. The merchant's
    // own "isActive" is missing here and reads as false.
    const auto merchant = read<Merchant>(json::parse(
        R"({"id": "m", "cnpj": "c", "fantasyName": "f", "acquirerSettings": [{"acquirer": "Nova", "isActive": true}]})"));
    // An unknown acquirer word reads as UNDEFINED and is written as null.
    EXPECT_EQ(write(merchant), json::parse(R"({"id": "m", "cnpj": "c", "fantasyName": "f", "isActive": false,
        "activationCode": null, "acquirerSettings": [{"acquirer": null, "merchantIdOnAcquirer": null, "isActive": true}]})"));

    // A default merchant that never went through the reader, to check the writer by itself.
    Merchant empty;
    // The reader rejects a merchant without "acquirerSettings", so the writer has to give an empty
    // list; leaving the key out would make its own output unreadable.
    EXPECT_EQ(write(empty).at("acquirerSettings"), json::array());
    EXPECT_FALSE(write(empty).contains("taxPlans"));
    EXPECT_FALSE(write(empty).contains("profile"));
}

TEST(CustomizationJson, WritesOnlyTheTextsThatAreSet)
{
    // Null and missing texts end the same way, with no key in the output. This differs from the
    // merchant's "activationCode", which is written as null when empty.
    const struct
    {
        json document;
        json written;
    } cases[] = {
        {json::parse(R"({"primaryColor": "#FF0000"})"), json::parse(R"({"primaryColor": "#FF0000"})")},
        {json::parse(R"({"primaryColor": null, "secondaryColor": null, "hostName": null})"), json::object()},
        {json::object(), json::object()},
        {json::parse(R"({"secondaryColor": "#000000", "hostName": "h"})"),
         json::parse(R"({"secondaryColor": "#000000", "hostName": "h"})")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(write(read<Customization>(c.document)), c.written) << c.document;
}

TEST(ActivationBodyJson, DefaultBodyCarriesTheMachineIdentity)
{
    // Nothing is set on the body, so the device and system values in the output must come from its
    // default construction.
    const ActivationRequestBodyContract body;
    const QString machineId = QString::fromLatin1(QSysInfo::machineUniqueId().constData());
    // Mirrors the writer's rule that an empty text becomes null. Qt returns an empty machine id
    // where it cannot determine one, and the expected document then has null there too instead of
    // failing on that machine.
    auto text = [](const QString &value) { return value.isEmpty() ? json(nullptr) : json(value.toStdString()); };

    const json expected = {
        {"encryptionKeys", json::array()},
        {"kernelVersions",
         {{"emvKernelVersion", nullptr},
          {"contactlessEmvKernelVersion", nullptr},
          {"amexContactlessEmvKernelVersion", nullptr},
          {"discoverEloContactlessEmvKernelVersion", nullptr},
          {"masterCardContactlessEmvKernelVersion", nullptr},
          {"pureContactlessEmvKernelVersion", nullptr},
          {"visaContactlessEmvKernelVersion", nullptr}}},
        {"deviceId", text(machineId)},
        {"os", text(QSysInfo::kernelType())},
        {"osVersion", text(QSysInfo::kernelVersion())},
        {"puk", nullptr},
    };
    EXPECT_EQ(write(body), expected);
}

TEST(ActivationBodyJson, StoredBodyReadsBackUnchanged)
{
    // The payment library stores the body; the token manager rebuilds it for a re-activation.
    ActivationRequestBodyContract body;
    // One family with two acquirers and one with none, so that an empty acquirer list is also
    // shown to survive storage.
    body.encryptionKeys = {{EncryptionKeyTypeEnum::MKWK_TDES, {AcquirerEnum::STONE, AcquirerEnum::SIMULATOR}},
                           {EncryptionKeyTypeEnum::DUKPT_TDES, {}}};
    body.kernelVersions.emvKernelVersion = "EMV 4.3";
    body.kernelVersions.visaContactlessEmvKernelVersion = "VCPS 2.2";
    body.puk = "puk-text";

    const json stored = write(body);
    // The key family is stored as its enumerator's number, 2 and 4 here, but acquirers are stored
    // as words. Renumbering EncryptionKeyTypeEnum would therefore change the meaning of bodies
    // already stored.
    EXPECT_EQ(stored.at("encryptionKeys"),
              json::parse(R"([{"encryptionType": 2, "acquirers": ["Stone", "Simulator"]},
                              {"encryptionType": 4, "acquirers": []}])"));
    // Goes through text and back, as a stored body does, rather than handing the JSON value
    // straight to the reader.
    EXPECT_EQ(read<ActivationRequestBodyContract>(json::parse(stored.dump())), body);
}

TEST(ActivationBodyJson, ReadingRules)
{
    // An empty object is enough for "kernelVersions": the single versions may be missing, but the
    // key itself may not.
    const json kernel = json::object();
    const struct
    {
        const char *name;
        json document;
        Outcome expected;
        // Number of entries expected after null ones are skipped: [null, {...}, null] gives 1. It
        // is looked at only for documents that read, so the 0 in failing cases has no effect.
        size_t keyFamilies;
    } cases[] = {
        {"null key list", {{"encryptionKeys", nullptr}, {"kernelVersions", kernel}}, Outcome::Reads, 0},
        {"null entries skipped",
         {{"encryptionKeys", json::parse(R"([null, {"acquirers": []}, null])")}, {"kernelVersions", kernel}},
         Outcome::Reads, 1},
        {"no key list", {{"kernelVersions", kernel}}, Outcome::OutOfRange, 0},
        {"no kernel versions", {{"encryptionKeys", json::array()}}, Outcome::OutOfRange, 0},
        {"kernel versions array", {{"encryptionKeys", json::array()}, {"kernelVersions", json::array()}},
         Outcome::TypeError, 0},
        {"key entry that is a text", {{"encryptionKeys", json::array({"x"})}, {"kernelVersions", kernel}},
         Outcome::TypeError, 0},
        {"key entry without acquirers", {{"encryptionKeys", json::parse(R"([{"encryptionType": 1}])")},
                                         {"kernelVersions", kernel}},
         Outcome::OutOfRange, 0},
        {"numeric kernel version", {{"encryptionKeys", json::array()}, {"kernelVersions", {{"emvKernelVersion", 4}}}},
         Outcome::TypeError, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcomeOf<ActivationRequestBodyContract>(c.document), c.expected) << c.name;
        // The document is read a second time to count its entries; without this condition the
        // failing cases would throw out of the test.
        if (c.expected == Outcome::Reads) {
            EXPECT_EQ(read<ActivationRequestBodyContract>(c.document).encryptionKeys.size(), c.keyFamilies) << c.name;
        }
    }
}

TEST(ActivationBodyJson, KeyFamilyWords)
{
    // The first entry has no "encryptionType", which is allowed, while "acquirers" is required and
    // so appears in each entry. The other three try the type as a number, as digits in a text and
    // as a word.
    const auto body = read<ActivationRequestBodyContract>(json::parse(R"({
        "kernelVersions": {},
        "encryptionKeys": [
          {"acquirers": ["PicPay", null, "Unknown", 3]},
          {"encryptionType": 1, "acquirers": []},
          {"encryptionType": "1", "acquirers": []},
          {"encryptionType": "Undefined", "acquirers": []}
        ]})"));
    // The checks below index up to entry 3, so a shorter list has to stop the test here.
    ASSERT_EQ(body.encryptionKeys.size(), 4u);
    EXPECT_EQ(body.encryptionKeys[0].encryptionType, EncryptionKeyTypeEnum::UNDEFINED);
    // Null entries are skipped; unknown words and numbers read as UNDEFINED.
    EXPECT_EQ(body.encryptionKeys[0].acquirers,
              (std::vector<AcquirerEnum::CODE>{AcquirerEnum::PICPAY, AcquirerEnum::UNDEFINED, AcquirerEnum::UNDEFINED}));
    // Only the number form is recognised: 1 gives MKWK_DES, while the text "1" below reads as
    // UNDEFINED without an error.
    EXPECT_EQ(body.encryptionKeys[1].encryptionType, EncryptionKeyTypeEnum::MKWK_DES);
    EXPECT_EQ(body.encryptionKeys[2].encryptionType, EncryptionKeyTypeEnum::UNDEFINED);
    EXPECT_EQ(body.encryptionKeys[3].encryptionType, EncryptionKeyTypeEnum::UNDEFINED);
}

// The token manager's use of the interface: re-activate and take the new tokens. Compiled here
// against the header-only target alone.
TEST(TmsInterface, ReactivationCompilesAgainstTheHeadersAlone)
{
    // Compiling this body is the test; it is never called, as no client exists in this executable.
    auto reactivate = [](ITms &tms, const QString &code, const QByteArray &storedBody) {
        ActivationRequest request;
        request.code = code;
        // The stored text becomes a body again before the client is called, so text that is not
        // JSON, or that lacks "encryptionKeys" or "kernelVersions", throws and no activation is
        // attempted.
        request.body = json::parse(storedBody.toStdString()).get<ActivationRequestBodyContract>();
        const ActivationResponse answer = tms.activateTerminal(request);
        return std::make_pair(answer.accessToken, answer.refreshToken);
    };
    // Holds as long as ITms has at least one pure virtual method, and is checked when compiling.
    static_assert(std::is_abstract_v<ITms>);
    (void)reactivate;
}
