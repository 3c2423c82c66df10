/*
 * Builds the inputs of a card payment in memory, with no device, gateway or database involved. The
 * two builder functions supply the tables and the sale, PaymentState's member initialisers turn
 * them into a request and its transaction data, and the constructor then fills in what earlier
 * steps of a sale would have produced. The candidate points into the struct's own members, so a
 * PaymentState has to stay where it was constructed while its data is in use.
 */
#pragma once

// A card payment's state as the pay chain leaves it before going online: a chip read of a
// Visa credit card with an online PIN, one candidate, a stored row and pre-payment answers.
// Shared by the mapping and receipt tests.

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <memory>

namespace tarvex::test {

inline TmsDataContracts::EmvTablesResponse paymentTables()
{
    TmsDataContracts::Product visa;
    visa.label = QStringLiteral("Visa Crédito");
    visa.brandCode = CardBrandEnum::VISA;
    visa.paymentType = PaymentType::CREDIT;
    visa.cardRestrictions.maxCvvLength = 3;
    visa.cardRestrictions.supportPositiveConfirmation = false;
    TmsDataContracts::BinRange range;
    // The bounds have ten digits. The fixture's PAN begins with 4111111111, which lies between
    // them, so card and range agree.
    range.begin = 4000000000;
    range.end = 4999999999;
    visa.ranges = {range};

    TmsDataContracts::AcquirerEmvTable stone;
    stone.acquirer = AcquirerEnum::STONE;
    stone.products = {visa};
    // One default Aid is enough: the PaymentState constructor calls front() on this list, which
    // needs at least one element.
    stone.aids = {TmsDataContracts::Aid()};

    TmsDataContracts::EmvTablesResponse tables;
    tables.emvTables = {stone};
    return tables;
}

inline LibDataContracts::PayRequest creditRequest()
{
    LibDataContracts::PayRequest request;
    request.amount = 1000;
    request.currency = 986;
    request.paymentType = PaymentType::CREDIT;
    request.installmentNumber = 3;
    request.installmentType = InstallmentType::MERCHANT;
    request.origin = QStringLiteral("CAIXA-01");
    request.merchantChargeId = QStringLiteral("pedido-77");
    return request;
}

// Card data of the fixture, in clear: what must never reach a log, a row or a receipt.
inline constexpr char kPan[] = "4111111111111234";
// The digits before the '=' separator repeat kPan, so the two must be changed together.
inline constexpr char kTrack2[] = "4111111111111234=30122011234567890";
// The constructor does not place this value anywhere; a test that needs it in the state has to set
// it.
inline constexpr char kCvv[] = "987";

struct PaymentState
{
    TmsDataContracts::EmvTablesResponse tables = paymentTables();
    TmsDataContracts::Merchant merchant;
    TmsDataContracts::AcquirerSetting setting{AcquirerEnum::STONE, QStringLiteral("merchant-on-stone"), true};
    // Members are initialised in declaration order, so tables and merchant must stay declared
    // above request, and request above data.
    PayOperationRequest request{creditRequest(), tables, merchant};
    PayOperationTransactionData data{request, {}, {}};

    PaymentState()
    {
        merchant.fantasyName = QStringLiteral("Padaria Pão Quente");

        // The candidate takes addresses of elements inside tables, and of setting. Replacing or
        // resizing the lists in tables afterwards leaves those pointers dangling.
        const TmsDataContracts::AcquirerEmvTable &table = tables.emvTables.front();
        data.candidates << PaymentCurrentSelectionData{&table, &setting, &table.products.front(),
                                                       &table.products.front().ranges.front(), &table.aids.front()};

        auto info = std::make_unique<GetTerminalInfoResponse>();
        info->deviceType = DeviceType::Pinpad;
        info->model = QStringLiteral("PPC930");
        info->osVersion = QStringLiteral("OS 1.0");
        info->specVersion = QStringLiteral("2.12");
        info->serialNumber = QStringLiteral("SN-0001");
        info->manufacturerName = QStringLiteral("Acme");
        info->manufacturerVersion = QStringLiteral("1.2.3");
        info->kernelVersion = QStringLiteral("K1");
        data.terminalInfo = std::move(info);

        Models::CardData &card = data.cardData;
        card.track2 = QString::fromLatin1(kTrack2);
        card.cardEntryType = EntryType::EMV;
        card.applicationType = PaymentType::CREDIT;
        card.brand = CardBrandEnum::VISA;
        card.panSequenceNumber = QStringLiteral("01");
        card.cardHolderName = QStringLiteral("JOAO DA SILVA");
        card.aid = QStringLiteral("A0000000031010");
        card.applicationLabel = QStringLiteral("VISA CREDITO");
        card.emvTags = QStringLiteral("9F2608AABBCCDDEEFF0011");
        // Starts with the same 22 characters as emvTags and then goes on, so an output shows which
        // of the two was used.
        card.emvTags1Ac = QStringLiteral("9F2608AABBCCDDEEFF0011500B5649534120435245444954");

        data.pinOnline = true;
        data.pinBlock = QStringLiteral("0123456789ABCDEF");
        data.ksn = QStringLiteral("FFFF9876543210E00001");
        data.pinEncryptionType = EncryptionKeyTypeEnum::DUKPT_TDES;

        // The row lives in memory: its id is set by hand and no insert is made.
        data.transaction = std::make_shared<Entities::Transaction>();
        data.transaction->setId(1);
        data.transaction->setmerchantChargeId(QStringLiteral("mc-1"));
        data.transaction->setmerchantTransactionId(QStringLiteral("mt-1"));
        data.transaction->setoperationStatus(OperationStatus::PENDING);

        data.prePaymentData.insert(QStringLiteral("placa"), QStringLiteral("ABC1234"));
    }
};

} // namespace tarvex::test
