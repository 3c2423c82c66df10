// The operation template (validation before processing) and the step chain (order, one run per
// step, a throw ends the walk) over a fixture of steps that record what ran.

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

using namespace tarvex;

namespace {

// The shared state of the fixture's chain: the names of the steps, in the order they ran.
struct RecordedRun
{
    QStringList steps;
};

class RecordingStep : public BaseHandler<RecordedRun>
{
public:
    // An empty function means that the step succeeds; otherwise it is called to throw from inside
    // the step.
    explicit RecordingStep(QString name, std::function<void()> failure = {})
        : m_name(std::move(name)), m_failure(std::move(failure))
    {
    }

    void handleRequest(RecordedRun &run) override
    {
        // Noted before the failure runs, so a step that throws still appears in the list. The step
        // does not call its successor: the walk belongs to handle() in the base class.
        run.steps << m_name;
        if (m_failure)
            m_failure();
    }

private:
    QString m_name;
    std::function<void()> m_failure;
};

TEST(OperationChain, RunsEveryStepOnceInLinkOrder)
{
    RecordingStep a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    // setNext() returns its argument, not the step it was called on; chained linking relies on
    // this.
    EXPECT_EQ(a.setNext(&b), &b);
    EXPECT_EQ(b.setNext(&c), &c);
    EXPECT_EQ(c.next(), nullptr);

    RecordedRun run;
    a.handle(run);
    EXPECT_EQ(run.steps, QStringList({"a", "b", "c"}));

    // Linking in one expression, as the operations write their chains.
    RecordingStep x(QStringLiteral("x")), y(QStringLiteral("y")), z(QStringLiteral("z"));
    // The first call returns y, so the second links y to z. If it returned x, z would replace y as
    // the successor of x.
    x.setNext(&y)->setNext(&z);
    RecordedRun second;
    x.handle(second);
    EXPECT_EQ(second.steps, QStringList({"x", "y", "z"}));
}

TEST(OperationChain, AStepRunAloneRunsOnlyItself)
{
    RecordingStep first(QStringLiteral("first")), finalize(QStringLiteral("finalize"));
    first.setNext(&finalize);
    RecordedRun run;
    // The walk starts at the step it is called on and goes forward, so the step linked before it
    // does not run.
    finalize.handle(run);
    EXPECT_EQ(run.steps, QStringList({"finalize"}));
}

// What reached the caller of handle(): the exception's type and code.
std::pair<QString, int> observe(RecordingStep &first, RecordedRun &run)
{
    // The two project types are caught before the standard one, and each is reported under its own
    // name, so a step's error that was wrapped or converted on the way would show up. Other types
    // pass through.
    try {
        first.handle(run);
    } catch (const Exception &e) {
        return {QStringLiteral("Exception"), e.code};
    } catch (const AbecsResult &e) {
        return {QStringLiteral("AbecsResult"), e.code};
    } catch (const std::runtime_error &) {
        return {QStringLiteral("runtime_error"), 0};
    }
    return {QStringLiteral("none"), 0};
}

TEST(OperationChain, AThrowEndsTheWalkAndReachesTheCallerUnchanged)
{
    struct Case
    {
        std::function<void()> failure;
        QString type;
        int code;
    };
    const Case cases[] = {
        {[] { throw Exception(Exception::CODE(-1965), QStringLiteral("no product")); }, "Exception", -1965},
        {[] { throw AbecsResult(AbecsResult::CODE(13)); }, "AbecsResult", 13},
        {[] { throw std::runtime_error("boom"); }, "runtime_error", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // The failing step stands in the middle: a shows that the steps before it ran, and the
        // absence of c shows that the walk stopped.
        RecordingStep a(QStringLiteral("a")), b(QStringLiteral("b"), c.failure), last(QStringLiteral("c"));
        a.setNext(&b)->setNext(&last);
        RecordedRun run;
        EXPECT_EQ(observe(a, run), std::make_pair(c.type, c.code));
        EXPECT_EQ(run.steps, QStringList({"a", "b"}));
    }
}

struct Request
{
    // Doubled by the processing, so the result shows that the request arrived. Being first, it can
    // be set alone, as in Request{21}, which leaves the validation at Accept.
    int value = 0;
    // What the validation does: accept, refuse, or throw its own error.
    enum { Accept, Refuse, Throw } validation = Accept;
};

class RecordingOperation : public BaseOperation<Request, int>
{
public:
    int validations = 0;
    int processings = 0;
    bool failProcessing = false;

protected:
    int processOperation(const Request &request) override
    {
        ++processings;
        if (failProcessing)
            throw AbecsResult(AbecsResult::CODE(41));
        return request.value * 2;
    }

    bool validateOperation(const Request &request) const override
    {
        // The validation is const in the template, so counting needs the cast. This is well
        // defined as long as the operation object itself is not const, as in the tests here.
        ++const_cast<RecordingOperation *>(this)->validations;
        if (request.validation == Request::Throw)
            throw Exception(Exception::CODE(-1976), QStringLiteral("installments without type"));
        // Returning false leaves the choice of error to the template, which throws -1968; a
        // validation that needs its own code throws instead.
        return request.validation == Request::Accept;
    }
};

TEST(OperationTemplate, AcceptedRequestIsProcessedOnce)
{
    RecordingOperation operation;
    // 21 passes the validation and comes back doubled as 42.
    EXPECT_EQ(operation.process(Request{21}), 42);
    EXPECT_EQ(operation.validations, 1);
    EXPECT_EQ(operation.processings, 1);
}

TEST(OperationTemplate, RefusedRequestThrows1968WithoutProcessing)
{
    RecordingOperation operation;
    try {
        operation.process(Request{1, Request::Refuse});
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.code, -1968);
        // The exception carries the bare code without texts of its own, so displayMessage() has to
        // fall back on the text belonging to -1968.
        EXPECT_TRUE(e.descriptionText.isEmpty());
        EXPECT_TRUE(e.displayText.isEmpty());
        EXPECT_TRUE(e.operatorText.isEmpty());
        // The PIN pad shows the code's own text.
        EXPECT_EQ(e.displayMessage(), Exception(Exception::CODE(-1968)).displayMessage());
    }
    EXPECT_EQ(operation.processings, 0);
}

TEST(OperationTemplate, ErrorsOfValidationAndProcessingPassUnchanged)
{
    RecordingOperation operation;
    try {
        operation.process(Request{1, Request::Throw});
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The code stays -1976: an error thrown by the validation is not turned into the -1968 of
        // a plain refusal.
        EXPECT_EQ(e.code, -1976);
        EXPECT_EQ(e.description(), QStringLiteral("installments without type"));
    }
    EXPECT_EQ(operation.processings, 0);

    // The same operation is reused with an accepted request, so this time the error comes from the
    // processing and keeps its type, AbecsResult, as well as its code.
    operation.failProcessing = true;
    try {
        operation.process(Request{1});
        FAIL() << "no exception";
    } catch (const AbecsResult &e) {
        EXPECT_EQ(e.code, 41);
    }
}

class RecordingVoidOperation : public BaseOperation<void, QString>
{
public:
    int processings = 0;

protected:
    // With void as the request type, both this override and process() take no argument.
    QString processOperation() override
    {
        ++processings;
        return QStringLiteral("tables");
    }
};

TEST(OperationTemplate, OperationWithoutRequestOnlyProcesses)
{
    // There is no validation to override: the template without a request has none.
    RecordingVoidOperation operation;
    EXPECT_EQ(operation.process(), QStringLiteral("tables"));
    EXPECT_EQ(operation.processings, 1);
}

} // namespace
