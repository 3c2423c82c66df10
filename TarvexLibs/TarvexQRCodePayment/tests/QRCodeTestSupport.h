/*
 * Runs QR-code operations in a test with the outside parties replaced. A test builds charges with
 * makeCharge, wraps them with answerWith and queues them on the ScriptedGateway; the operation
 * takes one per request, while RecordingHost receives its display, prompt and print calls and
 * FakeTime supplies its pauses and clock. QRDatabaseTest sets the process-wide database path to a
 * temporary file before it creates its unit of work, and closes the connection afterwards. The
 * doubles keep their records in public fields, which a test reads once the operation has ended.
 */
#pragma once

// Test doubles shared by the QR tests: a scripted QR gateway, host callbacks that record what
// the library asked of the host, a private database, and charges and answers to script with.

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <vector>

namespace tarvex::test::qr {

using QRCodeDataContracts::QRCodeCancelRequest;
using QRCodeDataContracts::QRCodePayRequest;
using QRCodeDataContracts::QRCodeResponse;
using QRCodeGatewayDataContracts::Charge;

inline std::shared_ptr<Charge> makeCharge(ChargeStatus::CODE status, const QString &qrCode = QStringLiteral("00020126pix"),
                                          const QString &id = QStringLiteral("ch-1"),
                                          const QString &nsu = QStringLiteral("000000123"))
{
    auto charge = std::make_shared<Charge>();
    charge->id = id;
    charge->nsu = nsu;
    charge->merchantChargeId = QStringLiteral("mc-1");
    charge->chargeStatus = status;
    charge->transaction.acquirerCode = AcquirerEnum::VEVUVOZI;
    charge->transaction.paymentType = PaymentType::PIX;
    // In cents: 1500 is the R$ 15,00 of the receipt below.
    charge->transaction.amount = 1500;
    charge->transaction.qrCode = qrCode;
    // Both flags follow the status, so a charge cannot contradict itself: AUTHORIZED is approved,
    // CANCELED is cancelled, and a status such as PENDING is neither.
    charge->transaction.isApproved = status == ChargeStatus::AUTHORIZED;
    charge->transaction.isCanceled = status == ChargeStatus::CANCELED;
    charge->transaction.merchantReceipt = {QStringLiteral("LOJA"), QStringLiteral("PIX R$ 15,00")};
    charge->transaction.cardholderReceipt = {QStringLiteral("CLIENTE")};
    return charge;
}

inline QRCodeResponse answerWith(std::shared_ptr<Charge> charge, std::vector<Models::Error> errors = {})
{
    QRCodeResponse answer;
    // Worked out before the moves below empty both arguments. A charge with errors is kept but is
    // no success, and a null charge is a failure even without errors; the HTTP status is 200 in
    // each case.
    answer.success = charge != nullptr && errors.empty();
    answer.charge = std::move(charge);
    answer.errors = std::move(errors);
    answer.statusCode = 200;
    return answer;
}

// A gateway whose answers the test scripts, one queue per route (the last answer of a queue is
// repeated once the others are used). An answer may be a function, to throw or to act while the
// request is "in flight". Every call is recorded.
class ScriptedGateway : public IQRCodeGateway
{
public:
    using Answer = std::function<QRCodeResponse()>;

    void onCreate(Answer answer) { m_create.push_back(std::move(answer)); }
    void onStatus(Answer answer) { m_status.push_back(std::move(answer)); }
    void onCancel(Answer answer) { m_cancel.push_back(std::move(answer)); }
    // The lambda holds a copy of the answer, but copies share the charge: a repeated answer hands
    // out the same Charge object, so a change made to it shows in the next one.
    void onCreate(const QRCodeResponse &answer) { onCreate([answer] { return answer; }); }
    void onStatus(const QRCodeResponse &answer) { onStatus([answer] { return answer; }); }
    void onCancel(const QRCodeResponse &answer) { onCancel([answer] { return answer; }); }

    // Stays true once an answer is queued, because next() keeps the last one.
    bool createScripted() const { return !m_create.empty(); }
    bool cancelScripted() const { return !m_cancel.empty(); }

    QRCodeResponse chargeCreate(const QRCodePayRequest &request) override
    {
        // Recorded before the answer runs, so a call whose answer throws is still counted.
        created.push_back(request);
        return next(m_create);
    }
    QRCodeResponse chargeStatus(const QString &chargeId) override
    {
        polled.push_back(chargeId);
        return next(m_status);
    }
    QRCodeResponse chargeCancel(const QRCodeCancelRequest &request) override
    {
        cancelled.push_back(request);
        return next(m_cancel);
    }

    std::vector<QRCodePayRequest> created;
    QStringList polled;
    std::vector<QRCodeCancelRequest> cancelled;

private:
    // With A and B queued, three calls give A, B and B. A route with nothing queued gives a
    // default response, which has no charge.
    static QRCodeResponse next(std::deque<Answer> &queue)
    {
        if (queue.empty())
            return {};
        // Copied, since pop_front destroys the queued function before it is called.
        Answer answer = queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        return answer();
    }

