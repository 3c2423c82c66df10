/*
 * Lets the QML tests drive the program's screens without its back ends. Operations are logged
 * through record(), and their outcomes travel back as signals: most are emitted by the test, while
 * the test sale and its reversal answer by themselves before the call returns. The payment object
 * tracks which operator wait is open, and the cancellation object marks it busy during a reversal,
 * so both act on one PIN pad. A test prepares properties and answers first, lets the screen act,
 * then checks the log. ZevoroHost gives the tests access to the objects and runs clear() on the
 * recording ones.
 */
#pragma once

// Recording stand-ins for the application objects the program publishes to its screens
// ("$ActivationApp", "$PaymentApp", "$CancelationApp", "$PendingChargesApp", "$MerchantSettings"), steered by the
// QML tests through "ZevoroHost". The payment prompts ("$PPComp") are the real object.

#include "Mocks.h"

#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QJSValue>
#include <QJsonObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

namespace zevoroqml {

// Operations leave the state alone: activate() does not make isActivated() true, and init() does
// not set initialized. The test writes those properties itself and chooses when the outcome
// arrives.
class MockActivationApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool initialized MEMBER m_initialized NOTIFY changed)
    Q_PROPERTY(bool activated MEMBER m_activated NOTIFY changed)
    Q_PROPERTY(bool deviceConnected MEMBER m_deviceConnected NOTIFY changed)
    Q_PROPERTY(QString lastActivationCode MEMBER m_code NOTIFY changed)
    Q_PROPERTY(QString lastMfaToken MEMBER m_token NOTIFY changed)
    Q_PROPERTY(QString lastDocument MEMBER m_document NOTIFY changed)

public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void init() { record(QStringLiteral("init")); }
    Q_INVOKABLE void connectDevice() { record(QStringLiteral("connectDevice")); }
    Q_INVOKABLE void createMfa(const QString &document, const QString &)
    {
        // The second argument is dropped, so a test can check only the document.
        m_document = document;
        record(QStringLiteral("createMfa"));
    }
    Q_INVOKABLE void activate(const QString &code, const QString &token = QString())
    {
        m_code = code;
        // Stored even when the caller omits it, so a token from an earlier call cannot linger:
        // after activate("12", "a") and then activate("34"), lastMfaToken is empty.
        m_token = token;
        record(QStringLiteral("activate"));
    }
    Q_INVOKABLE void deactivate() { record(QStringLiteral("deactivate")); }
    Q_INVOKABLE void clearLastTableLoadDatetime() { record(QStringLiteral("clearLastTableLoadDatetime")); }
    // Reads the same member as the "activated" property, so a screen that calls the function and
    // one that binds the property get the same answer.
    Q_INVOKABLE bool isActivated() const { return m_activated; }
    Q_INVOKABLE bool isDeviceConnected() const { return m_deviceConnected; }
    void clear() override
    {
        RecordingMock::clear();
        m_initialized = false;
        // Starts activated and connected, like the initializers below. Keep both sets equal, or
        // the first test would begin in a different state from those that follow a reset.
        m_activated = true;
        m_deviceConnected = true;
        m_code.clear();
        m_token.clear();
        m_document.clear();
        emit changed();
    }

signals:
    // Nothing in this class emits the outcome signals. After the matching call has been logged the
    // test must emit one, or a screen that waits for it keeps waiting.
    void connectDeviceFinished(const QString &errorMessage);
    void createMfaFinished(const QString &errorMessage, const QString &mfaToken = QString(),
                           const QDateTime &mfaExpiration = QDateTime());
    void activationFinished(const QString &errorMessage);
    void deactivationFinished(const QString &errorMessage);
    void deactivated(const QString &errorMessage);
    void changed();

private:
    bool m_initialized = false;
    bool m_activated = true;
    bool m_deviceConnected = true;
    QString m_code;
    QString m_token;
    QString m_document;
};

// Being busy has two independent sources: m_inProgress, written from outside through its property,
// and m_wait, moved by the ask, answer and abort steps. Several signals also serve as calls that
// QML can fire, which is why the object listens to itself to log them.
class MockPaymentApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool inProgress MEMBER m_inProgress NOTIFY changed)
    Q_PROPERTY(tarvex::PayRequestProvider *payRequestProvider READ payRequestProvider NOTIFY payRequestChanged)
