#pragma once

#include "TarvexCommon/Errors/BaseMessage.h"

namespace tarvex {

// The return code of an ABECS PIN-pad command, as a result or thrown as an error. Codes keep
// the standard's numbering; -1 is a result that could not be read, 1001 an operation the
// device does not support.
class TARVEXCOMMON_EXPORT AbecsResult : public BaseMessage
{
public:
    // Any int is a valid CODE; the names are the standard's status names.
    enum CODE : int {
        UNKNOWN = -1,
        ST_OK = 0,
        ST_NOSEC = 3,
        ST_F1 = 4,
        ST_F2 = 5,
        ST_F3 = 6,
        ST_F4 = 7,
        ST_BACKSP = 8,
        ST_ERRPKTSEC = 9,
        ST_INVCALL = 10,
        ST_INVPARM = 11,
        ST_TIMEOUT = 12,
        ST_CANCEL = 13,
        ST_ALREADYOPEN = 14,
        ST_NOTOPEN = 15,
        ST_MISSPARM = 19,
        ST_TABVERDIF = 20,
        ST_TABERR = 21,
        ST_INTERR = 40,
        ST_MCDATAERR = 41,
        ST_ERRKEY = 42,
        ST_NOCARD = 43,
        ST_PINBUSY = 44,
        ST_RSPOVRFL = 45,
        ST_NOSAM = 51,
        ST_DUMBCARD = 60,
        ST_ERRCARD = 61,
        ST_CARDINVALIDAT = 67,
        ST_CARDPROBLEMS = 68,
        ST_CARDINVDATA = 69,
        ST_CARDAPPNAV = 70,
        ST_CARDAPPNAUT = 71,
        ST_ERRFALLBACK = 76,
        ST_CARDBLOCKED = 79,
        ST_CTLSMULTIPLE = 80,
        ST_CTLSCOMMERR = 81,
        ST_CTLSINVALIDAT = 82,
        ST_CTLSPROBLEMS = 83,
        ST_CTLSAPPNAV = 84,
        ST_CTLSAPPNAUT = 85,
        ST_CTLSEXTCVM = 86,
        ST_CTLSIFCHG = 87,
        ST_MFNFOUND = 100,
        ST_MFERRFMT = 101,
        ST_MFERR = 102,
        NOT_SUPPORTED = 1001,
    };

    explicit AbecsResult(CODE code);
    // The status field of a PIN-pad answer ("013" is 13). A text that is not a decimal number
    // gives UNKNOWN: a damaged status must never read as success.
    explicit AbecsResult(const QString &status);

    // Assigning any error copies its code and texts; this object keeps its own renderings.
    using BaseMessage::operator=;

    // The given display text fitted to the screen, else the short text of the code as it is.
    QString displayMessage() const override;
    // Always the long text of the code; a stored operator text is not used.
    QString operatorMessage() const override;
};

} // namespace tarvex
