/*
 * Turns the payment code's requests into signals for the pages and, where an answer is needed,
 * blocks the caller in a local event loop until the matching finished signal arrives. The typed
 * value, the menu and the confirmation share waitForAnswer, whose counters under m_promptMutex let
 * cancelPrompts end open waits and refuse new ones; printReceipt runs a similar wait outside those
 * counters. Notifications, LED and PIN updates are emitted without waiting for a reply. Until
 * setDevice has been called, nothing is printed and no confirmation is asked.
 */
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"

#include "TarvexCommon/Enums/AbecsCommandsEnum.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QEventLoop>
#include <QMetaProperty>
#include <QThread>
#include <QtQml/qqml.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>

namespace tarvex {

namespace {

template <typename Holder>
void registerEnumeration(const char *name)
{
    qmlRegisterUncreatableMetaObject(Holder::staticMetaObject, "Tarvex.Enums", 1, 0, name,
                                     QStringLiteral("%1 cannot be created in QML").arg(QLatin1String(name)));
    // The type is registered under its QML-facing name, for example "PaymentType::CODE", which
    // need not be the C++ spelling.
    qRegisterMetaType<typename Holder::CODE>((QByteArray(name) + "::CODE").constData());
}

// One answer handed from the GUI thread to the waiting payment thread.
template <typename T>
struct Answer
{
    std::mutex mutex;
    std::optional<T> value;

    void set(const T &answer)
    {
        std::lock_guard lock(mutex);
        // The first answer stays: a page's reply and a cancel can both arrive, and the later one
        // must not overwrite what the waiting thread may already have read.
        if (!value)
            value = answer;
    }
    std::optional<T> get()
    {
        std::lock_guard lock(mutex);
        return value;
    }
};

} // namespace

PPCompCallbacks::PPCompCallbacks() : IPaymentCallbacks(nullptr)
{
    registerEnumeration<AbecsCommandsEnum>("AbecsCommands");
    registerEnumeration<PaymentType>("PaymentType");
    registerEnumeration<PaymentSubType>("PaymentSubType");
    registerEnumeration<PayOperationTypeEnum>("PayOperationType");
    registerEnumeration<InstallmentType>("InstallmentType");
    registerEnumeration<TransactionStatus>("TransactionStatus");
}

PPCompCallbacks::~PPCompCallbacks() = default;

void PPCompCallbacks::setDevice(IPaymentDevice &newDevice)
{
    device = &newDevice;
}

bool PPCompCallbacks::deviceCanPrint()
{
    // The atomic is read once, so the null check and the call below use the same pointer even if
    // setDevice runs meanwhile.
    IPaymentDevice *current = device;
    if (!current)
        return false;
    const auto type = current->deviceType();
    return type == DeviceType::Pos || type == DeviceType::SmartPos || type == DeviceType::Simulated;
}

// Waits on the calling thread until the page answers. The answer's store runs on the thread that
// answers (direct connection); the loop's end reaches the waiting thread queued. When the caller
// is the GUI thread itself and the answer came during the request, the loop is not entered. The
// page is asked under the prompt lock, so that cancelPrompts either finds the wait open or comes
// after the page was asked; while a cancel hold lives nothing is shown.
template <typename T, typename Signal>
std::optional<T> PPCompCallbacks::waitForAnswer(Prompt prompt, Signal finished, const T &cancelled,
                                                const std::function<void()> &ask)
{
    auto answer = std::make_shared<Answer<T>>();
    // The loop belongs to the calling thread. Both connections are made before the page is asked,
    // so an answer given at once is not missed.
    QEventLoop loop;
    const auto store = QObject::connect(this, finished, this, [answer](const T &value) { answer->set(value); },
                                        Qt::DirectConnection);
    const auto quit = QObject::connect(this, finished, &loop, [&loop] { loop.quit(); });
    bool open = false;
    {
        std::lock_guard lock(m_promptMutex);
        // A live hold skips the request altogether; the cancelled value is then stored below and
        // the loop is never entered.
        if (m_cancelHolds == 0) {
            ++m_openPrompts[prompt];
            open = true;
            ask();
        }
    }
    if (!open)
        answer->set(cancelled);
    // An answer from another thread may land between this check and exec(). Its quit is queued to
    // this thread, so exec() handles it and returns. An answer given on this thread during ask()
    // has already called quit on a loop that was not running, so without the check exec() would
    // wait for a second one.
    if (!answer->get())
        loop.exec();
    if (open) {
        std::lock_guard lock(m_promptMutex);
        --m_openPrompts[prompt];
    }
    QObject::disconnect(store);
    QObject::disconnect(quit);
    // Empty only if the loop ended without an answer; the callers turn that into their cancelled
    // value.
    return answer->get();
}

std::optional<bool> PPCompCallbacks::askConfirmation(const Entities::Transaction &transaction)
{
    IPaymentDevice *current = device;
    if (!current || (current->deviceType() != DeviceType::Pos && current->deviceType() != DeviceType::SmartPos))
        return std::nullopt;
    // With no listener nothing could emit the finished signal and the wait would not end, so the
    // refusal is returned before waiting.
    if (!isSignalConnected(QMetaMethod::fromSignal(&PPCompCallbacks::confirmTransaction))) {
        qWarning() << "No page asks for the confirmation; the transaction is not confirmed";
        return false;
    }

    QVariantMap original;
    const QMetaObject *meta = transaction.metaObject();
    // Starting at QObject's own property count skips objectName, so the page gets only what the
    // transaction classes declare, minus names that begin with an underscore.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (!name.startsWith(QLatin1Char('_')))
            original.insert(name, property.read(&transaction));
    }
    const auto answer = waitForAnswer<bool>(Confirmation, &PPCompCallbacks::confirmTransactionFinished, false,
                                            [&] { emit confirmTransaction(original); });
    return answer.value_or(false);
}