public:
    explicit MockPaymentApp(QObject *parent = nullptr) : RecordingMock(parent)
    {
        // Direct connections run in the order they were made, so these handlers come before those
        // that QML adds later: when a screen reacts, the event is already logged and its wait
        // closed.
        connect(this, &MockPaymentApp::resetPayment, this, [this] {
            record(QStringLiteral("resetPayment"));
            // A reset leaves a request with amount 0, whereas construction and clear() leave 1234,
            // so the two can be told apart.
            replaceProvider(0);
        });
        // As the sale app does: the answering signal or an abort closes the open wait.
        connect(this, &MockPaymentApp::preSelectPayRequestFinished, this, [this] {
            record(QStringLiteral("preSelectPayRequestFinished"));
            if (m_wait == Wait::PreSelection)
                m_wait = Wait::None;
        });
        connect(this, &MockPaymentApp::updateRequestFinished, this,
                [this](quint64 amount, int paymentType, int installmentType, int installmentNumber) {
            // Kept even when no wait is open, and before the wait closes. An abort also comes
            // through here and leaves four zeros in lastUpdate().
            m_lastUpdate = {{QStringLiteral("amount"), amount},
                            {QStringLiteral("paymentType"), paymentType},
                            {QStringLiteral("installmentType"), installmentType},
                            {QStringLiteral("installmentNumber"), installmentNumber}};
            record(QStringLiteral("updateRequestFinished"));
            // Closes only its own kind of wait. An update answer that arrives during a
            // pre-selection is logged, but the pre-selection stays open.
            if (m_wait == Wait::UpdateRequest)
                m_wait = Wait::None;
        });
        replaceProvider(1234);
    }
    tarvex::PayRequestProvider *payRequestProvider() const { return m_provider; }
    // As the payment facade answers: the sale holds the PIN pad through each wait for the operator.
    Q_INVOKABLE bool paymentInProgress() const { return m_inProgress || m_wait != Wait::None; }
    Q_INVOKABLE bool waitsForPreSelection() const { return m_wait == Wait::PreSelection; }
    Q_INVOKABLE bool waitsForUpdateRequest() const { return m_wait == Wait::UpdateRequest; }
    // A running sale asks the screens, as the sale app does: its wait opens before the "start…"
    // signal reaches them.
    Q_INVOKABLE void askPreSelection()
    {
        m_wait = Wait::PreSelection;
        emit startPreSelectPayRequest();
    }
    Q_INVOKABLE void askUpdateRequest(const QVariantMap &transactionParameters)
    {
        // m_wait holds a single value, so asking for an update while a pre-selection is open
        // replaces that wait.
        m_wait = Wait::UpdateRequest;
        emit startUpdateRequest(transactionParameters);
    }
    // What the next test sale answers (approved by default, with its gateway id); a refused one
    // (another operation holds the PIN pad) answers without ever starting.
    Q_INVOKABLE void answerTestPay(bool approved, const QString &transactionId, bool refused = false)
    {
        // The prepared answer serves every later test sale until it is set again or clear() runs.
        // Leaving out the last argument also cancels an earlier refusal.
        m_testPayApproved = approved;
        m_testPayTransactionId = transactionId;
        m_testPayRefused = refused;
    }
    // As the sale app's test sale: the sale starts inside the call (the screens open the sale
    // app), the call waits while the sale runs, and the answer comes inside the call.
    Q_INVOKABLE void testPay()
    {
        record(QStringLiteral("testPay"));
        if (!m_testPayRefused) {
            // Set before payStarted, so screens that open on that signal already find installments
            // and QR codes switched off.
            m_testSale = true;
            emit payStarted();
            QEventLoop sale;
            // The zero timer can fire only once exec() is running, so pending events get a turn
            // and the loop then ends. Without it exec() would have nothing to end it.
            QTimer::singleShot(0, &sale, &QEventLoop::quit);
            sale.exec();
            // Cleared before the answer goes out, so handlers of testPayFinished already see
            // installments and QR codes offered again.
            m_testSale = false;
        }
        // The defaults give (true, "tx-9"). After answerTestPay(false, "tx-5") the answer is
        // (false, "tx-5"), so a declined sale keeps its id; a refusal gives false and an empty id,
        // whatever was set for approval.
        emit testPayFinished(m_testPayApproved && !m_testPayRefused, m_testPayRefused ? QString() : m_testPayTransactionId);
    }
    // As the sale app: no installments while the test sale runs.
    Q_INVOKABLE bool offersInstallments() const { return !m_testSale; }
    Q_INVOKABLE bool offersQrCodePayments() const { return !m_testSale; }
    Q_INVOKABLE bool testSaleRunning() const { return m_testSale; }
    Q_INVOKABLE void releaseTestSaleHold() { record(QStringLiteral("releaseTestSaleHold")); }
    Q_INVOKABLE void pay() { record(QStringLiteral("pay")); }
    // As the sale app's abort: both waits are answered, the open one ends.
    Q_INVOKABLE bool abortPayment()
    {
        record(QStringLiteral("abortPayment"));
        // Must be read before the signals: with an open update wait and m_inProgress false,
        // updateRequestFinished closes the wait, and a later reading would return false for a sale
        // that was running.
        const bool running = paymentInProgress();
        emit updateRequestFinished(0, 0, 0, 0);
        emit aborted();
        // Ends a pre-selection wait, which the update answer above does not touch. Handlers of
        // aborted() therefore still see that wait open.
        m_wait = Wait::None;
        return running;
    }
    // The answer of the last updateRequestFinished.
    Q_INVOKABLE QVariantMap lastUpdate() const { return m_lastUpdate; }
    void clear() override
    {
        RecordingMock::clear();
        m_inProgress = false;
        m_wait = Wait::None;
        m_lastUpdate.clear();
        m_testSale = false;
        // The omitted third argument also turns a prepared refusal off.
        answerTestPay(true, QStringLiteral("tx-9"));
        replaceProvider(1234);
        emit changed();
    }
