/*
 * Walks the profile's inputs in order, prompting on the PIN pad and gathering the answers in a
 * local hash under each input's key. An input marked as blocker closes a group: the answers so far
 * go to the terminal-management service, and a refusal moves the index back to the start of that
 * group. getUserInputData turns each input type into the matching prompt and returns text. The
 * payment's data is assigned only after the last input, so an exception midway leaves it empty and
 * another run starts from the first input.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPrePaymentDataTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include <QDebug>

#include <algorithm>

namespace tarvex {

GetPrePaymentDataTransactionHandler::GetPrePaymentDataTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                                         std::shared_ptr<ITms> tms)
    : m_device(std::move(device))
    , m_tms(std::move(tms))
{
}

GetPrePaymentDataTransactionHandler::~GetPrePaymentDataTransactionHandler() = default;

void GetPrePaymentDataTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    const std::optional<TmsDataContracts::Profile> &profile = data.merchant.profile;
    // Non-empty data is the only mark that the collection was done, so clearing it makes the next
    // run ask everything again.
    if (!profile || !profile->prePaymentConditions || !data.prePaymentData.isEmpty())
        return;
    const TmsDataContracts::PrePaymentConditions &conditions = *profile->prePaymentConditions;

    qDebug() << "== GetPrePaymentDataTransactionHandler";
    QHash<QString, QString> collected;
    const std::vector<TmsDataContracts::UserInputRequest> &inputs = conditions.inputs;
    std::size_t i = 0;
    while (i < inputs.size()) {
        const TmsDataContracts::UserInputRequest &input = inputs[i];
        // QHash::insert replaces the value of an existing key, so an input asked again overwrites
        // its refused answer. Two inputs with the same key would keep only the later answer.
        collected.insert(input.key, getUserInputData(input));
        // An input that is not a blocker waits for the next blocker to be validated with it. Those
        // after the last blocker are collected without a request of their own.
        if (!input.blocker) {
            ++i;
            continue;
        }

        m_device->display(QStringLiteral("Validando..."), 0, TransactionStatus::VALIDATING_ONLINE,
                          AssetIdEnum::UNDEFINED);
        TmsDataContracts::MetadataRequest request;
        request.url = conditions.endpoint;
        // The whole hash is sent, so a later blocker's request also carries the answers of the
        // groups accepted before it.
        request.metadata = collected;
        // Only an answer without success leads to asking again. An exception here would leave the
        // method with the payment's data still empty.
        if (m_tms->sendMetadata(request).success) {
            ++i;
            continue;
        }

        qDebug() << "== GetPrePaymentDataTransactionHandler: input" << input.key << "refused, asking its group again";
        m_device->display(Exception(Exception::CODE(-1951)), 2000, TransactionStatus::UNDEFINED,
                          AssetIdEnum::UNDEFINED);
        // Back to the first input after the previous blocker: the group that was refused.
        std::size_t restart = 0;
        // The search looks at the input before j, so the refused blocker does not match itself.
        // With blockers at 1 and 3 and a refusal at 3, j=3 checks input 2, j=2 finds blocker 1,
        // and the restart is 2. A refusal at 1 finds no earlier blocker and restarts at 0.
        for (std::size_t j = i; j > 0; --j) {
            if (inputs[j - 1].blocker) {
                restart = j;
                break;
            }
        }
        i = restart;
    }
    data.prePaymentData = collected;
}

QString GetPrePaymentDataTransactionHandler::getUserInputData(const TmsDataContracts::UserInputRequest &input) const
{
    switch (input.type) {
    case UserInputTypeEnum::TEXT: {
        SharedOperationFunctions::getTextualClearDataRequest request;
        request.messageIndex = GetClearDataMessageIndex::ARBITRARY_TEXT;
        request.minSize = input.minSize;
        request.maxSize = input.maxSize;
        request.alphaNumEnabled = true;
        request.description = input.description;
        request.title = input.label;
        return SharedOperationFunctions::getTextualClearData(*m_device, request);
    }
    case UserInputTypeEnum::NUMBER: {
        const std::optional<quint64> number =
            SharedOperationFunctions::getNaturalClearData(*m_device, GetClearDataMessageIndex::ARBITRARY_NUMBER,
                                                          input.minSize, input.maxSize, std::nullopt,
                                                          input.description, input.label);
        // An empty optional is recorded as "0", the same text an entered zero gives.
        return QString::number(number.value_or(0));
    }
    case UserInputTypeEnum::OPTIONS: {
        const int chosen =
            SharedOperationFunctions::getMenuSelection(*m_device, input.label, input.options, std::nullopt, true);
        // The menu's answer counts from 1 and the list from 0: choice 3 reads index 2.
        return input.options.at(chosen - 1);
    }
    case UserInputTypeEnum::DOCUMENT: {
        const auto index = GetClearDataMessageIndex::CPF_OR_CNPJ;
        SharedOperationFunctions::getTextualClearDataRequest request;
        request.messageIndex = index;
        request.minSize = input.minSize;
        request.maxSize = input.maxSize;
        request.alphaNumEnabled = false;
        request.description = input.description;
        request.title = input.label;
        const QString document = SharedOperationFunctions::getTextualClearData(*m_device, request);
        // std::all_of is true for an empty range, hence the separate check for empty text. The
        // explicit range admits ASCII digits only, while QChar::isDigit would also accept those of
        // other scripts.
        const bool digits = !document.isEmpty() && std::all_of(document.cbegin(), document.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        const qsizetype length = document.size();
        // Only the two end lengths pass, nothing between them: with 11 and 14 as the limits, 12
        // digits are refused. A limit without a value counts as 0, which a non-empty document
        // cannot match. The refusal leaves as a cancel and the input is not asked again here.
        if (!digits || (length != GetClearDataMessageIndex::minSize(index).value_or(0)
                        && length != GetClearDataMessageIndex::maxSize(index).value_or(0)))
            throw AbecsResult(AbecsResult::ST_CANCEL);
        return document;
    }
    default:
        throw Exception(Exception::CODE(-1968),
                        QStringLiteral("Unsupported pre-payment input type %1").arg(int(input.type)));
    }
}

} // namespace tarvex
