#include "TarvexPayment/Controller/Core/Operations/PayOperation/ChangeEmvParametersTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include <QDebug>

namespace tarvex {

namespace {

// The first application version the AID names; "0000" stands for none.
QString applicationVersion(const TmsDataContracts::Aid &aid)
{
    for (const QString &version : {aid.t1_APPVER1, aid.t1_APPVER2, aid.t1_APPVER3}) {
        if (!version.isEmpty() && version != QLatin1String("0000"))
            return version;
    }
    return {};
}

} // namespace

ChangeEmvParametersTransactionHandler::ChangeEmvParametersTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

ChangeEmvParametersTransactionHandler::~ChangeEmvParametersTransactionHandler() = default;

void ChangeEmvParametersTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    // The TLV form carries the acquirer's parameters with the chip command itself.
    const GetTerminalInfoResponse info = m_device->getTerminalInfo();
    if (info.tlvSupported || data.cardData.cardEntryType != EntryType::EMV)
        return;

    ChangeEmvParameterRequest request;
    request.emvData.add(EmvTags::TAG_5F2A, QString::number(data.payRequest.currency));

    // With a single acquirer the PIN pad's own AID record already holds the right parameters.
    if (data.emvTables.emvTables.size() > 1) {
        const TmsDataContracts::Aid &aid = data.currentAid();
        const QString version = applicationVersion(aid);
        if (!version.isEmpty())
            request.emvData.add(EmvTags::TAG_9F09, version);
        const std::pair<EmvTags::EmvTagsCode, QString> tags[] = {
            {EmvTags::TAG_9F1A, aid.t1_TRMCNTRY}, {EmvTags::TAG_9F16, aid.t1_MERCHID},
            {EmvTags::TAG_9F15, aid.t1_MCC},      {EmvTags::TAG_9F1C, aid.t1_TRMID},
            {EmvTags::TAG_9F33, aid.t1_TRMCAPAB}, {EmvTags::TAG_9F40, aid.t1_ADDTRMCP},
            {EmvTags::TAG_9F35, aid.t1_TRMTYP},   {EmvTags::TAG_DF9F0D, aid.t1_TACDEF},
            {EmvTags::TAG_DF9F0E, aid.t1_TACDEN}, {EmvTags::TAG_DF9F0F, aid.t1_TACONL},
            {EmvTags::TAG_9F1B, aid.t1_FLRLIMIT}, {EmvTags::TAG_9F53, aid.t1_TCC},
        };
        for (const auto &[tag, value] : tags)
            request.emvData.add(tag, value);
    }

    // Success or not, the chip processing goes on with what the PIN pad holds.
    m_device->changeEmvParameter(request);
}

} // namespace tarvex
