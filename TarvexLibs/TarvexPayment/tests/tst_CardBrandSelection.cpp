// The card-brand step: BIN ranges to products, candidates across acquirer tables, the chip's
// AID, the payment-type choice and the sub-type filters.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardBrandTransactionHandler.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Handler = GetCardBrandTransactionHandler;
// The search compares plain numbers, so range bounds in these tests have the same ten digits as
// this prefix. Bounds such as 4999999999 exceed 4294967295, the 32-bit maximum, which is why the
// type is quint64.
constexpr quint64 kBin = 4111111111;

TmsDataContracts::BinRange range(quint64 begin, quint64 end, bool special = false)
{
    TmsDataContracts::BinRange r;
    r.begin = begin;
    r.end = end;
    r.isSpecial = special;
    return r;
}

// All three entry methods are allowed, so a card restriction cannot be the reason a product is
// missing from a result; only ranges, type and brand differ between cases.
TmsDataContracts::Product product(const char *label, PaymentType::CODE type, CardBrandEnum::CODE brand,
                                  std::vector<TmsDataContracts::BinRange> ranges)
{
    TmsDataContracts::Product p;
    p.label = QString::fromLatin1(label);
    p.paymentType = type;
    p.brandCode = brand;
    p.ranges = std::move(ranges);
    p.cardRestrictions.allowIcc = p.cardRestrictions.allowMagneticStripe = p.cardRestrictions.allowContactless = true;
    return p;
}

// QHash iterates in no defined order, so the labels are sorted before they are compared. An
// expected list with more than one label must therefore be written in alphabetical order. The
// entries hold pointers, so the products must still be alive here.
QStringList labels(const QHash<PaymentType::CODE, Handler::ProductAndRange> &found)
{
    QStringList names;
    for (const auto &entry : found)
        names << entry.first->label;
    names.sort();
    return names;
}

