/*
 * Checks how a response envelope (success, traceKey, errors) is read from JSON, written back and
 * filled from an exception. Reading resets the error list, leaves statusCode alone, and raises
 * nlohmann's type or range errors on bad fields. SampleResponse stands for a derived contract,
 * whose from_json hands the shared keys to the base reader before taking its own. Writing is
 * narrower than reading: only success and errors go out, and each error's description is written
 * but not read back.
 */
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include "TarvexCommon/Errors/Exception.h"

#include "TestSupport/QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using tarvex::Exception;
using tarvex::Models::AbstractResponseModel;
using tarvex::Models::Error;
using nlohmann::json;

namespace {

// A contract that adds keys of its own, as every answer type does.
struct SampleResponse : AbstractResponseModel
{
    // Read with a default, so a body without the key gives an empty string rather than an error.
    QString charge;
};

// Found by argument-dependent lookup when get<SampleResponse>() runs, so it has to live in the
// same namespace as the type.
void from_json(const json &source, SampleResponse &response)
{
    // The cast selects the base overload; without it this function would call itself without end.
    from_json(source, static_cast<AbstractResponseModel &>(response));
    response.charge = QString::fromStdString(source.value("charge", std::string()));
}

TEST(ResponseModel, DefaultsAndCopies)
{
    AbstractResponseModel model;
    EXPECT_FALSE(model.success);
    EXPECT_TRUE(model.errors.empty());
    EXPECT_TRUE(model.traceKey.isEmpty());
    EXPECT_EQ(model.statusCode, 0);

    model.errors.emplace_back(7, QStringLiteral("x"));
    // The copy is taken before the move, since model's contents are not to be relied on
    // afterwards.
    AbstractResponseModel copy = model;
    AbstractResponseModel moved = std::move(model);
    EXPECT_EQ(copy.errors.size(), 1u);
    EXPECT_EQ(moved.errors.size(), 1u);
}

TEST(ResponseModel, ReadsTheEnvelope)
{
    // Each row gives a body and what must come out of it. An absent errorCode becomes 0 and 1.0 is
    // taken as 1; a null traceKey, errors or message counts as empty.
    const struct
    {
        const char *body;
        bool success;
        QString traceKey;
        std::vector<std::pair<int, QString>> errors;
    } cases[] = {
        {"{}", false, {}, {}},
        {R"({"success":true,"errors":[]})", true, {}, {}},
        {R"({"errors":[{"message":"only a message"}]})", false, {}, {{0, "only a message"}}},
        {R"({"success":false,"traceKey":"abc-1","errors":[{"errorCode":-1953,"message":null},
            {"errorCode":42,"message":"second","description":"ignored"}]})",
         false, QStringLiteral("abc-1"), {{-1953, ""}, {42, "second"}}},
        {R"({"traceKey":null,"errors":null,"other":[1,2]})", false, {}, {}},
        {R"({"errors":[{"errorCode":1.0}]})", false, {}, {{1, ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        AbstractResponseModel model;
        // The model starts out used. The old error must be gone even after "{}", which has no
        // errors key, so reading replaces the list instead of appending to it.
        model.statusCode = 503;
        model.errors.emplace_back(1, QStringLiteral("left from before"));
        from_json(json::parse(c.body), model);

        EXPECT_EQ(model.success, c.success);
        EXPECT_EQ(model.traceKey, c.traceKey);
        EXPECT_EQ(model.statusCode, 503); // only the request path sets it
        // Stops the test on a wrong count, as the loop below would otherwise index past the end of
        // model.errors.
        ASSERT_EQ(model.errors.size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(model.errors[i].errorCode, c.errors[i].first);
            EXPECT_EQ(model.errors[i].message, c.errors[i].second);
            // Holds even for the row whose body carries a description: the reader does not take
            // that key.
            EXPECT_TRUE(model.errors[i].description.isEmpty());
        }
    }
}

// 4294967297 is 2^32 + 1 and needs more than 32 bits, 0.5 is not whole, and 2.5e9 is whole but
// above 2147483647.
TEST(ResponseModel, ErrorCodeMustFitItsField)
{
    // Once read as 1, 0 and 2: refused with the out-of-range error naming the key.
    for (const char *body : {R"({"errors":[{"errorCode":4294967297}]})", R"({"errors":[{"errorCode":0.5}]})",
                             R"({"errors":[{"errorCode":2.5e9}]})"}) {
        SCOPED_TRACE(body);
        AbstractResponseModel model;
        try {
            from_json(json::parse(body), model);
            // Reached only when nothing was thrown; without it a body that was accepted would pass
            // unnoticed.
            ADD_FAILURE() << "read";
        } catch (const json::out_of_range &e) {
            EXPECT_NE(std::string(e.what()).find("\"errorCode\""), std::string::npos) << e.what();
        }
    }
}

// Covers a root that is not an object, envelope fields of the wrong type, and bad error entries.
// Null is refused for success and errorCode, although traceKey, errors and message accept it.
TEST(ResponseModel, WrongJsonTypesRaiseTheTypeError)
{
    const char *bodies[] = {
        "[]",
        R"("text")",
        "null",
        R"({"success":"true"})",
        R"({"success":null})",
        R"({"success":1})",
        R"({"traceKey":5})",
        R"({"errors":{}})",
        R"({"errors":"none"})",
        R"({"errors":[1]})",
        R"({"errors":[null]})",
        R"({"errors":[{"errorCode":"5"}]})",
        R"({"errors":[{"errorCode":null}]})",
        R"({"errors":[{"errorCode":true}]})",
        R"({"errors":[{"message":5}]})",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        AbstractResponseModel model;
        EXPECT_THROW(from_json(json::parse(body), model), json::type_error);
    }
}

// Goes through get<>(), the way calling code converts a whole answer, rather than calling
// from_json directly.
TEST(ResponseModel, DerivedContractsReadTheBaseFirst)
{
    const SampleResponse response =
        json::parse(R"({"success":true,"traceKey":"t","charge":"c"})").get<SampleResponse>();
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.traceKey, QStringLiteral("t"));
    EXPECT_EQ(response.charge, QStringLiteral("c"));
}