signals:
    void testPayFinished(bool success, const QString &transactionId);
    void startUpdateRequest(const QVariantMap &transactionParameters);
    void payStarted();
    void updateRequestFinished(quint64 amount, int paymentType, int installmentType, int installmentNumber);
    void startPreSelectPayRequest();
    void preSelectPayRequestFinished();
    void paymentFinished(const QString &errorMessage);
    void resetPayment();
    void confirmationFinished();
    void qrCodeStarted();
    void qrCodeGenerated(const QString &data);
    void payRequestChanged();
    void aborted();
    void changed();
private:
    // Gives the screens a new request object instead of changing the current one. The amount is
    // set before payRequestChanged, so bindings that read the property again find a complete
    // request.
    void replaceProvider(quint64 amount)
    {
        // Deletion is deferred because QML code further up the call stack may still be using the
        // old request. The null check covers the first call, made from the constructor.
        if (m_provider)
            m_provider->deleteLater();
        m_provider = new tarvex::PayRequestProvider(this);
        m_provider->setAmount(amount);
        emit payRequestChanged();
    }
    enum class Wait { None, PreSelection, UpdateRequest };
    bool m_inProgress = false;
    Wait m_wait = Wait::None;
    QVariantMap m_lastUpdate;
    bool m_testPayApproved = true;
    QString m_testPayTransactionId = QStringLiteral("tx-9");
    bool m_testPayRefused = false;
    bool m_testSale = false;
    tarvex::PayRequestProvider *m_provider = nullptr;
};

// Two things can be prepared for a reversal: its outcome, which stays until changed, and a
// callback, which serves one reversal only.
class MockCancelationApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
public:
    explicit MockCancelationApp(QObject *parent = nullptr) : RecordingMock(parent)
    {
        connect(this, &MockCancelationApp::confirmationFinished, this, [this](bool approved) {
            // The decision becomes part of the logged text, so a test can tell an approval from a
            // rejection by the entry alone.
            record(approved ? QStringLiteral("confirmationFinished:true") : QStringLiteral("confirmationFinished:false"));
        });
    }
    // What the next test sale's reversal answers (done by default).
    Q_INVOKABLE void answerTestCancel(bool done) { m_testCancelDone = done; }
    // The next test sale's reversal takes its time: `during` runs inside its wait, where the
    // operator's keys and clicks reach the screens as they do while the gateway answers.
    Q_INVOKABLE void whileTestCancelRuns(const QJSValue &during) { m_during = during; }
    // The sale app whose "inProgress" tells that the PIN pad is held, as the reversal holds it.
    void shareThePinPadWith(QObject *paymentApp) { m_paymentApp = paymentApp; }
    // As the cancellation app's: the reversal runs inside the call, in an event loop that serves the
    // screens meanwhile, holds the PIN pad until the outcome has been told, and answers inside it.
    Q_INVOKABLE void testCancel(const QString &transactionId)
    {
        record(QStringLiteral("testCancel:") + transactionId);
        holdThePinPad(true);
        // Takes the callback out before running it, so it serves this call alone, and a
        // testCancel() started from within the callback does not run it again.
        const QJSValue during = std::exchange(m_during, QJSValue());
        // Without a callback no event loop is entered and the answer follows at once.
        if (during.isCallable()) {
            QEventLoop undo;
            // Capturing the local loop by reference works because exec() does not return before
            // this lambda calls quit(). The callback is captured by value.
            QTimer::singleShot(0, &undo, [&undo, during]() mutable {
                // A JavaScript exception comes back as an error value. It is only printed, and
                // quit() still runs, so a throwing callback cannot leave the reversal hanging.
                const QJSValue thrown = during.call();
                if (thrown.isError())
                    qWarning().noquote() << "The test's wait of the reversal threw:" << thrown.toString();
                undo.quit();
            });
            undo.exec();
        }
        // Emitted while the pad is still held: a screen that asks paymentInProgress() from its
        // handler gets true, and the hold ends only after the handlers return.
        emit testCancelFinished(m_testCancelDone);
        holdThePinPad(false);
    }
    Q_INVOKABLE void cancel(const QString &transactionNsu) { record(QStringLiteral("cancel:") + transactionNsu); }
    void clear() override
    {
        RecordingMock::clear();
        m_testCancelDone = true;
        // Drops a callback that no reversal has used, so it cannot run in a later test.
        m_during = QJSValue();
    }