TEST(CardBrandRanges, ProductsByBinRange)
{
    const auto C = PaymentType::CREDIT;
    const auto D = PaymentType::DEBIT;
    const auto VISA = CardBrandEnum::VISA;
    const auto ELO = CardBrandEnum::ELO;
    struct Case
    {
        const char *name;
        std::vector<TmsDataContracts::Product> products;
        QStringList expected;
    };
    // Width decides between ordinary ranges: 4111000000 to 4111999999 spans 999999 and beats
    // 4000000000 to 4999999999, which spans 999999999. In the case about the first matching range,
    // the exact range 4111111111 is listed second and is ignored, so that product ranks by its
    // wide range and loses to 4100000000 to 4199999999.
    const Case cases[] = {
        {"special range wins over a narrower ordinary one",
         {product("ordinary", C, VISA, {range(4111111111, 4111111111)}),
          product("special", D, VISA, {range(4000000000, 4999999999, true)})},
         {"special"}},
        {"ordinary ranges when no special one holds the card",
         {product("ordinary", C, VISA, {range(4000000000, 4999999999)}),
          product("special elsewhere", D, VISA, {range(5000000000, 5999999999, true)})},
         {"ordinary"}},
        {"narrower of one type wins regardless of order",
         {product("wide", C, VISA, {range(4000000000, 4999999999)}),
          product("narrow", C, VISA, {range(4111000000, 4111999999)})},
         {"narrow"}},
        {"equal widths: the earlier product",
         {product("first", C, VISA, {range(4111000000, 4111999999)}),
          product("second", C, VISA, {range(4111000000, 4111999999)})},
         {"first"}},
        {"two brands: the one of the narrowest range",
         {product("visa credit", C, VISA, {range(4000000000, 4999999999)}),
          product("elo debit", D, ELO, {range(4111000000, 4111999999)})},
         {"elo debit"}},
        {"two brands, equal widths: the brand met first",
         {product("visa credit", C, VISA, {range(4111000000, 4111999999)}),
          product("elo debit", D, ELO, {range(4111000000, 4111999999)})},
         {"visa credit"}},
        {"one per type, both of the brand",
         {product("visa credit", C, VISA, {range(4000000000, 4999999999)}),
          product("visa debit", D, VISA, {range(4000000000, 4999999999)})},
         {"visa credit", "visa debit"}},
        {"only a product's first matching range counts",
         {product("wide first", C, VISA, {range(4000000000, 4999999999), range(4111111111, 4111111111)}),
          product("middle", C, VISA, {range(4100000000, 4199999999)})},
         {"middle"}},
        {"range bounds are inclusive",
         {product("ends at the card", C, VISA, {range(4000000000, kBin)}),
          product("starts at the card", D, VISA, {range(kBin, 4999999999)})},
         {"ends at the card", "starts at the card"}},
        {"nothing holds the card", {product("other", C, VISA, {range(5000000000, 5999999999)})}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<const TmsDataContracts::Product *> pointers;
        // The loop variable must be a reference: with a copy, every pointer would hold the address
        // of a loop local that is gone by the time of the search.
        for (const auto &p : c.products)
            pointers << &p;
        EXPECT_EQ(labels(Handler::getProductsByBinRange(pointers, kBin)), c.expected);
    }
}

// The search returns the first range in list order that holds the number and whose special flag
// equals the last argument; width plays no part. For 4, all three ranges match by number, yet
// false gives the first and true the second. For 7 the first range has already ended at 5, so the
// third is returned. 9 is still inside 3 to 9, while 10 is outside. Results are compared by
// address, so they must point into the caller's vector.
TEST(CardBrandRanges, SearchBinRangeFlagAndOrder)
{
    const std::vector<TmsDataContracts::BinRange> ranges = {range(1, 5), range(3, 9, true), range(2, 8)};
    EXPECT_EQ(Handler::searchBinRange(ranges, 4, false), &ranges[0]);
    EXPECT_EQ(Handler::searchBinRange(ranges, 4, true), &ranges[1]);
    EXPECT_EQ(Handler::searchBinRange(ranges, 7, false), &ranges[2]);
    EXPECT_EQ(Handler::searchBinRange(ranges, 9, true), &ranges[1]);
    EXPECT_EQ(Handler::searchBinRange(ranges, 10, true), nullptr);
    EXPECT_EQ(Handler::searchBinRange({}, 4, false), nullptr);
}

// A Visa card swiped, on the simulator's tables (Visa credit and Visa debit).
PayOperationTransactionData &swiped(PayFixture &f, PaymentType::CODE type,
                                    PaymentSubType::CODE subType = PaymentSubType::UNDEFINED,
                                    EntryType::CODE entry = EntryType::MAGNETIC_STRIPE)
{
    LibDataContracts::PayRequest pay;
    pay.paymentType = type;
    pay.paymentSubType = subType;
    PayOperationTransactionData &data = f.start(pay);
    data.cardData.track1 = TestCards::track1(TestCards::visa);
    data.cardData.track2 = TestCards::track2(TestCards::visa);
    // The tracks are the same for every entry type, so a test that passes another one changes only
    // how the card is said to have been read.
    data.cardData.cardEntryType = entry;
    return data;
}

TEST(CardBrandSelection, SwipedCardTakesTheRequestedType)
{
    PayFixture f;
    PayOperationTransactionData &data = swiped(f, PaymentType::CREDIT);
    Handler(f.device).handleRequest(data);
    // The tables hold a credit and a debit product for this card; the requested type cuts the
    // candidates down to one.
    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.candidates[0].product->label, QStringLiteral("VISA CREDITO"));
    EXPECT_EQ(data.candidates[0].acquirerSettings->merchantIdOnAcquirer, QStringLiteral("000000000000001"));
    // A swipe involves no chip application, so the candidate carries no AID.
    EXPECT_EQ(data.candidates[0].aid, nullptr);
    EXPECT_EQ(data.payRequest.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(data.cardData.brand, CardBrandEnum::VISA);
    EXPECT_EQ(data.cardData.applicationType, PaymentType::CREDIT);
    ASSERT_EQ(f.device->displays.size(), 1u);
    // The heading is padded with spaces to 16 characters, so the label starts at the 17th, on the
    // second row of a display 16 characters wide.
    EXPECT_EQ(f.device->displays[0].text, QStringLiteral("SELECIONADO:    VISA CREDITO"));
    EXPECT_EQ(f.device->displays[0].waitMs, 2000);
    EXPECT_EQ(f.device->displays[0].status, TransactionStatus::UNDEFINED);
    EXPECT_EQ(f.device->displays[0].asset, AssetIdEnum::UNDEFINED);
}

TEST(CardBrandSelection, LabelShownOnlyForASwipe)
{
    for (const EntryType::CODE entry : {EntryType::TYPED, EntryType::CONTACTLESS_MAGNETIC_STRIPE}) {
        PayFixture f;
        // Products are opened to contactless so that the second entry type of the loop is not
        // refused by a card restriction. Both loops go by reference, since changing copies would
        // leave the fixture's tables as they were.
        for (auto &table : f.tables.emvTables)
            for (auto &p : table.products)
                p.cardRestrictions.allowContactless = true;
        PayOperationTransactionData &data = swiped(f, PaymentType::DEBIT, PaymentSubType::UNDEFINED, entry);
        Handler(f.device).handleRequest(data);
        EXPECT_EQ(data.candidates.first().product->label, QStringLiteral("VISA DEBITO"));
        EXPECT_TRUE(f.device->displays.empty());
    }
}

TEST(CardBrandSelection, PaymentTypeChoice)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE requested;
        std::vector<QString> products; // kept from the simulator's tables; the others are dropped
        // The menu answer to queue, or empty when no menu is expected. Answers count from 1: with
        // the options CREDITO and DEBITO, 2 picks debit. -1 stands for leaving the menu.
        std::optional<int> menu;
        // The code of the exception expected from the handler; 0 means that none is thrown.
        int code;
        QString chosen;
        // The type left in the request afterwards. It is rewritten only when a choice succeeds:
        // ASK_USER becomes DEBIT after the menu answer 2, but stays ASK_USER when the menu is
        // left.
        PaymentType::CODE requestAfter;
        int menus;
    };
    // The card is known in every case here, so a missing type gives -1966, unlike the -1965 thrown
    // when no product is found for the card at all.
    const Case cases[] = {
        {"debit without a debit or voucher product", PaymentType::DEBIT, {"VISA CREDITO"}, {}, -1966, {}, PaymentType::DEBIT, 0},
        {"credit asked, only debit", PaymentType::CREDIT, {"VISA DEBITO"}, {}, -1966, {}, PaymentType::CREDIT, 0},
        {"ask with two types shows the menu", PaymentType::ASK_USER, {"VISA CREDITO", "VISA DEBITO"}, 2, 0,
         "VISA DEBITO", PaymentType::DEBIT, 1},
        {"ask with one type needs no menu", PaymentType::ASK_USER, {"VISA DEBITO"}, {}, 0, "VISA DEBITO",
         PaymentType::DEBIT, 0},
        {"menu left", PaymentType::ASK_USER, {"VISA CREDITO", "VISA DEBITO"}, -1, 13, {}, PaymentType::ASK_USER, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        auto &products = f.table().products;
        std::erase_if(products, [&c](const TmsDataContracts::Product &p) {
            return std::find(c.products.begin(), c.products.end(), p.label) == c.products.end();
        });
        if (c.menu)
            f.device->queueMenu(*c.menu);
        PayOperationTransactionData &data = swiped(f, c.requested);
        EXPECT_EQ(thrownCode([&] { Handler(f.device).handleRequest(data); }), c.code);
        EXPECT_EQ(f.device->count("MNU"), c.menus);
        // The candidate is read only after a success, because first() must not be called on an
        // empty list and a failure does not promise a candidate.
        if (c.code == 0)
            EXPECT_EQ(data.candidates.first().product->label, c.chosen);
        EXPECT_EQ(data.payRequest.paymentType, c.requestAfter);
        // The index is valid only if a menu was shown, hence the condition.
        if (c.menus)
            EXPECT_EQ(f.device->menuRequests[0].options, QStringList({"CREDITO", "DEBITO"}));
    }
}

