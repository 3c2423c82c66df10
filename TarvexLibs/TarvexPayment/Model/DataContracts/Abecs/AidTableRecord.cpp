/*
 * Fills an AID record from the terminal-management data and renders it in its long or short form.
 * The constructor maps the application type and decides whether contactless values are copied;
 * serialize() later reads T1_CTLSTRMCP to choose the form. The caller sets the acquirer and record
 * indexes in between, as serialize() derives header fields from them.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

namespace tarvex {

namespace {

constexpr int kRecordRefused = -1996;
constexpr int kShortFieldCount = 39; // TAB_LEN through T1_CTLSTACONL

} // namespace

AidTableRecord::AidTableRecord()
{
    setTAB_ID(QStringLiteral("1"));
    setT1_DEFLABEL(QString());
    setT1_ICCSTD(QStringLiteral("03"));
    setT1_RUF1(QStringLiteral("0"));
    setT1_ARCOFFLN(QStringLiteral("Y1Z1Y3Z3"));
}

AidTableRecord::AidTableRecord(const TmsDataContracts::Aid &aid)
    : AidTableRecord()
{
    setT1_AIDLEN(qlonglong(aid.t1_AIDLEN));
    setT1_AID(aid.t1_AID);
    setT1_APPVER1(aid.t1_APPVER1);
    setT1_APPVER2(aid.t1_APPVER2);
    setT1_APPVER3(aid.t1_APPVER3);
    setT1_TRMCNTRY(aid.t1_TRMCNTRY);
    setT1_TRNCURR(aid.t1_TRNCURR);
    setT1_TRNCRREXP(aid.t1_TRNCRREXP);
    setT1_MERCHID(aid.t1_MERCHID);
    setT1_MCC(aid.t1_MCC);
    setT1_TRMID(aid.t1_TRMID);
    setT1_TRMCAPAB(aid.t1_TRMCAPAB);
    setT1_ADDTRMCP(aid.t1_ADDTRMCP);
    setT1_TRMTYP(aid.t1_TRMTYP);
    setT1_TACDEF(aid.t1_TACDEF);
    setT1_TACDEN(aid.t1_TACDEN);
    setT1_TACONL(aid.t1_TACONL);
    setT1_FLRLIMIT(aid.t1_FLRLIMIT);
    setT1_TCC(aid.t1_TCC);
    setT1_TDOLDEF(aid.t1_TDOLDEF);
    setT1_DDOLDEF(aid.t1_DDOLDEF);

    // Types "01" and "11" both load as 01, an empty type as 99 and everything else as 02.
    const QString &type = aid.t1_APPTYPE;
    if (type == QLatin1String("01") || type == QLatin1String("11"))
        setT1_APPTYPE(QStringLiteral("01"));
    else if (type.isEmpty())
        setT1_APPTYPE(QStringLiteral("99"));
    else
        setT1_APPTYPE(QStringLiteral("02"));

    // Application type 11 is loaded without contactless parameters.
    if (type == QLatin1String("11"))
        return;
    setT1_CTLSZEROAM(aid.t1_CTLSZEROAM);
    setT1_CTLSMODE(aid.t1_CTLSMODE);
    setT1_CTLSTRNLIM(aid.t1_CTLSTRNLIM);
    setT1_CTLSFLRLIM(aid.t1_CTLSFLRLIM);
    setT1_CTLSCVMLIM(aid.t1_CTLSCVMLIM);
    setT1_CTLSAPPVER(aid.t1_CTLSAPPVER);
    setT1_CTLSTACDEF(aid.t1_CTLSTACDEF);
    setT1_CTLSTACDEN(aid.t1_CTLSTACDEN);
    setT1_CTLSTACONL(aid.t1_CTLSTACONL);
    setT1_CTLSTRMCP(aid.t1_CTLSTRMCP);
    setT1_MOBCVM(aid.t1_MOBCVM);
    setT1_CTLSADDTC(aid.t1_CTLSADDTC);
    setT1_CTLSISSSCR(aid.t1_CTLSISSSCR);
    // Without a mobile transaction limit of its own (zero, empty or not decimal), the
    // contactless transaction limit stands in.
    const bool ownLimit = abecs::digitsValue(aid.t1_CTLSMBTLIM, 0) >= 1;
    setT1_CTLSMBTLIM(ownLimit ? aid.t1_CTLSMBTLIM : aid.t1_CTLSTRNLIM);
}

QByteArray AidTableRecord::serialize()
{
    const bool full = !T1_CTLSTRMCP().isEmpty();
    // The five trailing fields take 6 + 1 + 10 + 8 + 1 = 26 characters, hence 340 - 26 = 314.
    const int length = full ? kFullLength : kShortLength;

    // Fills with zeros here because the A format would fill with spaces.
    setT1_AID(T1_AID().trimmed().leftJustified(32, u'0', false));
    setTAB_LEN(qlonglong(length));
    setTAB_ACQ(qlonglong(acquirerIndex));
    // Index 7 gives "07". Index 100 stays three characters long, so the check below refuses it
    // before the A2 format could cut it to "10".
    setTAB_RECIDX(QString::number(recordIndex).rightJustified(2, u'0'));

    // The short form leaves the last five fields unchecked, since they are cut off anyway.
    const QString oversized = oversizedField(full ? -1 : kShortFieldCount);
    if (!oversized.isEmpty()) {
        throw Exception(Exception::CODE(kRecordRefused),
                        QStringLiteral("AID record refused, %1").arg(oversized));
    }
    // The base renders the whole layout, including filler for the empty trailing fields; left()
    // removes that tail from a short record.
    return AbstractAbecsCommand::serialize().left(length);
}

} // namespace tarvex