signals:
    void testCancelFinished(bool success);
    void cancelStatusChanged(int status);
    void cancelFinished(const QVariantMap &transaction);
    void requestCancelConfirmation(const QVariantMap &transactionDetails);
    void confirmationFinished(bool approved);
    void qrCodeStarted();
    void qrCodeGenerated(const QString &data);
private:
    void holdThePinPad(bool held)
    {
        // Goes through the property rather than the member, so the payment object emits changed()
        // when the value differs. If no payment object was shared, nothing is held.
        if (m_paymentApp)
            m_paymentApp->setProperty("inProgress", held);
    }
    bool m_testCancelDone = true;
    QJSValue m_during;
    QObject *m_paymentApp = nullptr;
};

// "$PendingChargesApp": the list is the test's; the refresh, confirmation and reversal only
// record, and the test emits their finished signals.
class MockPendingChargesApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(QVariantList charges MEMBER m_charges NOTIFY changed)
    Q_PROPERTY(QVariantList pendingCharges READ getPendingCharges WRITE setPendingCharges NOTIFY updatePendingChargesFinished)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void updatePendingCharges() { record(QStringLiteral("updatePendingCharges")); }
    Q_INVOKABLE QVariantList getPendingCharges() const { return m_charges; }
    // Written by a test as a finished refresh would leave it.
    void setPendingCharges(const QVariantList &charges)
    {
        // Both list properties read this member but notify through different signals, so both are
        // emitted. Writing "charges" instead emits only changed(), and bindings on
        // "pendingCharges" stay as they are until updatePendingChargesFinished.
        m_charges = charges;
        emit changed();
        emit updatePendingChargesFinished();
    }
    Q_INVOKABLE void confirm(const QString &nsu) { record(QStringLiteral("confirm:") + nsu); }
    Q_INVOKABLE void revert(const QString &nsu) { record(QStringLiteral("revert:") + nsu); }
    void clear() override
    {
        RecordingMock::clear();
        m_charges.clear();
        // Only changed() is emitted, so clearing does not look like a finished refresh.
        emit changed();
    }
signals:
    void updatePendingChargesFinished();
    void revertFinished(const QString &error = QString());
    void confirmFinished(const QString &error = QString());
    void changed();
private:
    QVariantList m_charges;
};

// One notify signal serves all the properties, so writing a new value to one makes bindings on the
// others evaluate again too.
class MockMerchantSettings : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(QString fantasyName MEMBER m_fantasyName NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantMap customization MEMBER m_customization NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantList cardBrandList MEMBER m_brands NOTIFY merchantSettingsChanged)
    Q_PROPERTY(bool preAuthorization MEMBER m_preAuthorization NOTIFY merchantSettingsChanged)
    Q_PROPERTY(bool typedPan MEMBER m_typedPan NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantList paymentTypes MEMBER m_paymentTypes NOTIFY merchantSettingsChanged)
    Q_PROPERTY(bool issuerInstallments MEMBER m_issuerInstallments NOTIFY merchantSettingsChanged)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE QString getFantasyName() const { return m_fantasyName; }
    Q_INVOKABLE QString getCustomLogoPath() const { return QStringLiteral("qrc:/Tarvex/Controls/assets/messages/approved.png"); }
    Q_INVOKABLE bool preAuthorizationSupported() const { return m_preAuthorization; }
    Q_INVOKABLE bool typedPanSupported() const { return m_typedPan; }
    Q_INVOKABLE QVariantList getPaymentTypes() const { return m_paymentTypes; }
    Q_INVOKABLE bool issuerInstallmentSupported() const { return m_issuerInstallments; }
    void clear() override
    {
        RecordingMock::clear();
        m_fantasyName = QStringLiteral("PADARIA MODELO");
        // The colors are set only here; before the first clear() the customization map is empty.
        m_customization = {{QStringLiteral("primaryColor"), QStringLiteral("#48297c")},
                           {QStringLiteral("secondaryColor"), QStringLiteral("#9b2671")}};
        m_preAuthorization = false;
        m_typedPan = false;
        m_paymentTypes = defaultPaymentTypes();
        m_issuerInstallments = true;
        emit merchantSettingsChanged();
    }
