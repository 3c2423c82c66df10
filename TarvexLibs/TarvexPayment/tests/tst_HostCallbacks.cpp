// The host callback interface's defaults and the library's do-nothing implementation.

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// A host that implements only what it must.
class MinimalHost : public IPaymentCallbacks
{
public:
    // The class compiles only while this is the sole pure virtual function left to override, so a
    // new mandatory callback breaks the build here.
    void setDevice(IPaymentDevice &) override {}
};

TEST(HostCallbacks, DefaultsAnswerNothingAndCannotPrint)
{
    MinimalHost host;
    CallbacksDummy dummy;
    const Entities::Transaction row;
    const GetClearDataRequest clearData;
    const GetMenuSelectionRequest menu;
    // Both hosts are called through the interface, and the casts give the braced list one element
    // type. An empty optional means the host gave no answer, which differs from an answer of
    // false.
    for (IPaymentCallbacks *callbacks : {static_cast<IPaymentCallbacks *>(&host), static_cast<IPaymentCallbacks *>(&dummy)}) {
        EXPECT_FALSE(callbacks->deviceCanPrint());
        EXPECT_FALSE(callbacks->askConfirmation(row).has_value());
        EXPECT_FALSE(callbacks->getClearData(clearData).has_value());
        EXPECT_FALSE(callbacks->getMenuSelection(menu).has_value());
        EXPECT_FALSE(callbacks->notify(QStringLiteral("INSIRA O CARTAO"), TransactionStatus::CHECK_CARD_EVENT,
                                       AbecsCommandsEnum::GET_CARD)
                         .has_value());
        EXPECT_FALSE(callbacks->blinkLeds(1).has_value());
        EXPECT_FALSE(callbacks->pinData(QStringLiteral("SENHA"), 2).has_value());
        // With nothing returned to check, this only shows that the call can be made on a host that
        // cannot print.
        callbacks->printReceipt({QStringLiteral("merchant")}, {QStringLiteral("cardholder")});
    }
}

TEST(HostCallbacks, MetaObjectNamesTheInterfaceAndItsAbortSignal)
{
    CallbacksDummy dummy;
    // The lookup goes by text, so the name must include the namespace.
    EXPECT_NE(dummy.qt_metacast("tarvex::IPaymentCallbacks"), nullptr);
    EXPECT_NE(qobject_cast<IPaymentCallbacks *>(&dummy), nullptr);

    const QMetaObject &meta = IPaymentCallbacks::staticMetaObject;
    EXPECT_STREQ(meta.className(), "tarvex::IPaymentCallbacks");
    // methodOffset() skips the methods inherited from the base classes, leaving the interface's
    // own. Adding another signal, slot or invokable method to it fails this check.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 1);
    const QMetaMethod aborted = meta.method(meta.methodOffset());
    EXPECT_EQ(aborted.methodType(), QMetaMethod::Signal);
    EXPECT_EQ(aborted.methodSignature(), QByteArray("aborted()"));

    // The spy records the signal during the emit itself, so no event loop is needed before
    // counting.
    QSignalSpy spy(&dummy, &IPaymentCallbacks::aborted);
    emit dummy.aborted();
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