// With no debit product left, a debit request falls back to the voucher product, and both the
// request and the card data are rewritten to VOUCHER. Later steps thus see the type actually used,
// not the one asked for.
TEST(CardBrandSelection, DebitTakenAsVoucher)
{
    PayFixture f;
    // This reference points into the product list. Both edits must come before the erase below,
    // which shifts elements and may leave the reference invalid or naming another product.
    TmsDataContracts::Product &voucher = f.product(QStringLiteral("VISA DEBITO"));
    voucher.label = QStringLiteral("VISA VOUCHER");
    voucher.paymentType = PaymentType::VOUCHER;
    std::erase_if(f.table().products, [](const auto &p) { return p.label == QStringLiteral("VISA CREDITO"); });
    PayOperationTransactionData &data = swiped(f, PaymentType::DEBIT);
    Handler(f.device).handleRequest(data);
    EXPECT_EQ(data.candidates.first().product->label, QStringLiteral("VISA VOUCHER"));
    EXPECT_EQ(data.payRequest.paymentType, PaymentType::VOUCHER);
    EXPECT_EQ(data.cardData.applicationType, PaymentType::VOUCHER);
}

TEST(CardBrandSelection, SameTypeInTwoTablesLaterTableFirst)
{
    PayFixture f;
    // A full copy, so the new acquirer and the " 2" suffixes do not touch the first table. The BIN
    // ranges stay equal, and both tables therefore offer a credit product for the card.
    TmsDataContracts::AcquirerEmvTable second = f.table();
    second.acquirer = AcquirerEnum::CODE(7);
    for (auto &p : second.products)
        p.label += QStringLiteral(" 2");
    f.tables.emvTables.push_back(second);
    PayOperationTransactionData &data = swiped(f, PaymentType::CREDIT);
    Handler(f.device).handleRequest(data);
    ASSERT_EQ(data.candidates.size(), 2);
    EXPECT_EQ(data.candidates[0].product->label, QStringLiteral("VISA CREDITO 2"));
    EXPECT_EQ(data.candidates[0].acquirerSettings, nullptr); // the merchant has no setting for it
    EXPECT_EQ(data.candidates[1].product->label, QStringLiteral("VISA CREDITO"));
    // The label shown is that of the first candidate, so the order of the tables also decides what
    // the cardholder reads.
    EXPECT_EQ(f.device->displays.at(0).text, QStringLiteral("SELECIONADO:    VISA CREDITO 2"));
}