    std::deque<Answer> m_create;
    std::deque<Answer> m_status;
    std::deque<Answer> m_cancel;
};

struct Notified
{
    QString text;
    TransactionStatus::CODE status;
    AbecsCommandsEnum::CODE command;
};

// Host callbacks that record every call, answer the document prompt as scripted, and can be
// made to throw from a host call.
class RecordingHost : public IPaymentCallbacks
{
public:
    void setDevice(IPaymentDevice &) override {}
    bool deviceCanPrint() override { return canPrint; }
    std::optional<QString> getClearData(const GetClearDataRequest &request) override
    {
        std::lock_guard lock(m_mutex);
        prompts.push_back(request);
        // No value unless the test has set a document.
        return document;
    }
    std::optional<int> notify(const QString &text, TransactionStatus::CODE status,
                              AbecsCommandsEnum::CODE command) override
    {
        {
            std::lock_guard lock(m_mutex);
            notified.append({text, status, command});
        }
        // Thrown after the record is made and the lock released, so the failed notification is
        // still found in the list.
        if (throwOnNotify)
            throw Exception(Exception::CODE(-2000), QStringLiteral("host display failed"));
        return 0;
    }
    void printReceipt(const QStringList &merchantLines, const QStringList &cardholderLines) override
    {
        {
            std::lock_guard lock(m_mutex);
            printed.append({merchantLines, cardholderLines});
        }
        // A standard exception, where notify throws the library's own type, so that callers are
        // tried with both.
        if (throwOnPrint)
            throw std::runtime_error("printer jammed");
    }

    bool canPrint = false;
    bool throwOnNotify = false;
    bool throwOnPrint = false;
    std::optional<QString> document;
    std::vector<GetClearDataRequest> prompts;
    QList<Notified> notified;
    QList<std::pair<QStringList, QStringList>> printed;

private:
    // Guards the three lists while callbacks add to them. Tests read the public fields without it,
    // so they do so when no callback can still be running.
    std::mutex m_mutex;
};

// Timing that never waits: pauses are recorded, a "second" lasts one millisecond, and the clock
// is the test's to move.
struct FakeTime
{
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
    std::vector<std::chrono::milliseconds> pauses;

    // The functions capture this object, so it must outlive the timing and its copies and stay
    // where it is. With the default second, a scheme's expiration of 60 lasts 60 ms.
    QRCodeTiming timing(std::chrono::milliseconds second = std::chrono::milliseconds(1))
    {
        QRCodeTiming t;
        // Recording a pause does not move the clock: a test that needs time to pass changes "now"
        // itself, and the next reading sees it.
        t.sleep = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
        t.now = [this] { return now; };
        t.second = second;
        return t;
    }
};

// Interval and expiration are 16-bit, so 65535 is the longest; 60000 with a one-millisecond second
// makes a real minute.
inline TmsDataContracts::QRCode scheme(AcquirerEnum::CODE acquirer, quint16 interval, quint16 expiration,
                                       bool captureDocument)
{
    TmsDataContracts::QRCode qr;
    qr.acquirer = acquirer;
    qr.label = QStringLiteral("PIX");
    qr.scheme = QStringLiteral("pix");
    qr.checkIntervalSeconds = interval;
    qr.expirationSeconds = expiration;
    qr.captureCustomerDocument = captureDocument;
    return qr;
}

// A private database for one test, with database retries that never sleep.
class QRDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here ends only this function, so a derived SetUp has to check for it before
        // going on.
        ASSERT_TRUE(m_databaseDir.isValid());
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        // The path comes before the unit of work that uses it, and the cache is cleared so that
        // settings read from an earlier test's database do not answer for this one.
        UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("tarvex.db")));
        ConfigRepository::clearCache();
        unitOfWork = std::make_shared<UnitOfWork>();
    }

    void TearDown() override
    {
        // The unit of work goes first, as it uses the connection closed next. Only this thread's
        // connection is closed here; a test that starts threads must end them before this point.
        unitOfWork.reset();
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        // The manager is shared by the whole process, so its settings must not reach the next
        // test.
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
    }

    // Stores the QR schemes where the payment library keeps its EMV tables.
    void storeSchemes(const std::vector<TmsDataContracts::QRCode> &schemes) const
    {
        // Writes the whole tables document with only the QR schemes filled in, so a second call
        // replaces the schemes of the first instead of adding to them.
        TmsDataContracts::EmvTablesResponse tables;
        tables.qrCodes = schemes;
        nlohmann::json document;
        to_json(document, tables);
        unitOfWork->configRepository()->setValue(QStringLiteral("emvTables"), QString::fromStdString(document.dump()));
    }

    std::vector<Entities::Transaction> rows() const { return unitOfWork->Transactions()->getAll(); }

    // Declared before the unit of work and so destroyed after it; the directory and its database
    // file are removed with the fixture, once TearDown has closed the connection.
    QTemporaryDir m_databaseDir;
    std::shared_ptr<UnitOfWork> unitOfWork;
};

} // namespace tarvex::test::qr
