#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"

namespace tarvex {

// One certification-authority public key record of the PIN pad's EMV tables: 14 fields,
// 611 characters. Filled with parse() from a complete record text, then given its record
// index in TAB_RECIDX and rendered with serialize().
class TARVEXPAYMENT_EXPORT CapkTableRecord : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(TAB_LEN, "N3")
    ABECS_FIELD(TAB_ID, "N1")
    ABECS_FIELD(TAB_ACQ, "N2")
    ABECS_FIELD(TAB_RECIDX, "A2")
    ABECS_FIELD(T2_RID, "H10")
    ABECS_FIELD(T2_CAPKIDX, "H2")
    ABECS_FIELD(T2_RUF1, "N2")
    ABECS_FIELD(T2_EXPLEN, "N1")
    ABECS_FIELD(T2_EXP, "A6")
    ABECS_FIELD(T2_MODLEN, "N3")
    ABECS_FIELD(T2_MOD, "A496")
    ABECS_FIELD(T2_CHKSTAT, "N1")
    ABECS_FIELD(T2_CHECKSUM, "H40")
    ABECS_FIELD(T2_RUF2, "N42")

public:
    static constexpr int kLength = 611;

    CapkTableRecord();

    // Also notes whether the text had the record's length; a text of another length is
    // filled in as far as it goes but then refused by serialize().
    bool parse(const QString &text) override;

    // The 14 fields rendered. A record filled from a text of the wrong length, a value
    // that does not fit its field or a record index of 100 or more is refused with
    // Exception -1996 naming the problem, never cut or shifted.
    QByteArray serialize() override;

private:
    qsizetype m_parsedLength = -1; // -1: not filled from a text
};

} // namespace tarvex