TEST(CardBrandSelection, SubTypeFilterAndPrivateLabel)
{
    {
        // IATA asked: products without IATA are not considered at all.
        PayFixture f;
        PayOperationTransactionData &data = swiped(f, PaymentType::CREDIT, PaymentSubType::IATA);
        // The sub-type filter runs ahead of the type choice: the credit product exists but lacks
        // IATA, so the result is -1965, as for an unknown card, and not -1966.
        EXPECT_EQ(thrownCode([&] { Handler(f.device).handleRequest(data); }), -1965);
        f.product(QStringLiteral("VISA CREDITO")).paymentSubTypes = {PaymentSubType::IATA};
        PayOperationTransactionData &again = swiped(f, PaymentType::CREDIT, PaymentSubType::IATA);
        Handler(f.device).handleRequest(again);
        EXPECT_EQ(again.candidates.first().product->label, QStringLiteral("VISA CREDITO"));
        EXPECT_EQ(again.payRequest.paymentSubType, PaymentSubType::IATA);
    }
    {
        PayFixture f;
        // No sub-type is requested here. The one of the chosen product is written into the
        // request, which the debit run below must not inherit: its product has no private label,
        // so the sub-type stays UNDEFINED.
        f.product(QStringLiteral("VISA CREDITO")).paymentSubTypes = {PaymentSubType::PRIVATE_LABEL};
        PayOperationTransactionData &data = swiped(f, PaymentType::CREDIT);
        Handler(f.device).handleRequest(data);
        EXPECT_EQ(data.payRequest.paymentSubType, PaymentSubType::PRIVATE_LABEL);
        PayOperationTransactionData &debit = swiped(f, PaymentType::DEBIT);
        Handler(f.device).handleRequest(debit);
        EXPECT_EQ(debit.payRequest.paymentSubType, PaymentSubType::UNDEFINED);
    }
}

TEST(CardBrandSelection, UnknownCardAndFailedValidationOfASwipe)
{
    PayFixture f;
    LibDataContracts::PayRequest pay;
    pay.paymentType = PaymentType::CREDIT;
    PayOperationTransactionData &data = f.start(pay);
    // No range in the tables holds this number, so the search ends without a product.
    data.cardData.track2 = TestCards::track2(QStringLiteral("9999999999999995"));
    data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
    const auto unknown = thrown<Exception>([&] { Handler(f.device).handleRequest(data); });
    // Stops the test when nothing was thrown, since the lines below dereference the result.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code, -1965);
    EXPECT_EQ(unknown->displayMessage(), pinpad(QStringLiteral("     CARTÃO       NÃO SUPORTADO")));

    // The swipe is checked against every candidate before the choice, which stays in place.
    for (auto &p : f.table().products)
        p.cardRestrictions.allowMagneticStripe = false;
    PayOperationTransactionData &refused = swiped(f, PaymentType::CREDIT);
    EXPECT_EQ(thrownCode([&] { Handler(f.device).handleRequest(refused); }), -1977);
    // Both Visa products are still listed, whereas a completed credit choice would have left one.
    // This shows that validation failed before the type was applied.
    EXPECT_EQ(refused.candidates.size(), 2);
    EXPECT_EQ(refused.payRequest.paymentType, PaymentType::CREDIT);
    EXPECT_TRUE(f.device->displays.empty());
}

// ---- Chip cards -------------------------------------------------------------------------------

