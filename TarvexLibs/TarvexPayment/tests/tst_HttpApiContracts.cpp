// The local API's own documents: the envelope-based answers written byte for byte as the
// point-of-sale programs read them, and the init and menu requests they send.

#include "TarvexPayment/Model/DataContracts/Lib/HttpApiContracts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarvex;
using namespace tarvex::LibDataContracts;
using nlohmann::json;

namespace {

// Conversion goes through the type's own json writer, and dump() without an indent gives one line.
// The library's default object sorts its keys, so the expected texts list them alphabetically
// whatever order the writer sets them in.
template<typename T>
std::string compact(const T &document)
{
    return json(document).dump();
}

// Only three fields are set, the rest keep their defaults, and the non-ASCII id shows that UTF-8
// passes unescaped. The tests below build the expected charge by serialising this same value, so
// they fix where a charge stands in an answer, not the charge's own layout.
PaymentResultCharge sampleCharge()
{
    PaymentResultCharge charge;
    charge.nsu = QStringLiteral("000000123");
    charge.amount = 1990;
    charge.merchantChargeId = QStringLiteral("venda-ção");
    return charge;
}

TEST(HttpApiContracts, WritersGiveTheExactDocuments)
{
    // A default error writes both texts as null, not as "". One built from code and text writes
    // that text twice, as description and as message.
    Models::Error emptyError;
    Models::AbstractResponseModel failed;
    failed.errors = {emptyError, Models::Error(-1000, QStringLiteral("NÃO INICIALIZADO"))};
    EXPECT_EQ(compact(failed), R"({"errors":[{"description":null,"errorCode":0,"message":null},)"
                               R"({"description":"NÃO INICIALIZADO","errorCode":-1000,"message":"NÃO INICIALIZADO"}],"success":false})");

    // The two cancel answers differ in the status as well: STARTING_TRANSACTION is written by
    // name, while VALIDATING_ONLINE has no name in this document and comes out as null.
    CancelResponse fresh;
    fresh.status = TransactionStatus::STARTING_TRANSACTION;
    EXPECT_EQ(compact(fresh), R"({"canceled":false,"charge":null,"errors":[],"status":"STARTING_TRANSACTION","success":false})");
    CancelResponse noName;
    noName.status = TransactionStatus::VALIDATING_ONLINE;
    noName.canceled = true;
    noName.success = true;
    // The charge is held by pointer: unset it is written as null, as in the answer above, and set
    // it is written as a nested object.
    noName.charge = std::make_shared<PaymentResultCharge>(sampleCharge());
    EXPECT_EQ(compact(noName), R"({"canceled":true,"charge":)" + json(sampleCharge()).dump()
                                   + R"(,"errors":[],"status":null,"success":true})");

    ReportResponse empty;
    empty.success = true;
    // The merchant id belongs to the type but not to the document. Setting it proves that the
    // writer leaves the key out, rather than that the field happened to be empty.
    empty.merchantId = QStringLiteral("not written");
    EXPECT_EQ(compact(empty), R"({"charges":[],"errors":[],"success":true})");
    ReportResponse two;
    two.charges = {sampleCharge(), PaymentResultCharge{}};
    EXPECT_EQ(compact(two), R"({"charges":[)" + json(sampleCharge()).dump() + "," + json(PaymentResultCharge{}).dump()
                                + R"(],"errors":[],"success":false})");

    ServiceStatusResponse status;
    status.success = true;
    status.production = true;
    status.status = ServiceStatusEnum::INITIALIZED;
    EXPECT_EQ(compact(status), R"({"errors":[],"production":true,"status":"Initialized","success":true})");
    status.status = ServiceStatusEnum::NOT_INITIALIZED;
    EXPECT_EQ(json(status)["status"], "NotInitialized");
    // A number outside the named states must still give a text: 7 is written as "Undefined",
    // neither null nor an exception.
    status.status = ServiceStatusEnum::CODE(7);
    EXPECT_EQ(json(status)["status"], "Undefined");

    ConfirmResponse confirm;
    confirm.success = true;
    confirm.confirmed = true;
    // Set to true only to show that the flag stays inside the program: the expected document has
    // no key for it.
    confirm.needEmvTableUpdate = true;
    EXPECT_EQ(compact(confirm), R"({"confirmed":true,"errors":[],"success":true})");

    // Until an option is chosen the key is present with null, so a reader can tell "nothing
    // selected" from any number, 0 included.
    Models::GetInputResponse menu;
    menu.success = true;
    EXPECT_EQ(compact(menu), R"({"errors":[],"selected":null,"success":true})");
    menu.selected = 3;
    EXPECT_EQ(compact(menu), R"({"errors":[],"selected":3,"success":true})");

    CheckEventResponse event;
    event.success = true;
    // The event code is another field that must not reach the document, which holds the bare
    // envelope only.
    event.code = CheckEventEventCode::CODE(2);
    EXPECT_EQ(compact(event), R"({"errors":[],"success":true})");
}

TEST(HttpApiContracts, InitRequestReader)
{
    // The keys without which the reader fails, written without the outer braces so that a row can
    // append further keys before closing the object. The application token is not among them:
    // "messages without main" omits it and still reads.
    const std::string required = R"("applicationName":"PDV","applicationVersion":"1.3.3","activationCode":"123456")";
    struct Case
    {
        const char *name;
        std::string body;
        const char *error; // prefix of the library's message; null when the body reads
        // Called only when error is null, so the failing rows leave it empty. A row that reads
        // must supply it, because calling an empty std::function throws.
        std::function<void(const InitRequest &)> check;
    };
    // A missing required key fails with 403 and the key's name, the application name being
    // reported first when all are absent. A null under a required key is accepted and read as an
    // empty text, while a number there fails with 302.
    const std::vector<Case> cases = {
        {"empty object", "{}", "[json.exception.out_of_range.403] key 'applicationName' not found", {}},
        {"not an object", R"("text")", "[json.exception.type_error.306] cannot use value() with string", {}},
        {"missing activation code", R"({"applicationName":"a","applicationVersion":"b"})",
         "[json.exception.out_of_range.403] key 'activationCode' not found", {}},
        {"wrong type", R"({"applicationName":1,"applicationVersion":"b","activationCode":"c"})",
         "[json.exception.type_error.302]", {}},
        {"nulls give empty texts", R"({"applicationName":null,"applicationVersion":null,"activationCode":null})", nullptr,
         [](const InitRequest &r) {
             EXPECT_TRUE(r.applicationName.isEmpty());
             EXPECT_TRUE(r.applicationVersion.isEmpty());
             EXPECT_TRUE(r.activationCode.isEmpty());
             // The defaults for absent keys are not alike: contactless is on unless the body
             // switches it off, whereas user input is off unless asked for.
             EXPECT_TRUE(r.contactless);
             EXPECT_FALSE(r.enableUserInput);
             EXPECT_TRUE(r.pinpadPortName.isEmpty());
             EXPECT_TRUE(r.mainMessage.isEmpty());
         }},
        {"all keys", "{" + required + R"(,"applicationToken":"body-token","administrativePassword":"999",)"
                         R"("enableUserInput":true,"contactless":false,"pinpadPortName":["/dev/ttyACM0"],)"
                         R"("pinpadBluetoothAddress":["00:11"],"unknown":1,"pinpadMessages":{"approvedMessage":"A",)"
                         R"("declinedMessage":"D","initializationMessage":"I","mainMessage":"M","processingMessage":"P"}})",
         nullptr,
         [](const InitRequest &r) {
             EXPECT_EQ(r.applicationToken, "body-token");
             EXPECT_EQ(r.applicationName, "PDV");
             EXPECT_EQ(r.applicationVersion, "1.3.3");
             EXPECT_EQ(r.activationCode, "123456");
             EXPECT_EQ(r.administrativePassword, "999");
             EXPECT_TRUE(r.enableUserInput);
             EXPECT_FALSE(r.contactless);
             EXPECT_EQ(r.pinpadPortName, QStringList{"/dev/ttyACM0"});
             EXPECT_EQ(r.pinpadBluetoothAddress, QStringList{"00:11"});
             // Five texts are checked in one comparison. Each has its own letter, so a message
             // read into the wrong field changes the order and "ADIMP" no longer matches.
             EXPECT_EQ(r.approvedMessage + r.declinedMessage + r.initializationMessage + r.mainMessage
                           + r.processingMessage,
                       "ADIMP");
         }},
        {"messages without main", "{" + required + R"(,"pinpadMessages":{"approvedMessage":"A"}})", nullptr,
         [](const InitRequest &r) {
             // Keys inside the messages object are optional one by one, so a partial object fills
             // what it has and leaves the rest empty.
             EXPECT_EQ(r.approvedMessage, "A");
             EXPECT_TRUE(r.mainMessage.isEmpty());
         }},
        {"port list of numbers", "{" + required + R"(,"pinpadPortName":[1]})", "[json.exception.type_error.302]", {}},
        {"messages not an object", "{" + required + R"(,"pinpadMessages":[]})", "[json.exception.type_error.306]", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed outside the try block, so that a malformed body in the table ends the test
        // instead of passing for an error of the reader.
        const json body = json::parse(c.body);
        if (c.error) {
            try {
                (void)body.get<InitRequest>();
                // Without this line a body that should be refused but reads would leave the row
                // without any check.
                ADD_FAILURE() << "read without error";
            } catch (const json::exception &e) {
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test. The tail of the message is printed on failure but not compared.
                EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            }
        } else {
            c.check(body.get<InitRequest>());
        }
    }
}

TEST(HttpApiContracts, MenuRequestReader)
{
    // A null title reads as an empty one, as the texts of the init request do.
    const auto menu = json::parse(R"({"menu":{"title":null,"options":["Um","Dois"]},"timeout":30})").get<MenuRequest>();
    EXPECT_TRUE(menu.title.isEmpty());
    EXPECT_EQ(menu.options, (QStringList{"Um", "Dois"}));
    EXPECT_EQ(menu.timeout, 30);
    // The PIN pad's time-out is one byte: a value it cannot hold is refused, never wrapped.
    for (const char *body : {R"({"menu":{"title":"t","options":[]}})", R"({"menu":{"title":"t","options":[]},"timeout":256})",
                             R"({"menu":{"title":"t","options":[]},"timeout":-1})", R"({"menu":{"title":"t"},"timeout":1})",
                             R"({"timeout":1})"}) {
        // The bodies lack the time-out, the options or the whole menu, or lie just outside 0 to
        // 255. Narrowed to a byte, 256 would turn into 0 and -1 into 255, both of which look like
        // valid times.
        SCOPED_TRACE(body);
        EXPECT_THROW((void)json::parse(body).get<MenuRequest>(), json::exception);
    }
}

} // namespace
