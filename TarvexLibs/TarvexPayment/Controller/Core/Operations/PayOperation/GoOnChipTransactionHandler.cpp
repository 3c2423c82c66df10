/*
 * Builds one go-on-chip command from the acquirer table, the current AID record and the PIN key,
 * and copies the chip's decision into the shared transaction data. It runs only for a chip entry
 * after a successful card read. The order in handleRequest matters: goOnChip stores the response
 * and the flags, report1stGAC reads them to decide on a denial advice, and only then is a failed
 * command or an offline refusal thrown. For that reason goOnChip returns a failed result instead
 * of throwing it.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnChipTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

namespace {

// Reads hexadecimal text from the AID record: "000003E8" gives 1000. Without an ok flag
// QString::toInt reports failure only as 0, so empty text, text that is not hexadecimal and values
// above 7FFFFFFF all become 0.
int hexNumber(const QString &text)
{
    return text.toInt(nullptr, 16);
}

// The tags the payment reads back from every chip, after the acquirer's own.
constexpr EmvTags::EmvTagsCode kReadBackTags[] = {
    EmvTags::TAG_9F0B, EmvTags::TAG_5F34, EmvTags::TAG_9F1D, EmvTags::TAG_9F12, EmvTags::TAG_50, EmvTags::TAG_9F06,
    EmvTags::TAG_84,   EmvTags::TAG_95,   EmvTags::TAG_82,   EmvTags::TAG_9F34, EmvTags::TAG_9F6E,
};

// The application the chip chose: the longer of 9F06 and 84 (84 on a tie), else the AID
// record's own identifier.
QString chosenAid(const EmvTags &tags, const TmsDataContracts::Aid &aid)
{
    const QString terminalAid = tags[EmvTags::TAG_9F06].toUpper();
    const QString cardAid = tags[EmvTags::TAG_84].toUpper();
    const QString chosen = terminalAid.size() > cardAid.size() ? terminalAid : cardAid;
    // Empty only when the chip returned neither tag, since the longer of the two was taken.
    if (!chosen.isEmpty())
        return chosen;
    qDebug() << "== Aid not present in EMV tags!";
    // The length field counts bytes and the text holds two hexadecimal digits for each, so a
    // length of 7 keeps 14 characters and drops whatever follows them.
    return aid.t1_AID.left(2 * aid.t1_AIDLEN);
}

} // namespace

GoOnChipTransactionHandler::GoOnChipTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway,
                                                       TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_encryptionHelper(encryptionHelper)
{
}

GoOnChipTransactionHandler::~GoOnChipTransactionHandler() = default;

void GoOnChipTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    if (!data.getCardResponse || data.getCardResponse->result.code != AbecsResult::ST_OK)
        return;
    if (!EntryType::isChip(data.cardData.cardEntryType))
        return;

    qDebug() << "== GoOnChipTransactionHandler";
    const GoOnChipResponse response = goOnChip(data);
    report1stGAC(data);
    if (response.result.code != AbecsResult::ST_OK)
        throw response.result;
    if (data.deniedOffline)
        throw Exception(Exception::CODE(-1963), QString());
}

GoOnChipResponse GoOnChipTransactionHandler::goOnChip(PayOperationTransactionData &data) const
{
    const TmsDataContracts::AcquirerEmvTable &table = data.currentAcquirerEmvTable();
    const TmsDataContracts::Encryption &encryption = m_encryptionHelper.selectPinEncryption(table);
    const TmsDataContracts::Aid &aid = data.currentAid();

    GoOnChipRequest request;
    // The chip decides on the full sum: 10000 plus a boarding amount of 2500 is sent as 12500.
    request.amount = data.payRequest.amount + data.payRequest.boardingAmount;
    // A payment currency the tables do not know cannot be sent to the chip: the optional's own
    // error ends the payment.
    request.currency = data.find_currency(CurrencyIsoCode::CODE(data.payRequest.currency)).value();
    request.pinKeyType = encryption.encryptionType;
    request.keyIndex = encryption.keyIndex;
    request.workingKey = encryption.workingKey;
    request.acquirerIndex = table.acquirerIndex;
    request.floorLimit = hexNumber(aid.t1_FLRLIMIT);
    request.targetPercentage = hexNumber(aid.targetPercentageForRandomBiasedSelection);
    request.thresholdValue = hexNumber(aid.thresholdForRandomBiasedSelection);
    request.maxTargetPercentage = hexNumber(aid.maxTargetPercentageForRandomBiasedSelection);
    request.tagList = aid.mandatoryEmvTags;
    request.extraTags.parse(aid.tarvexEmvTags, true);
    // The tags are added without values, as names to be read back. The code below depends on some
    // of them: chosenAid reads 9F06 and 84, and the PAN sequence number comes from 5F34. Taking
    // one off the list leaves its value empty unless the AID record asks for it.
    for (const EmvTags::EmvTagsCode tag : kReadBackTags)
        request.extraTags.add(tag, QString());

    // Recorded before the command goes out, so the key type is known even when the command fails.
    data.pinEncryptionType = encryption.encryptionType;
    data.setStatus(TransactionStatus::GETTING_PIN);

    GoOnChipResponse response = m_device->goOnChip(request);
    // The response is copied into the transaction data and returned, and both outlive the local
    // request; a pointer kept here would dangle.
    response.request = nullptr; // the request ends with this call
    // After a failed command the decision flags and card data keep their earlier values, so the
    // result code has to be checked before they are relied on.
    if (response.result.code == AbecsResult::ST_OK) {
        data.goOnline = response.goOnline;
        data.deniedOffline = response.declined;
        data.signatureRequired = response.signatureRequired;
        data.pinVerifiedOffline = response.pinVerifiedOffline;
        data.offlinePinErrors = response.offlinePinError;
        data.pinBlocked = response.pinBlocked;
        data.pinOnline = response.pinCapturedOnline;
        data.pinBlock = response.pinBlock;
        data.ksn = response.ksn;
        // Two sets are kept apart: the filtered tags, and the full set of this first decision. The
        // sequence number and the AID below are taken from the full set.
        data.cardData.emvTags = response.filteredEmvData.serialize(false);
        data.cardData.emvTags1Ac = response.emvData.serialize(false);
        data.cardData.panSequenceNumber = response.emvData[EmvTags::TAG_5F34];
        data.cardData.aid = chosenAid(response.emvData, aid);
    }
    // Stored after a failure too, because report1stGAC takes the result code from here.
    // GoOnlineTransactionHandler also reads it and sends no charge for a chip whose response is
    // absent or does not ask to go online.
    data.goOnChipResponse = std::make_unique<GoOnChipResponse>(response);
    return response;
}

void GoOnChipTransactionHandler::report1stGAC(const PayOperationTransactionData &data) const
{
    if (!data.currentAcquirerEmvTable().acquirerRestrictions.report1stGenerateAcError)
        return;
    if (!data.goOnChipResponse)
        return;
    switch (data.goOnChipResponse->result.code) {
    case AbecsResult::ST_OK:
        // A successful command that approved offline or asks to go online needs no advice; only an
        // offline refusal goes on to the report.
        if (!data.deniedOffline)
            return;
        break;
    // The cardholder or the card ended the command; the acquirer does not count these.
    case AbecsResult::ST_TIMEOUT:
    case AbecsResult::ST_CANCEL:
    case AbecsResult::ST_NOCARD:
    case AbecsResult::ST_ERRFALLBACK:
        return;
    // Any other result code counts as a failure to report, so a code newly added to AbecsResult is
    // reported unless it is listed above.
    default:
        break;
    }

    m_device->display(DisplayMessageSettings::processingMessage(), 0, TransactionStatus::PROCESSING_ONLINE,
                      AssetIdEnum::UNDEFINED);
    // Building the advice and sending it are both covered, so an error in either is only logged
    // and handleRequest still throws the chip's own result. The display call above is outside this
    // protection.
    try {
        GatewayDataContracts::DeniedAdviceRequest advice;
        PayOperationTransactionDataMapper::toDeniedAdviceRequest(data, advice);
        m_gateway->chargeDeniedAdvice(advice);
    } catch (...) {
        qCritical() << "Unable to send report1stGAC...";
    }
}

} // namespace tarvex