// The simulator's tables with the first AID (Visa credit) at PIN-pad position (8, 1) and a chip
// read that reports that position.
PayOperationTransactionData &chipRead(PayFixture &f, PaymentType::CODE requested, PaymentType::CODE reported,
                                      QMap<quint8, quint16> records = {{8, 1}})
{
    // The key is the acquirer index and the value the record number, the same layout as the
    // positions in the chip response, so the two can be matched.
    f.table().aids.front().tableRecords = {{8, 1}};
    LibDataContracts::PayRequest pay;
    pay.paymentType = requested;
    PayOperationTransactionData &data = f.start(pay);
    data.cardData.pan = QString::fromLatin1(TestCards::visa);
    data.cardData.cardEntryType = EntryType::EMV;
    // What the chip reported is kept apart from what the request asked for, so tests can make the
    // two differ.
    data.cardData.applicationType = reported;
    data.getCardResponse = std::make_unique<GetCardResponse>();
    data.getCardResponse->acquirerRecords = records;
    return data;
}

TEST(CardBrandChip, AidByPinpadPosition)
{
    struct Case
    {
        const char *name;
        bool tlv;
        QMap<quint8, quint16> records;
        bool found;
    };
    // QMap iterates in key order. With {3, 9} and {8, 1}, the fixed form takes index 3 first,
    // finds no AID at that position and does not go on to 8. The TLV form looks up the table's
    // index 8 directly and gets record 1. When only {3, 1} is reported, index 8 is absent and the
    // record becomes 0, which no AID has, even though the number 1 would match.
    const Case cases[] = {
        {"fixed form: the first position reported", false, {{8, 1}}, true},
        {"fixed form: lowest acquirer index first", false, {{3, 9}, {8, 1}}, false},
        {"fixed form: nothing reported", false, {}, false},
        {"TLV form: the table's own acquirer index", true, {{3, 9}, {8, 1}}, true},
        {"TLV form: position absent gives record 0", true, {{3, 1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        f.device->terminalInfo().tlvSupported = c.tlv;
        PayOperationTransactionData &data = chipRead(f, PaymentType::CREDIT, PaymentType::CREDIT, c.records);
        const TmsDataContracts::Aid *aid = Handler(f.device).getAidByPinpadTableRecord(data, f.table());
        // The comparison is by address: the result must be the fixture's own entry, not an equal
        // copy.
        EXPECT_EQ(aid, c.found ? &f.table().aids.front() : nullptr);
        const int code = thrownCode([&] { Handler(f.device).handleRequest(data); });
        // There is only one table, so when its AID is not found no candidate remains and the
        // handler fails with -1965.
        EXPECT_EQ(code, c.found ? 0 : -1965);
        if (c.found)
            EXPECT_EQ(data.candidates.first().aid, &f.table().aids.front());
    }
}

// The request asks for a choice, but the type reported by the chip settles it and is written into
// the request. ASK_USER as the reported type counts as no report, and only then does the menu
// appear.
TEST(CardBrandChip, ReportedTypeDecidesWithoutAMenu)
{
    PayFixture f;
    PayOperationTransactionData &data = chipRead(f, PaymentType::ASK_USER, PaymentType::DEBIT);
    Handler(f.device).handleRequest(data);
    EXPECT_EQ(f.device->count("MNU"), 0);
    EXPECT_EQ(data.candidates.first().product->label, QStringLiteral("VISA DEBITO"));
    EXPECT_EQ(data.payRequest.paymentType, PaymentType::DEBIT);
    EXPECT_TRUE(f.device->displays.empty()); // a chip card shows no label

    // The chip reported nothing: the cardholder chooses.
    PayFixture g;
    g.device->queueMenu(1);
    PayOperationTransactionData &asked = chipRead(g, PaymentType::ASK_USER, PaymentType::ASK_USER);
    Handler(g.device).handleRequest(asked);
    EXPECT_EQ(g.device->count("MNU"), 1);
    EXPECT_EQ(asked.candidates.first().product->label, QStringLiteral("VISA CREDITO"));
}

TEST(CardBrandChip, TableWithoutTheAidContributesNothing)
{
    PayFixture f;
    TmsDataContracts::AcquirerEmvTable second = f.table();
    second.acquirer = AcquirerEnum::CODE(7);
    // The copied products still hold the card's BIN, so only the AID position can exclude this
    // table: its AIDs sit at (9, 1) while the chip reports (8, 1).
    for (auto &aid : second.aids)
        aid.tableRecords = {{9, 1}};
    // The table is added before the handler runs because candidates point into this list, and
    // growing it later could move the tables and leave those pointers dangling.
    f.tables.emvTables.push_back(second);
    PayOperationTransactionData &data = chipRead(f, PaymentType::CREDIT, PaymentType::CREDIT);
    Handler(f.device).handleRequest(data);
    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.candidates.first().acquirerEmvTable, &f.table(0));
}

} // namespace
