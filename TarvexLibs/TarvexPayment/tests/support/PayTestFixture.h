#pragma once

// What a pay-chain step needs to run in a test: the terminal-management simulator's EMV tables
// and merchant (edited per case), a pay request, its transaction data with the statuses it
// reported, the recording device, the scripted gateway and the scripted TMS, and a database in a
// private program-data folder. Header-only.

#include "RecordingPaymentDevice.h"
#include "ScriptedGateway.h"
#include "ScriptedTms.h"
#include "TestCards.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationRequest.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QDate>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tarvex::test {

// A database of its own for each test, in a temporary program-data folder, with a manager that
// never sleeps between retries.
class TemporaryProgramData
{
public:
    TemporaryProgramData()
    {
        DatabaseAccessManager &manager = DatabaseAccessManager::instance();
        manager.resetToDefaults();
        manager.setSleepFunction([](int) {});
        UnitOfWork::setDbPath(m_dir.filePath(QStringLiteral("tarvex.db")));
        ConfigRepository::clearCache();
    }
    ~TemporaryProgramData()
    {
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
    }
    TemporaryProgramData(const TemporaryProgramData &) = delete;
    TemporaryProgramData &operator=(const TemporaryProgramData &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

class PayFixture
{
public:
    PayFixture()
        : tables(TmsSimulator().getTables({}))
        , merchant(*TmsSimulator().getMerchant().merchant)
    {
    }

    // Builds the request and its transaction data; tables and merchant may be edited before.
    PayOperationTransactionData &start(const LibDataContracts::PayRequest &pay = LibDataContracts::PayRequest())
    {
        data.reset();
        request = std::make_unique<PayOperationRequest>(pay, tables, merchant);
        data = std::make_unique<PayOperationTransactionData>(
            *request, [this](TransactionStatus::CODE status) { statuses.push_back(status); },
            [this](bool approved) { approvals.push_back(approved); });
        return *data;
    }

    // The first candidate of `tables` whose product has this label, as the card-brand step would
    // leave it for a card that is not read by chip.
    PaymentCurrentSelectionData candidate(const QString &label, std::size_t rangeIndex = 0) const
    {
        for (const TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
            for (const TmsDataContracts::Product &product : table.products) {
                if (product.label == label)
                    return {&table, nullptr, &product, &product.ranges.at(rangeIndex), nullptr};
            }
        }
        return {};
    }
    TmsDataContracts::Product &product(const QString &label)
    {
        for (TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
            for (TmsDataContracts::Product &product : table.products) {
                if (product.label == label)
                    return product;
            }
        }
        throw std::out_of_range(label.toStdString());
    }
    TmsDataContracts::AcquirerEmvTable &table(std::size_t index = 0) { return tables.emvTables.at(index); }

    TmsDataContracts::EmvTablesResponse tables;
    TmsDataContracts::Merchant merchant;
    std::unique_ptr<PayOperationRequest> request;
    std::unique_ptr<PayOperationTransactionData> data;
    std::vector<TransactionStatus::CODE> statuses;
    std::vector<bool> approvals;
    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<ScriptedTms> tms = std::make_shared<ScriptedTms>();
};

} // namespace tarvex::test