TEST(ResponseModel, WritesSuccessAndErrorsOnly)
{
    AbstractResponseModel model;
    model.success = true;
    model.traceKey = QStringLiteral("trace");
    model.statusCode = 500;
    // This constructor puts the one text in both message and description, which is why FALHA
    // appears twice in the output.
    model.errors.emplace_back(-1953, QStringLiteral("FALHA"));
    // Its strings are never set, so they are written as JSON null and not as "".
    Error withoutTexts;
    withoutTexts.errorCode = 3;
    model.errors.push_back(withoutTexts);

    const json written = model;
    // nlohmann's default object keeps its keys sorted, so the text can be compared whole. The
    // traceKey and statusCode set above must not show up in it.
    EXPECT_EQ(written.dump(),
              R"({"errors":[{"description":"FALHA","errorCode":-1953,"message":"FALHA"},)"
              R"({"description":null,"errorCode":3,"message":null}],"success":true})");

    EXPECT_EQ(json(AbstractResponseModel()).dump(), R"({"errors":[],"success":false})");

    // What the writer produces reads back.
    AbstractResponseModel read;
    from_json(written, read);
    EXPECT_TRUE(read.success);
    ASSERT_EQ(read.errors.size(), 2u);
    EXPECT_EQ(read.errors[0].errorCode, -1953);
    EXPECT_EQ(read.errors[1].message, QString());
}

// An Error takes its message from displayMessage() and its description from the exception's own
// description or operator text when one was given. With neither, the description repeats the
// display message.
TEST(ResponseModel, ErrorFromAnException)
{
    const Exception withDescription(Exception::CODE(-1987), QStringLiteral("Transação não existe"));
    const Exception codeOnly(Exception::CODE(-1987));
    const Exception withOperatorText(Exception::CODE(-1987), QString(), QString(),
                                     QStringLiteral("Para o operador"));
    const Exception withDisplayText(Exception::CODE(-1987), QString(), QStringLiteral("VEJA"));

    const struct
    {
        const char *name;
        // A reference, so the exceptions declared above must outlive the table.
        const Exception &exception;
        QString description;
    } cases[] = {
        {"own description", withDescription, QStringLiteral("Transação não existe")},
        {"code only", codeOnly, codeOnly.displayMessage()},
        {"operator text", withOperatorText, QStringLiteral("Para o operador")},
        {"display text", withDisplayText, withDisplayText.displayMessage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Error> errors;
        errors.emplace_back(c.exception);
        EXPECT_EQ(errors[0].errorCode, -1987);
        EXPECT_EQ(errors[0].message, c.exception.displayMessage());
        EXPECT_FALSE(errors[0].message.isEmpty());
        EXPECT_EQ(errors[0].description, c.description);
    }
    // The display message is laid out for the 16-column line: VEJA has 4 letters, leaving 6 spaces
    // on each side.
    EXPECT_EQ(Error(withDisplayText).message, QStringLiteral("      VEJA      "));

    // Built from a code and a text, the Error keeps the text as given, with no centring.
    const Error fromResult(13, QStringLiteral("CANCELADA"));
    EXPECT_EQ(fromResult.errorCode, 13);
    EXPECT_EQ(fromResult.message, QStringLiteral("CANCELADA"));
    EXPECT_EQ(fromResult.description, QStringLiteral("CANCELADA"));
}

} // namespace
