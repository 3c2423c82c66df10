/*
 * Plays the payment gateway for tests without any network. A call logs its route name, copies its
 * request or id into the matching list and then runs the next step of that route's script, which
 * returns an answer or throws. Recording comes before the step, so a call that fails is on record
 * too. The scripts do not depend on each other; `calls` is the one place that shows the order
 * across routes.
 */
#pragma once

// A gateway client played from a script: for each operation a queue of answers or exceptions,
// used oldest first; an operation with an empty queue answers a default (empty) answer. Every
// request is recorded with the name of the route it was sent to. Header-only.

#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace tarvex::test {

class ScriptedGateway : public IGateway
{
public:
    // A queue of steps stored as functions, so answers and exceptions of different types can stand
    // in one list in the order they were added.
    template <typename Answer>
    class Script
    {
    public:
        void answer(Answer value)
        {
            // The step owns its value, so the test may change or drop its own object after
            // queueing.
            m_steps.push_back([value = std::move(value)]() { return value; });
        }
        template <typename Error>
        void fail(Error error)
        {
            // The return type is spelled out because a lambda that only throws would be deduced as
            // void and would not fit std::function<Answer()>. The error is thrown with the type it
            // was passed as, so passing it through a base-class reference would slice it.
            m_steps.push_back([error = std::move(error)]() -> Answer { throw error; });
        }
        // Lets a test check at the end that every scripted step was used.
        bool empty() const { return m_steps.empty(); }
        Answer next()
        {
            if (m_steps.empty())
                return Answer();
            // The step leaves the queue before it runs, so a throwing one is used up as well.
            // After fail(e) and answer(a), the first call throws e and the second returns a;
            // otherwise a retry would meet the same error again.
            std::function<Answer()> step = std::move(m_steps.front());
            m_steps.pop_front();
            return step();
        }

    private:
        std::deque<std::function<Answer()>> m_steps;
    };

    using ChargeScript = Script<GatewayDataContracts::ChargeResponse>;
    using CancelScript = Script<GatewayDataContracts::CancelResponse>;

    // The test fills these before the calls; a route that was left alone returns a
    // default-constructed answer and does not fail.
    ChargeScript authorization;
    ChargeScript preAuthorization;
    ChargeScript incrementalPreAuthorization;
    ChargeScript capture;
    ChargeScript referral;
    ChargeScript chargeById;
    ChargeScript chargeByMerchantTransactionId;
    CancelScript cancel;
    CancelScript reversal;
    Script<GatewayDataContracts::DeniedAdviceResponse> deniedAdvice;
    Script<GatewayDataContracts::ConfirmationResponse> confirmation;
    // The answer of checkLink(); it has no effect on the other operations, which still play their
    // scripts when it is false.
    bool linkUp = true;

    // Every call, in order: the route's name ("authorization", "chargeById", ...).
    QStringList calls;
    // The bodies of the charge routes, in order, with their route's name.
    std::vector<std::pair<QString, GatewayDataContracts::ChargeRequest>> chargeRequests;
    // Cancels and reversals share this list because they share a request type; the route name in
    // the pair tells them apart.
    std::vector<std::pair<QString, GatewayDataContracts::CancelRequest>> cancelRequests;
    std::vector<GatewayDataContracts::DeniedAdviceRequest> deniedAdviceRequests;
    std::vector<GatewayDataContracts::ConfirmationRequest> confirmationRequests;
    // The ids asked for by getChargeById and getChargeByMerchantTransactionId.
    QStringList chargeIds;
    QStringList merchantTransactionIds;

    // Ignores its argument and is not logged in `calls`, so link checks do not disturb a
    // comparison of the call order.
    bool checkLink(int) const override { return linkUp; }

    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        return charge(QStringLiteral("authorization"), request, authorization);
    }
    GatewayDataContracts::DeniedAdviceResponse
    chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &request) override
    {
        calls << QStringLiteral("deniedAdvice");
        deniedAdviceRequests.push_back(request);
        // Runs last: the step may throw, and nothing after it would then be recorded.
        return deniedAdvice.next();
    }
    GatewayDataContracts::ChargeResponse
    chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        return charge(QStringLiteral("preAuthorization"), request, preAuthorization);
    }
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        return charge(QStringLiteral("incrementalPreAuthorization"), request, incrementalPreAuthorization);
    }
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &request) override
    {
        return charge(QStringLiteral("capture"), request, capture);
    }
    GatewayDataContracts::ChargeResponse chargeReferral(const GatewayDataContracts::ChargeRequest &request) override
    {
        return charge(QStringLiteral("referral"), request, referral);
    }
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override
    {
        calls << QStringLiteral("cancel");
        cancelRequests.emplace_back(QStringLiteral("cancel"), request);
        // Uses the cancel script, while chargeReversal takes its answers from `reversal`, though
        // both record into cancelRequests.
        return cancel.next();
    }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        calls << QStringLiteral("reversal");
        cancelRequests.emplace_back(QStringLiteral("reversal"), request);
        return reversal.next();
    }
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override
    {
        calls << QStringLiteral("confirmation");
        confirmationRequests.push_back(request);
        return confirmation.next();
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        calls << QStringLiteral("chargeById");
        chargeIds << chargeId;
        // The answer does not depend on the id: the next step is played whatever was asked for, so
        // a test must check chargeIds itself.
        return chargeById.next();
    }
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override
    {
        calls << QStringLiteral("chargeByMerchantTransactionId");
        merchantTransactionIds << merchantTransactionId;
        return chargeByMerchantTransactionId.next();
    }

private:
    // The common path of the five charge routes. The route name goes into both `calls` and
    // chargeRequests, so the two can be matched up.
    GatewayDataContracts::ChargeResponse charge(const QString &route, const GatewayDataContracts::ChargeRequest &request,
                                                ChargeScript &script)
    {
        calls << route;
        chargeRequests.emplace_back(route, request);
        return script.next();
    }
};

} // namespace tarvex::test
