#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"

#include <QtGlobal>

namespace tarvex {

namespace TmsDataContracts {
struct Aid;
}

// One AID record of the PIN pad's EMV tables: 4 table-header fields and 40 AID fields,
// 340 characters, or 314 when the record has no contactless terminal capabilities.
class TARVEXPAYMENT_EXPORT AidTableRecord : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(TAB_LEN, "N3")
    ABECS_FIELD(TAB_ID, "N1")
    ABECS_FIELD(TAB_ACQ, "N2")
    ABECS_FIELD(TAB_RECIDX, "A2")
    ABECS_FIELD(T1_AIDLEN, "N2")
    ABECS_FIELD(T1_AID, "A32")
    ABECS_FIELD(T1_APPTYPE, "N2")
    ABECS_FIELD(T1_DEFLABEL, "S16")
    ABECS_FIELD(T1_ICCSTD, "N2")
    ABECS_FIELD(T1_APPVER1, "H4")
    ABECS_FIELD(T1_APPVER2, "H4")
    ABECS_FIELD(T1_APPVER3, "H4")
    ABECS_FIELD(T1_TRMCNTRY, "N3")
    ABECS_FIELD(T1_TRNCURR, "N3")
    ABECS_FIELD(T1_TRNCRREXP, "N1")
    ABECS_FIELD(T1_MERCHID, "A15")
    ABECS_FIELD(T1_MCC, "N4")
    ABECS_FIELD(T1_TRMID, "A8")
    ABECS_FIELD(T1_TRMCAPAB, "H6")
    ABECS_FIELD(T1_ADDTRMCP, "H10")
    ABECS_FIELD(T1_TRMTYP, "N2")
    ABECS_FIELD(T1_TACDEF, "H10")
    ABECS_FIELD(T1_TACDEN, "H10")
    ABECS_FIELD(T1_TACONL, "H10")
    ABECS_FIELD(T1_FLRLIMIT, "H8")
    ABECS_FIELD(T1_TCC, "A1")
    ABECS_FIELD(T1_CTLSZEROAM, "A1")
    ABECS_FIELD(T1_CTLSMODE, "A1")
    ABECS_FIELD(T1_CTLSTRNLIM, "H8")
    ABECS_FIELD(T1_CTLSFLRLIM, "H8")
    ABECS_FIELD(T1_CTLSCVMLIM, "H8")
    ABECS_FIELD(T1_CTLSAPPVER, "H4")
    ABECS_FIELD(T1_RUF1, "N1")
    ABECS_FIELD(T1_TDOLDEF, "H40")
    ABECS_FIELD(T1_DDOLDEF, "H40")
    ABECS_FIELD(T1_ARCOFFLN, "A8")
    ABECS_FIELD(T1_CTLSTACDEF, "H10")
    ABECS_FIELD(T1_CTLSTACDEN, "H10")
    ABECS_FIELD(T1_CTLSTACONL, "H10")
    ABECS_FIELD(T1_CTLSTRMCP, "H6")
    ABECS_FIELD(T1_MOBCVM, "N1")
    ABECS_FIELD(T1_CTLSADDTC, "H10")
    ABECS_FIELD(T1_CTLSMBTLIM, "H8")
    ABECS_FIELD(T1_CTLSISSSCR, "N1")

public:
    static constexpr int kFullLength = 340;
    static constexpr int kShortLength = 314; // without the last five contactless fields

    AidTableRecord();
    explicit AidTableRecord(const TmsDataContracts::Aid &aid);

    // Completes TAB_LEN, TAB_ACQ, TAB_RECIDX and T1_AID and renders the record. A value
    // that does not fit its field, or a record index of 100 or more, is never cut or
    // shifted: the record is refused with Exception -1996 naming the field.
    QByteArray serialize() override;

    // Set by the caller before serialize().
    quint8 acquirerIndex = 0;
    quint16 recordIndex = 0;
};

} // namespace tarvex
