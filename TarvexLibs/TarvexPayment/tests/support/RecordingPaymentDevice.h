/*
 * Lets a test script the PIN pad and look back at what it was asked. An overridden command first
 * logs its name, then in most cases its request, and then takes the oldest queued answer or passes
 * the call on to the simulator. Card reads and check events are queued in the simulator itself,
 * while displays and card removals are answered here and do not reach it. The records and queues
 * have no lock of their own, so they must not be read while another thread is still sending
 * commands.
 */
#pragma once

// The device simulator with a memory: it records every command the payment steps send (in
// order, with a copy of each request), every text shown and every card removal, and answers
// prompts, menus, PIN entries, EMV-data reads, chip completions and terminal-information reads
// from queues that carry a status, so a test can play a cancelled prompt as easily as a good
// one. Anything not queued falls back to the simulator's own answers. Header-only.

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace tarvex::test {

class RecordingPaymentDevice : public PaymentDeviceSimulator
{
public:
    struct Display
    {
        QString text;
        int waitMs = 0;
        TransactionStatus::CODE status = TransactionStatus::UNDEFINED;
        AssetIdEnum::CODE asset = AssetIdEnum::UNDEFINED;
    };

    RecordingPaymentDevice() : PaymentDeviceSimulator(nullptr, nullptr)
    {
        // Replaces the simulator's sleep with one that returns at once, so waits made through it
        // cost a test no time.
        setSleepFunction([](std::chrono::milliseconds) {});
    }

    // ---- What was sent ----
    // One name per command, in the order sent: "GIN", "DSP", "CKE", "GCR", "GCD", "MNU", "GPN",
    // "GED", "GOC", "FNC", "RMC", "CNG", "ENB".
    QStringList commands;
    std::vector<Display> displays;
    QStringList removals;
    std::vector<CheckEventRequest> checkEventRequests;
    std::vector<GetCardRequest> getCardRequests;
    std::vector<GetClearDataRequest> clearDataRequests;
    std::vector<GetMenuSelectionRequest> menuRequests;
    std::vector<GetPinRequest> pinRequests;
    std::vector<GetEmvDataRequest> emvDataRequests;
    std::vector<FinishChipRequest> finishChipRequests;

    // The match is exact and case-sensitive, so a misspelt name gives 0 instead of an error.
    int count(const QString &command) const { return int(commands.count(command)); }
    QStringList displayTexts() const
    {
        QStringList texts;
        for (const Display &display : displays)
            texts << display.text;
        return texts;
    }

    // ---- What it answers ----
    void queueClearData(const QString &text, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        // Text and status are stored independently, so a failed answer can still carry text, for
        // example to check that the caller ignores it.
        GetClearDataResponse response;
        response.result = AbecsResult(status);
        response.clearData = text;
        m_clearData.push_back(response);
    }
    void queueMenu(int selectedIndex, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        GetMenuSelectionResponse response;
        response.result = AbecsResult(status);
        response.selectedIndex = selectedIndex;
        m_menus.push_back(response);
    }
    void queuePin(const QString &pinBlock, const QString &ksn, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        GetPinResponse response;
        response.result = AbecsResult(status);
        response.pinBlock = pinBlock;
        response.ksn = ksn;
        m_pins.push_back(response);
    }
    void queueEmvData(const EmvTags &tags, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        GetEmvDataResponse response;
        response.result = AbecsResult(status);
        response.emvData = tags;
        m_emvData.push_back(response);
    }
    // Takes the whole response, so unlike the other helpers the caller sets the result itself.
    void queueFinishChip(const FinishChipResponse &response) { m_finishChips.push_back(response); }
    // Answers the next terminal-information reads before the kept copy is used again.
    void queueTerminalInfo(const GetTerminalInfoResponse &response) { m_terminalInfos.push_back(response); }
    // Sets nothing but the status; the card fields keep the defaults of GetCardResponse. A test
    // that needs card data has to pass a filled response to addGetCardResponse.
    void queueCardRead(AbecsResult::CODE status)
    {
        GetCardResponse response;
        response.result = AbecsResult(status);
        // Goes into the simulator's own list, which is why getCard below has no queue to look at
        // and simply delegates.
        addGetCardResponse(response);
    }
    void queueCheckEvent(CheckEventEventCode::CODE event, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        CheckEventResponse response;
        response.result = AbecsResult(status);
        response.eventCode = event;
        // As with card reads, the simulator holds this answer and checkEvent fetches it from
        // there.
        addCheckEventResponse(response);
    }

    // Loads the AID records of `tables` into the simulated PIN pad the way the table load
    // numbers them (acquirer index of the table, records counted from 1 per table) and fills
    // each AID's PIN-pad positions to match.
    void loadAids(TmsDataContracts::EmvTablesResponse &tables)
    {
        TableLoadRequest request;
        for (TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
            // Restarts for each table and is raised before use, so a table with acquirer index 3
            // and two AIDs gives the positions (3, 1) and (3, 2).
            quint16 record = 0;
            for (TmsDataContracts::Aid &aid : table.aids) {
                ++record;
                AidTableRecord row(aid);
                // Both indexes must be set before serialize() below, as the record text is built
                // from the row at that moment.
                row.acquirerIndex = table.acquirerIndex;
                row.recordIndex = record;
                request.aidRecords.append(QString::fromLatin1(row.serialize()));
                // Replaces any positions the AID had with the single one just assigned. This is
                // why `tables` is taken by non-const reference: the caller's copy then agrees with
                // the simulated PIN pad.
                aid.tableRecords = {{table.acquirerIndex, record}};
            }
        }
        // All tables go in one request, sent after the loops. tableLoad is not overridden here, so
        // it adds no name of its own to `commands`.
        tableLoad(request);
    }

    // ---- IPaymentDevice ----
    GetTerminalInfoResponse getTerminalInfo() override
    {
        // Logged before the queue is looked at, so a read counts whether its answer was queued or
        // came from the simulator.
        commands << QStringLiteral("GIN");
        if (!m_terminalInfos.empty())
            return pop(m_terminalInfos);
        return PaymentDeviceSimulator::getTerminalInfo();
    }
    AbecsResult display(const BaseMessage &message, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override
    {
        // Forwards to the text overload, which does the recording, so a message shown this way
        // gives one "DSP" and not two.
        return display(message.displayMessage(), waitMs, status, asset);
    }
    AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override
    {
        commands << QStringLiteral("DSP");
        displays.push_back({text, waitMs, status, asset});
        // The wait is recorded in `displays` but not carried out, and the simulator's display is
        // not called.
        return AbecsResult(AbecsResult::ST_OK);
    }
    CheckEventResponse checkEvent(const CheckEventRequest &request) override
    {
        commands << QStringLiteral("CKE");
        // Stored before the simulator is asked, so the request remains on record even if the
        // answer is an exception.
        checkEventRequests.push_back(request);
        return PaymentDeviceSimulator::checkEvent(request);
    }
    GetCardResponse getCard(const GetCardRequest &request) override
    {
        commands << QStringLiteral("GCR");
        getCardRequests.push_back(request);
        return PaymentDeviceSimulator::getCard(request);
    }
    GetClearDataResponse getClearData(const GetClearDataRequest &request) override
    {
        commands << QStringLiteral("GCD");
        clearDataRequests.push_back(request);
        if (!m_clearData.empty())
            return pop(m_clearData);
        return PaymentDeviceSimulator::getClearData(request);
    }
    GetMenuSelectionResponse getMenuSelection(const GetMenuSelectionRequest &request) override
    {
        commands << QStringLiteral("MNU");
        menuRequests.push_back(request);
        if (!m_menus.empty())
            return pop(m_menus);
        return PaymentDeviceSimulator::getMenuSelection(request);
    }
    GetPinResponse getPin(const GetPinRequest &request) override
    {
        commands << QStringLiteral("GPN");
        pinRequests.push_back(request);
        if (!m_pins.empty())
            return pop(m_pins);
        return PaymentDeviceSimulator::getPin(request);
    }
    GetEmvDataResponse getEmvData(const GetEmvDataRequest &request) override
    {
        commands << QStringLiteral("GED");
        emvDataRequests.push_back(request);
        if (!m_emvData.empty())
            return pop(m_emvData);
        return PaymentDeviceSimulator::getEmvData(request);
    }
    GoOnChipResponse goOnChip(const GoOnChipRequest &request) override
    {
        // Just the name is kept for this command; there is no list of its requests and no queue,
        // so its answer comes from the simulator.
        commands << QStringLiteral("GOC");
        return PaymentDeviceSimulator::goOnChip(request);
    }
    FinishChipResponse finishChip(const FinishChipRequest &request) override
    {
        commands << QStringLiteral("FNC");
        finishChipRequests.push_back(request);
        if (!m_finishChips.empty())
            return pop(m_finishChips);
        return PaymentDeviceSimulator::finishChip(request);
    }
    AbecsResult removeCard(const QString &message) override
    {
        commands << QStringLiteral("RMC");
        removals << message;
        // Reports success without calling the simulator, so a removal cannot be scripted to fail
        // here.
        return AbecsResult(AbecsResult::ST_OK);
    }
    ChangeEmvParameterResponse changeEmvParameter(const ChangeEmvParameterRequest &request) override
    {
        commands << QStringLiteral("CNG");
        return PaymentDeviceSimulator::changeEmvParameter(request);
    }
    EncryptBufferResponse encryptBuffer(const EncryptBufferRequest &request) override
    {
        commands << QStringLiteral("ENB");
        return PaymentDeviceSimulator::encryptBuffer(request);
    }

private:
    // Takes the oldest answer off a queue. The queue must not be empty, since front() on an empty
    // deque is undefined; the callers test for that first.
    template <typename T>
    static T pop(std::deque<T> &queue)
    {
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }

    // One queue per kind of command: answers are matched to calls of their own kind, so a test may
    // queue a PIN before a menu even if the menu is asked for first.
    std::deque<GetClearDataResponse> m_clearData;
    std::deque<GetMenuSelectionResponse> m_menus;
    std::deque<GetPinResponse> m_pins;
    std::deque<GetEmvDataResponse> m_emvData;
    std::deque<FinishChipResponse> m_finishChips;
    std::deque<GetTerminalInfoResponse> m_terminalInfos;
};

} // namespace tarvex::test
