// The facade's abort reaches whatever PIN-pad service holds the gate, not only a payment or a
// cancellation: a menu, a typed-data prompt or a card-event wait that another front end started
// waits at the PIN pad (the scripted one, over the real link, silent until it is aborted) and
// ends cancelled as soon as abortPay() is called; the PIN pad is aborted once and the gate is
// free afterwards.

#include "DeviceTestSupport.h"
#include "FacadeTestSupport.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvex;
using namespace facadetest;
using namespace std::chrono_literals;

namespace {

// How a service ended: "cancelled" for the PIN pad's status 13, "no event" for a card-event
// wait that saw nothing, else what it answered or threw.
QString outcomeOf(const std::function<QString()> &service)
{
    try {
        return service();
    } catch (const AbecsResult &status) {
        return status.code == AbecsResult::ST_CANCEL ? QStringLiteral("cancelled")
                                                     : QStringLiteral("status %1").arg(int(status.code));
    } catch (const Exception &error) {
        return QStringLiteral("error %1").arg(error.code);
    }
}

struct Service
{
    const char *name;
    QByteArray command; // what the PIN pad is asked, and keeps unanswered
    std::function<QString(PaymentFacade &)> run;
    QString endsAs;
};

std::vector<Service> services()
{
    return {
        {"menu", "MNU",
         [](PaymentFacade &facade) {
             return outcomeOf([&] {
                 return QString::number(facade.getMenuSelection(QStringLiteral("PARCELAS"),
                                                                {QStringLiteral("1X"), QStringLiteral("2X")}, 60));
             });
         },
         QStringLiteral("cancelled")},
        {"typed data", "GCD",
         [](PaymentFacade &facade) {
             return outcomeOf([&] { return facade.getClearData(GetClearDataMessageIndex::CPF, std::nullopt, std::nullopt); });
         },
         QStringLiteral("cancelled")},
        {"card event", "CKE",
         [](PaymentFacade &facade) {
             return outcomeOf([&] {
                 LibDataContracts::CheckEventRequest request;
                 request.onIcc = true;
                 request.onMagneticStripe = true;
                 const CheckEventEventCode::CODE event = facade.checkEvent(request);
                 return event == CheckEventEventCode::UNDEFINED ? QStringLiteral("no event")
                                                                : QStringLiteral("event %1").arg(int(event));
             });
         },
         QStringLiteral("no event")},
    };
}

class OperationGateServiceAbortTest : public FacadeTestBase
{
};

TEST_F(OperationGateServiceAbortTest, AbortEndsAnyPinPadServiceHoldingTheGate)
{
    // The PIN pad's own wait is the only bound the link knows: without the abort a service would
    // wait for minutes, well past what the test waits.
    devicetest::PinpadRig rig(true, {400ms, 5min, 1000ms});
    rig.open();
    FacadeParameters p = parameters();
    // The rig owns the device; the facade only borrows it.
    p.device = std::shared_ptr<IPaymentDevice>(std::shared_ptr<void>(), &rig.device);
    facade = std::make_unique<PaymentFacade>(p);
    facade->setSleeper([](int) {});
    facade->setExpiryScheduler([](std::function<void()>) {});

    // One service after the other on the same PIN pad: each abort ends its own service only.
    for (const Service &service : services()) {
        SCOPED_TRACE(service.name);
        rig.peer.clearRecords();
        rig.device.aborts = 0;
        rig.peer.script(service.command, {}); // the cardholder never answers

        // Another front end's service, on a thread of its own as the front ends run them.
        QString outcome;
        std::unique_ptr<QThread> frontEnd(QThread::create([&] { outcome = service.run(*facade); }));
        frontEnd->start();
        const bool asked = rig.peer.waitForCommands(1, 10s);
        EXPECT_TRUE(asked) << "the service never reached the PIN pad";
        if (!asked) {
            rig.device.requestAbort();
            frontEnd->wait();
            continue;
        }
        EXPECT_EQ(rig.codes(), QList<QByteArray>{service.command});
        EXPECT_TRUE(facade->paymentInProgress());

        EXPECT_TRUE(facade->abortPay());

        const bool ended = frontEnd->wait(QDeadlineTimer(10000));
        EXPECT_TRUE(ended) << "the abort did not reach the service";
        const int aborts = rig.device.aborts;
        if (!ended) {
            rig.device.requestAbort(); // lets the thread go, so that the test ends
            frontEnd->wait();
        }
        EXPECT_EQ(outcome, service.endsAs);
        EXPECT_EQ(aborts, 1);
        rig.peer.sync();
        EXPECT_EQ(rig.peer.cansReceived(), 1);

        // The gate is free, and the PIN pad serves the next front end.
        EXPECT_FALSE(facade->paymentInProgress());
        EXPECT_TRUE(facade->beginOperation());
        EXPECT_NO_THROW(facade->display(QStringLiteral("LIVRE")));
        rig.peer.sync();
        EXPECT_EQ(rig.codes().size(), 2);
    }
}

} // namespace