std::optional<QString> PPCompCallbacks::getClearData(const GetClearDataRequest &request)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&PPCompCallbacks::startGetClearData))) {
        qWarning() << "No page asks for the typed value; answered as cancelled";
        // A null string inside the optional, not nullopt: the request counts as handled and
        // cancelled.
        return QString();
    }
    const auto answer = waitForAnswer<QString>(TypedValue, &PPCompCallbacks::getClearDataFinished, QString(), [&] {
        // Limits and timeouts that the request leaves unset reach the page as 0.
        emit startGetClearData(int(request.code), request.minSize.value_or(0), request.maxSize.value_or(0),
                               request.timeout.value_or(0), request.alphaNumEnabled, request.description,
                               request.title);
    });
    return answer.value_or(QString());
}

std::optional<int> PPCompCallbacks::getMenuSelection(const GetMenuSelectionRequest &request)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&PPCompCallbacks::startGetMenuSelection))) {
        qWarning() << "No page offers the menu; answered as cancelled";
        return -1;
    }
    const auto answer = waitForAnswer<int>(Menu, &PPCompCallbacks::getMenuSelectionFinished, -1, [&] {
        emit startGetMenuSelection(request.title, request.options, request.timeout.value_or(0));
    });
    return answer.value_or(-1);
}

std::optional<int> PPCompCallbacks::notify(const QString &message, TransactionStatus::CODE status,
                                           AbecsCommandsEnum::CODE command)
{
    emit notification(message, int(status), int(command));
    return 0;
}

void PPCompCallbacks::printReceipt(const QStringList &merchantReceipt, const QStringList &cardholderReceipt)
{
    if (!deviceCanPrint())
        return;
    if (!isSignalConnected(QMetaMethod::fromSignal(&PPCompCallbacks::printReceipts))) {
        qWarning() << "No page prints the receipts";
        return;
    }
    // The same wait as in waitForAnswer, but not counted as an open prompt: cancelPrompts does not
    // end it, only printReceiptsFinished does.
    auto finished = std::make_shared<Answer<bool>>();
    QEventLoop loop;
    const auto store = connect(this, &PPCompCallbacks::printReceiptsFinished, this,
                               [finished] { finished->set(true); }, Qt::DirectConnection);
    const auto quit = connect(this, &PPCompCallbacks::printReceiptsFinished, &loop, [&loop] { loop.quit(); });
    emit printReceipts(merchantReceipt, cardholderReceipt);
    // Skips the loop when the page finished during the emit, as its quit would already be spent.
    if (!finished->get())
        loop.exec();
    disconnect(store);
    disconnect(quit);
}

std::optional<int> PPCompCallbacks::blinkLeds(int mask)
{
    emit showContactlessLeds(mask);
    // Holds the calling thread for 100 ms after each LED change, so successive masks are spaced by
    // at least that long.
    QThread::msleep(100);
    return 0;
}

std::optional<int> PPCompCallbacks::pinData(const QString &message, int length)
{
    emit updatePinData(message, length);
    return 0;
}

void PPCompCallbacks::abort()
{
    // The queued call carries its own copy of the function, so a setAbort made before it runs does
    // not change what is called.
    if (m_abort) {
        // Run from the event loop, not inside the page's handler: the abort waits for the sale to
        // end, and the sale's end closes the page.
        QMetaObject::invokeMethod(this, [abort = m_abort] { abort(); }, Qt::QueuedConnection);
        return;
    }
    if (IPaymentDevice *current = device)
        current->requestAbort();
    emit aborted();
}

void PPCompCallbacks::setAbort(std::function<void()> abort)
{
    m_abort = std::move(abort);
}

// Raising the hold and copying the counters happen under one lock, so each prompt is either in the
// copy and answered here, or comes later and meets the hold. The signals are emitted after the
// lock is released. If a copied wait has ended by then, its signal finds no newer wait to answer
// by mistake, because the hold keeps new ones from opening.
std::shared_ptr<const void> PPCompCallbacks::cancelPrompts()
{
    int open[PromptKinds] = {};
    {
        std::lock_guard lock(m_promptMutex);
        ++m_cancelHolds;
        std::copy(std::begin(m_openPrompts), std::end(m_openPrompts), std::begin(open));
    }
    // The pages take these answers as answered elsewhere; the first answer a wait gets counts.
    if (open[TypedValue] > 0)
        emit getClearDataFinished(QString());
    if (open[Menu] > 0)
        emit getMenuSelectionFinished(-1);
    if (open[Confirmation] > 0)
        emit confirmTransactionFinished(false);
    emit aborted();
    // The pointer owns nothing; its deleter only lowers the count when the last copy goes. Holds
    // add up: with two alive the count is 2, and prompts are shown again only once both are
    // released. This object must outlive every hold, since the deleter uses it.
    return std::shared_ptr<const void>(this, [this](const void *) {
        std::lock_guard lock(m_promptMutex);
        --m_cancelHolds;
    });
}

} // namespace tarvex
