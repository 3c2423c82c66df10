#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Controller/Core/TableLoadRequest.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QDateTime>

#include <cstddef>
#include <functional>
#include <vector>

namespace tarvex {

class GetTerminalInfoResponse;
class IPaymentDevice;
class ITms;
class UnitOfWork;

// Keeps the PIN pad's EMV tables (AID and CAPK records per acquirer) in step with the
// terminal-management service. A load is due when it is forced ("forceTableLoad"), when the last
// one is a day old or more, or when the PIN pad holds another version. The tables come from the
// service or, when it cannot give them, from the copy stored at the last download ("emvTables");
// only the acquirer tables whose keys the PIN pad holds are loaded and returned. Every AID of the
// returned tables notes under which PIN-pad records it was written (its `tableRecords`).
//
// Without a TMS client nothing is downloaded: the stored tables are used. Runs on the caller's
// thread and takes no lock; the device, the unit of work and the client must outlive it.
class TARVEXPAYMENT_EXPORT TableLoadOperation : public BaseOperation<void, TmsDataContracts::EmvTablesResponse>
{
public:
    // One AID of an acquirer table: the table and the AID's position in its list.
    struct AidEntry
    {
        TmsDataContracts::AcquirerEmvTable *table = nullptr;
        std::size_t index = 0;

        const TmsDataContracts::Aid &getAid() const { return table->aids.at(index); }
        TmsDataContracts::Aid &aid() const { return table->aids.at(index); }
    };

    // Local date and time of the run; the system clock unless a test sets another.
    using Clock = std::function<QDateTime()>;

    TableLoadOperation(IPaymentDevice &device, const UnitOfWork &unitOfWork, ITms *tms);
    ~TableLoadOperation() override;

    // Returns the tables the payment operations use from now on. Throws Exception -1989 when
    // neither the service nor the stored copy has tables, or when the PIN pad refuses the load
    // (then "forceTableLoad" is set so that the next run loads again); -1988 / -1944 when no
    // table is served by the PIN pad's keys.
    TmsDataContracts::EmvTablesResponse processOperation() override;

    // The load of the tables, AID records first; writes `tableRecords` into their AIDs.
    virtual TableLoadRequest createTableLoadRequest(TmsDataContracts::EmvTablesResponse &tables) const;
    // Keeps the tables whose PIN keys (and, where the acquirer encrypts the card number, data
    // keys) the PIN pad holds, in their order.
    void filterTablesByPinpadKeys(std::vector<TmsDataContracts::AcquirerEmvTable> &tables,
                                  const GetTerminalInfoResponse &terminalInfo) const;
    // The first AID whose contactless mode is "3" or "4"; null when none is.
    const TmsDataContracts::Aid *getPpc920DefaultAid(const TmsDataContracts::EmvTablesResponse &tables) const;

    void setClock(Clock now);

    // Stored date format of "lastTableLoadDatetime".
    static const QString dateFormat;

private:
    QDateTime now() const;
    void show(const QString &text) const;

    IPaymentDevice &m_device;
    const UnitOfWork &m_unitOfWork;
    ITms *m_tms;
    Clock m_now;
};

} // namespace tarvex
