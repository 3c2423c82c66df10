#pragma once

// A private transaction database for the operation tests and the rows they store in it, the way
// the pay chain stores an approved sale. Header-only.

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarvex::test {

// Points the process's database at a fresh temporary file for its lifetime.
class TemporaryTransactionDatabase
{
public:
    TemporaryTransactionDatabase()
    {
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(m_dir.filePath(QStringLiteral("tarvex.db")));
        ConfigRepository::clearCache();
        unitOfWork = std::make_unique<UnitOfWork>();
    }
    ~TemporaryTransactionDatabase()
    {
        unitOfWork.reset();
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
    }

    bool isValid() const { return m_dir.isValid(); }

    // Stores the row and gives it its id.
    quint64 store(Entities::Transaction &row) const { return unitOfWork->Transactions()->insert(row).id; }
    // The row as stored now, by id.
    std::optional<Entities::Transaction> byId(quint64 id) const
    {
        std::vector<Entities::Transaction> rows =
            unitOfWork->Transactions()->getAll({QStringLiteral("WHERE id=?"), {id}});
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }
    std::vector<Entities::Transaction> all() const { return unitOfWork->Transactions()->getAll(); }

    std::unique_ptr<UnitOfWork> unitOfWork;

private:
    QTemporaryDir m_dir;
};

// An approved credit sale of 1000 on the simulator acquirer, as the pay chain stores it.
inline Entities::Transaction saleRow(const QString &nsu, OperationStatus::CODE status,
                                     EntryType::CODE entryMode = EntryType::MAGNETIC_STRIPE)
{
    Entities::Transaction row;
    row.setchargeNsu(nsu);
    row.settransactionId(QStringLiteral("7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30"));
    row.setoperationStatus(status);
    row.setentryMode(entryMode);
    row.setpaymentType(PaymentType::CREDIT);
    row.setamount(1000);
    row.setisApproved(true);
    row.setchargeStatus(ChargeStatus::AUTHORIZED);
    row.setacquirerName(QStringLiteral("Simulator"));
    row.setmaskedPan(QStringLiteral("545301******0018"));
    row.setmerchantTransactionId(QStringLiteral("1"));
    row.setcreationDateTime(QStringLiteral("2021-04-01T10:00:00.000"));
    return row;
}

} // namespace tarvex::test