signals:
    void merchantSettingsChanged();
private:
    QString m_fantasyName = QStringLiteral("PADARIA MODELO");
    QVariantMap m_customization;
    QVariantList m_brands{1, 2, 4};
    bool m_preAuthorization = false;
    bool m_typedPan = false;
    QVariantList m_paymentTypes = defaultPaymentTypes();
    bool m_issuerInstallments = true;

    // Credit, debit, PIX and one wallet with one acquirer and two options.
    static QVariantList defaultPaymentTypes()
    {
        // fromUtf8 is needed because names such as "Crédito" contain non-ASCII letters.
        const auto option = [](const char *name, int type) {
            return QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("paymentType"), type}};
        };
        QVariantMap pix = option("Pix", 8);
        pix.insert(QStringLiteral("acquirer"), 3);
        pix.insert(QStringLiteral("scheme"), QStringLiteral("pix"));
        // Built separately from the top-level Pix entry, so the amount limits, 500 to 100000,
        // apply only inside the wallet and the plain entry has no schema.
        QVariantMap walletPix = option("Pix", 8);
        walletPix.insert(QStringLiteral("paymentTypeSchema"),
                         QVariantMap{{QStringLiteral("installmentType"), QStringLiteral("None")},
                                     {QStringLiteral("minTransactionAmount"), 500},
                                     {QStringLiteral("maxTransactionAmount"), 100000}});
        QVariantMap walletCredit = option("Crédito", 2);
        walletCredit.insert(QStringLiteral("paymentTypeSchema"),
                            QVariantMap{{QStringLiteral("installmentType"), QStringLiteral("Merchant")},
                                        {QStringLiteral("minInstallmentNumber"), 2},
                                        {QStringLiteral("maxInstallmentNumber"), 0}});
        // "paymentType" has two shapes here: a number (9) on the wallet itself, but a list of
        // whole options inside its acquirer. Code that walks this data must handle both.
        QVariantMap wallet = option("Carteiras", 9);
        wallet.insert(QStringLiteral("acquirers"),
                      QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Carteira X")},
                                               {QStringLiteral("acquirer"), 7},
                                               {QStringLiteral("scheme"), QStringLiteral("walletx")},
                                               {QStringLiteral("paymentType"), QVariantList{walletPix, walletCredit}}}});
        return {option("Crédito", 2), option("Débito", 3), pix, wallet};
    }
};

// "ZevoroHost": the stand-ins above and the real prompts object of one engine.
class ZevoroHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *activation MEMBER m_activation CONSTANT)
    Q_PROPERTY(QObject *payment MEMBER m_payment CONSTANT)
    Q_PROPERTY(QObject *cancelation MEMBER m_cancelation CONSTANT)
    Q_PROPERTY(QObject *merchant MEMBER m_merchant CONSTANT)
    Q_PROPERTY(QObject *pendingCharges MEMBER m_pending CONSTANT)
    Q_PROPERTY(QObject *ppcomp MEMBER m_ppcomp CONSTANT)
public:
    // All the parameters are plain QObject pointers, so the compiler accepts two swapped
    // arguments. Note that ppcomp comes before pending.
    ZevoroHost(QObject *activation, QObject *payment, QObject *cancelation, QObject *merchant, QObject *ppcomp,
               QObject *pending, QObject *parent)
        : QObject(parent), m_activation(activation), m_payment(payment), m_cancelation(cancelation),
          m_merchant(merchant), m_ppcomp(ppcomp), m_pending(pending)
    {
    }
    Q_INVOKABLE void reset()
    {
        // The prompts object is left out, so its state survives a reset. clear() is looked up by
        // name at run time: after a rename this would still compile, but only print a warning and
        // reset nothing.
        for (QObject *mock : {m_activation, m_payment, m_cancelation, m_merchant, m_pending})
            QMetaObject::invokeMethod(mock, "clear");
    }
private:
    QObject *m_activation;
    QObject *m_payment;
    QObject *m_cancelation;
    QObject *m_merchant;
    QObject *m_ppcomp;
    QObject *m_pending;
};

} // namespace zevoroqml
