#pragma once

// What the cancel-chain tests share: the terminal's EMV tables with one product for the test
// card, the test card as the PIN pad reads it, the gateway's charge of the stored sale, and host
// callbacks that count the receipts printed. Header-only.

#include "RecordingCallbacks.h"
#include "StoredTransactionRows.h"

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"

#include "TarvexCommon/Models/CardData.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvex::test {

inline const QString kSaleNsu = QStringLiteral("000000123");
inline const QString kSaleChargeId = QStringLiteral("7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30");
inline const QString kCardPan = QStringLiteral("5453010000000018");
inline const QString kCardTrack1 = QStringLiteral("B5453010000000018^CLIENTE/SIMULADO          ^3012201100000000000000");
inline const QString kCardTrack2 = QStringLiteral("5453010000000018=30122011000000000000");
inline const QString kCardCvv = QStringLiteral("737");

// The simulator acquirer's table with one credit product for the test card's BIN; the product's
// card rules as given.
inline TmsDataContracts::EmvTablesResponse cancelTables(const TmsDataContracts::CardRestrictions &rules = {})
{
    TmsDataContracts::Product product;
    product.label = QStringLiteral("Mastercard Crédito");
    product.brandCode = CardBrandEnum::MASTERCARD;
    product.paymentType = PaymentType::CREDIT;
    product.cardRestrictions = rules;
    TmsDataContracts::BinRange range;
    range.begin = 5453010000;
    range.end = 5453019999;
    product.ranges = {range};

    TmsDataContracts::AcquirerEmvTable table;
    table.acquirer = AcquirerEnum::SIMULATOR;
    table.tableVersion = QStringLiteral("0000000042");
    table.acquirerIndex = 1;
    table.products = {product};

    TmsDataContracts::EmvTablesResponse tables;
    tables.emvTables = {table};
    return tables;
}

// The test card, read from its stripe.
inline Models::CardData stripeCard(EntryType::CODE entryType = EntryType::MAGNETIC_STRIPE)
{
    Models::CardData card;
    card.cardEntryType = entryType;
    card.track1 = kCardTrack1;
    card.track2 = kCardTrack2;
    card.pan = kCardPan;
    return card;
}

// The gateway's charge of the stored sale: an approved, captured credit sale of 1000 on the
// simulator acquirer, confirmed (no completion needed), with its receipt lines.
inline GatewayDataContracts::Charge saleCharge(EntryType::CODE entryMode = EntryType::MAGNETIC_STRIPE)
{
    GatewayDataContracts::Charge charge;
    charge.id = kSaleChargeId;
    charge.nsu = kSaleNsu;
    charge.merchantChargeId = QStringLiteral("SALE-1");
    charge.chargeStatus = ChargeStatus::AUTHORIZED;
    GatewayDataContracts::TransactionResult &t = charge.transactions;
    t.card.cardNumber = QStringLiteral("545301******0018");
    t.card.entryMode = entryMode;
    t.card.brand = CardBrandEnum::MASTERCARD;
    t.isApproved = true;
    t.paymentType = PaymentType::CREDIT;
    t.installmentNumber = 1;
    t.amount = 1000;
    t.isCapture = true;
    t.acquirer = AcquirerEnum::SIMULATOR;
    t.merchantTransactionId = QStringLiteral("1");
    t.creationDateTime = QStringLiteral("2021-04-01T10:00:00.000");
    t.captureDateTime = QStringLiteral("2021-04-01T10:00:00.000");
    t.merchantReceipt = {QStringLiteral("LOJA TESTE"), QStringLiteral("VIA LOJISTA $PAN"),
                         QStringLiteral("NSU: 000000123")};
    t.cardholderReceipt = {QStringLiteral("LOJA TESTE"), QStringLiteral("VIA CLIENTE $PAN")};
    return charge;
}

inline GatewayDataContracts::ChargeResponse chargeAnswer(const GatewayDataContracts::Charge &charge)
{
    GatewayDataContracts::ChargeResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    answer.charge = std::make_shared<GatewayDataContracts::Charge>(charge);
    return answer;
}

// The gateway's answer that it cancelled the charge.
inline GatewayDataContracts::CancelResponse cancelledAnswer(bool withCharge = true)
{
    GatewayDataContracts::CancelResponse answer;
    answer.success = true;
    answer.canceled = true;
    answer.statusCode = 200;
    if (withCharge) {
        GatewayDataContracts::Charge charge = saleCharge();
        charge.chargeStatus = ChargeStatus::CANCELED;
        charge.transactions.isCanceled = true;
        charge.transactions.canceledDateTime = QStringLiteral("2021-04-02T09:00:00.000");
        charge.transactions.merchantReceipt = {QStringLiteral("CANCELAMENTO"), QStringLiteral("VIA LOJISTA $PAN")};
        charge.transactions.cardholderReceipt = {QStringLiteral("CANCELAMENTO"), QStringLiteral("VIA CLIENTE $PAN")};
        answer.charge = std::make_shared<GatewayDataContracts::Charge>(charge);
    }
    return answer;
}

// Host callbacks that keep every receipt handed over for printing; `onPrint` may throw.
class ReceiptCallbacks : public RecordingCallbacks
{
public:
    void printReceipt(const QStringList &merchantLines, const QStringList &cardholderLines) override
    {
        {
            std::lock_guard lock(m_receiptMutex);
            printed.emplace_back(merchantLines, cardholderLines);
        }
        if (onPrint)
            onPrint();
    }

    std::vector<std::pair<QStringList, QStringList>> printed;
    std::function<void()> onPrint;

private:
    std::mutex m_receiptMutex;
};

// A cancellation (or reversal) of the sale's NSU.
inline LibDataContracts::CancelRequest cancelRequest(const QString &nsu, bool reversal = false,
                                                     const QString &cvv = QString())
{
    LibDataContracts::CancelRequest request;
    request.nsu = nsu;
    request.isReversal = reversal;
    request.cvv = cvv;
    request.reversionReason = reversal ? 5 : 0; // manual undo from the pending charges
    return request;
}

} // namespace tarvex::test
