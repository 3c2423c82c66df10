/*
 * Renders the commands that load tables into the PIN pad or ask for their version, in fixed form
 * only, and reads their replies. A load is one TLI, a TLR for each record and a closing TLE;
 * nothing here tracks that sequence, so the caller has to keep it. Each method builds its own
 * layout, and no state passes from one command to the next.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/TableLoadCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"

namespace tarvex {

namespace {

// Shared by the three replies that carry nothing but a status. Layout must offer parse and
// RSP_STAT.
template<typename Layout>
AbecsResult readStatus(const QByteArray &raw)
{
    Layout layout;
    layout.parse(abecs::replyText(raw));
    return abecs::statusResult(layout.RSP_STAT());
}

} // namespace

TableLoadInitAbecsCommandRequest::TableLoadInitAbecsCommandRequest()
{
    // The length is left to toRawRequest, here and in the other request layouts below.
    setCMD_ID(QStringLiteral("TLI"));
}

TableLoadInitAbecsCommandResponse::TableLoadInitAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("TLI"));
}

TableLoadRecordAbecsCommandRequest::TableLoadRecordAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("TLR"));
}

TableLoadRecordAbecsCommandResponse::TableLoadRecordAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("TLR"));
}

TableLoadEndAbecsCommandResponse::TableLoadEndAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("TLE"));
}

GetTableVersionAbecsCommandRequest::GetTableVersionAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("GTS"));
}

GetTableVersionAbecsCommandResponse::GetTableVersionAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("GTS"));
}

QByteArray TableLoadInitRequest::toRawRequest(bool) const
{
    TableLoadInitAbecsCommandRequest layout;
    // Two digits of acquirer index plus ten characters of version.
    layout.setCMD_LEN1(QStringLiteral("012"));
    layout.setTLI_ACQIDX(qlonglong(acquirerIndex));
    layout.setTLI_TABVER(tableVersion);
    return layout.serialize();
}

QByteArray TableLoadRecRequest::toRawRequest(bool) const
{
    // "01": every TLR carries exactly one record.
    TableLoadRecordAbecsCommandRequest layout;
    // The 2 counts the "01" put before the record: a record of 100 characters gives 102. TLR_REC
    // takes its width from this number, so the two lines must change together.
    layout.setCMD_LEN1(qlonglong(record.size() + 2));
    layout.setTLR_REC(QStringLiteral("01") + record);
    return layout.serialize();
}

QByteArray TableLoadEndRequest::toRawRequest(bool) const
{
    // The command has no length field and no parameters, hence no layout.
    return QByteArrayLiteral("TLE");
}

QByteArray GetTableVersionRequest::toRawRequest(bool) const
{
    GetTableVersionAbecsCommandRequest layout;
    layout.setCMD_LEN1(QStringLiteral("002"));
    layout.setGTS_ACQIDX(qlonglong(acquirerIndex));
    return layout.serialize();
}

TableLoadInitResponse &TableLoadInitResponse::fromRawResponse(const QByteArray &raw)
{
    result = readStatus<TableLoadInitAbecsCommandResponse>(raw);
    return *this;
}

TableLoadRecResponse &TableLoadRecResponse::fromRawResponse(const QByteArray &raw)
{
    result = readStatus<TableLoadRecordAbecsCommandResponse>(raw);
    return *this;
}

TableLoadEndResponse &TableLoadEndResponse::fromRawResponse(const QByteArray &raw)
{
    result = readStatus<TableLoadEndAbecsCommandResponse>(raw);
    return *this;
}

GetTableVersionResponse &GetTableVersionResponse::fromRawResponse(const QByteArray &raw)
{
    GetTableVersionAbecsCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    // Copied even when the status reports an error, so callers check result first.
    tableVersion = layout.GTS_TABVER();
    return *this;
}

} // namespace tarvex
