// Fleet data of ALELO cards (the card's DF70 object, the prompts and menus it asks for) and the
// boarding tax.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/AleloGetAutomobileData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetAutomobileDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetBoardingDataTransactionHandler.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Capture = AleloGetAutomobileData::AleloDataToCapture;
using Cat = AutomobileProductCategoryEnum;
using Prod = AutomobileProductEnum;

// Flattens the products into a list that can be compared in one step. Explicit iterators are used
// because a range-for over a Qt map yields only the values. Order counts in the comparison,
// including the order of products within one category.
QList<std::pair<Cat::CODE, Prod::CODE>> pairs(const Capture &capture)
{
    QList<std::pair<Cat::CODE, Prod::CODE>> list;
    for (auto it = capture.products.cbegin(); it != capture.products.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

// Each byte becomes eight characters, most significant bit first, with leading zeros kept: A0
// gives 1010 0000. The character at position n is therefore bit n of the object, the numbering
// that the layout cases use.
TEST(FleetDf70, ExpandBytes)
{
    EXPECT_EQ(expandBytes(QByteArray::fromHex("A0")), QStringLiteral("10100000"));
    EXPECT_EQ(expandBytes(QByteArray::fromHex("0102")), QStringLiteral("0000000100000010"));
    EXPECT_EQ(expandBytes(QByteArray::fromHex("000080")), QStringLiteral("000000000000000010000000"));
    EXPECT_EQ(expandBytes(QByteArray::fromHex("FFFFFF")), QString(24, u'1'));
}

TEST(FleetDf70, BitLayout)
{
    struct Case
    {
        const char *name;
        const char *df70;
        // A case that writes {} here gets five false values, so it expects no prompt flag at all.
        std::array<bool, 5> flags; // plate, odometer, hour meter, driver code, group 2
        QList<std::pair<Cat::CODE, Prod::CODE>> products;
    };
    // Bits are counted from the left within a group. Groups 2, 3, 4 and 5 begin at bytes 2, 3, 6
    // and 9, counting from 0. In "group 3, bit 10" the byte 20 (0010 0000) is the group's second,
    // so its bit 2 is bit 8 + 2 = 10, DIESEL_S10. In group 4, 82 (1000 0010) sets bits 0 and 6,
    // the first and last products. Objects that end early are accepted, and the absent bits count
    // as unset.
    const Case cases[] = {
        {"F0 and ten zero bytes", "F000000000000000000000", {true, true, true, true, false}, {}},
        {"only two bytes", "5000", {false, true, false, true, false}, {}},
        {"group 3, bits 0 and 2", "000000A00000000000000000", {}, {{Cat::FUEL, Prod::GASOLINE}, {Cat::FUEL, Prod::DIESEL}}},
        {"group 3, bit 10", "000000002000000000000000", {}, {{Cat::FUEL, Prod::DIESEL_S10}}},
        {"group 3 cut short", "00000020", {}, {{Cat::FUEL, Prod::DIESEL}}},
        {"group 4, first and last product", "000000000000820000000000", {},
         {{Cat::OTHER, Prod::CAR_WASH}, {Cat::OTHER, Prod::ARLA_32}}},
        {"group 5, parking", "000000000000000000800000", {}, {{Cat::PARKING, Prod::PARKING}}},
        {"group 2 flag alone", "000080", {false, false, false, false, true}, {}},
        {"bits beyond the layout ignored", "0FFF7F001FFF01FFFF7FFFFF", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Decoding needs no PIN pad, so the object is built without a device and only its parser
        // is called.
        AleloGetAutomobileData alelo(nullptr);
        const Capture capture = alelo.getParametersToCapture(QString::fromLatin1(c.df70));
        EXPECT_EQ(capture.captureLicensePlate, c.flags[0]);
        EXPECT_EQ(capture.captureOdometer, c.flags[1]);
        EXPECT_EQ(capture.captureHourMeter, c.flags[2]);
        EXPECT_EQ(capture.captureLicenseCode, c.flags[3]);
        EXPECT_EQ(capture.group2Flag, c.flags[4]);
        // Also fails on a product that was not expected, since the whole list is compared.
        EXPECT_EQ(pairs(capture), c.products);
    }
}

TEST(FleetDf70, OnlyTheLayoutsBitsCount)
{
    // Every bit set: the four flags, the group-2 flag, 11 fuels, 7 others and parking.
    AleloGetAutomobileData alelo(nullptr);
    // 24 hex digits are 12 bytes, which covers all five groups.
    const Capture all = alelo.getParametersToCapture(QString(24, u'F'));
    EXPECT_TRUE(all.captureLicensePlate && all.captureOdometer && all.captureHourMeter && all.captureLicenseCode);
    EXPECT_TRUE(all.group2Flag);
    EXPECT_EQ(all.products.count(Cat::FUEL), 11);
    EXPECT_EQ(all.products.count(Cat::OTHER), 7);
    EXPECT_EQ(all.products.count(Cat::PARKING), 1);
    // The total of 11 + 7 + 1 shows that no product landed in a category other than the three
    // counted above.
    EXPECT_EQ(all.products.size(), 19);
}

// An ALELO chip card whose DF70 holds `df70` (none when empty).
PayOperationTransactionData &aleloCard(PayFixture &f, const QString &df70, EntryType::CODE entry = EntryType::EMV)
{
    // The caller gets a reference to the data that start() returned, so changes made after this
    // call, such as another brand, are seen by the step under test.
    PayOperationTransactionData &data = f.start();
    data.cardData.cardEntryType = entry;
    data.cardData.brand = CardBrandEnum::ALELO;
    EmvTags tags;
    // An empty string leaves the tag out altogether, which differs from a DF70 that is present but
    // holds only zeros.
    if (!df70.isEmpty())
        tags.add(EmvTags::TAG_DF70, df70);
    // Queued even for entry types that never ask for it; in those cases the answer simply stays
    // unused.
    f.device->queueEmvData(tags);
    return data;
}

TEST(FleetPrompts, FlagsOnlyAskTheFourValues)
{
    PayFixture f;
    PayOperationTransactionData &data = aleloCard(f, QStringLiteral("F000000000000000000000"));
    // The queue is consumed in the order of the prompts: plate, odometer, hour meter, driver code.
    // F0 is 1111 0000, so all four flags are set and each answer is used once.
    for (const char *answer : {"1234", "98765", "321", "007"})
        f.device->queueClearData(QString::fromLatin1(answer));
    GetAutomobileDataTransactionHandler(f.device).handleRequest(data);

    // A fatal check, because the next line indexes the first request.
    ASSERT_EQ(f.device->emvDataRequests.size(), 1u);
    EXPECT_EQ(f.device->emvDataRequests[0].tags.tagList(), QList<EmvTags::EmvTagsCode>{EmvTags::TAG_DF70});
    struct Sent
    {
        GetClearDataMessageIndex::CODE index;
        std::optional<quint8> min, max;
        QString title, description;
    };
    // Plate and driver code carry texts of their own, while odometer and hour meter use the
    // standard texts of their message index. Only the plate has a fixed length, with minimum and
    // maximum both 4.
    const Sent expected[] = {
        {GetClearDataMessageIndex::AUTOMOBILE_LICENSE_PLATE, 4, 4, "PLACA", "Placa do veículo"},
        {GetClearDataMessageIndex::AUTOMOBILE_ODOMETER, 1, 9, GetClearDataMessageIndex::title(GetClearDataMessageIndex::AUTOMOBILE_ODOMETER),
         GetClearDataMessageIndex::description(GetClearDataMessageIndex::AUTOMOBILE_ODOMETER)},
        {GetClearDataMessageIndex::AUTOMOBILE_HOURMETER, 1, 9, GetClearDataMessageIndex::title(GetClearDataMessageIndex::AUTOMOBILE_HOURMETER),
         GetClearDataMessageIndex::description(GetClearDataMessageIndex::AUTOMOBILE_HOURMETER)},
        {GetClearDataMessageIndex::AUTOMOBILE_DRIVER_CODE, 1, 6, "MOTORISTA", "ID do condutor"},
    };
    ASSERT_EQ(f.device->clearDataRequests.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const GetClearDataRequest &sent = f.device->clearDataRequests[i];
        EXPECT_EQ(sent.code, expected[i].index);
        EXPECT_EQ(sent.minSize, expected[i].min);
        EXPECT_EQ(sent.maxSize, expected[i].max);
        EXPECT_EQ(sent.title, expected[i].title);
        EXPECT_EQ(sent.description, expected[i].description);
        EXPECT_FALSE(sent.alphaNumEnabled);
        EXPECT_FALSE(sent.timeout.has_value());
    }
    // No product bit is set, so there is nothing to choose from. Category and product stay
    // UNDEFINED and the quantity is not asked either, which is why four clear-data requests are
    // the full number.
    EXPECT_EQ(f.device->count("MNU"), 0);
    ASSERT_TRUE(data.automobileData);
    EXPECT_EQ(data.automobileData->licensePlate, QStringLiteral("1234"));
    EXPECT_EQ(data.automobileData->odometer, std::optional<quint32>(98765));
    EXPECT_EQ(data.automobileData->hourMeter, std::optional<quint32>(321));
    // Kept as text, so the leading zeros of "007" survive; odometer and hour meter are converted
    // to numbers.
    EXPECT_EQ(data.automobileData->licenseCode, QStringLiteral("007"));
    EXPECT_EQ(data.automobileData->productCategory, Cat::UNDEFINED);
    EXPECT_EQ(data.automobileData->productCode, Prod::UNDEFINED);
    EXPECT_FALSE(data.automobileData->quantity.has_value());
    EXPECT_EQ(data.payRequest.paymentSubType, PaymentSubType::VOUCHER_VEHICLE);
}

TEST(FleetPrompts, MenusForCategoriesAndProducts)
{
    struct Case
    {
        const char *name;
        const char *df70;
        // Menu answers count from 1, so 2 picks the second option, DIESEL in the first case.
        std::vector<int> choices;
        std::vector<std::pair<QString, QStringList>> menus; // title, options
        Cat::CODE category;
        Prod::CODE product;
    };
    // The category menu appears only when the card offers more than one category. Choosing parking
    // there settles the product at once, while choosing fuel leads on to the product menu. A card
    // with parking alone skips the category menu but shows the product menu, although it has just
    // one option.
    const Case cases[] = {
        {"one category, two fuels", "000000A00000000000000000", {2},
         {{"PRODUTO", {"GASOLINA COMUM", "DIESEL"}}}, Cat::FUEL, Prod::DIESEL},
        {"fuel and parking, parking chosen", "000000800000000000800000", {2},
         {{"TIPO DE PRODUTO", {"ABASTECIMENTO", "ESTACIONAMENTO"}}}, Cat::PARKING, Prod::PARKING},
        {"fuel and parking, fuel chosen", "000000800000000000800000", {1, 1},
         {{"TIPO DE PRODUTO", {"ABASTECIMENTO", "ESTACIONAMENTO"}}, {"PRODUTO", {"GASOLINA COMUM"}}}, Cat::FUEL,
         Prod::GASOLINE},
        {"a single product still shows its menu", "000000000000000000800000", {1},
         {{"PRODUTO", {"ESTACIONAMENTO"}}}, Cat::PARKING, Prod::PARKING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        PayOperationTransactionData &data = aleloCard(f, QString::fromLatin1(c.df70));
        for (int choice : c.choices)
            f.device->queueMenu(choice);
        // The quantity is asked after the menus and for every product, parking included.
        f.device->queueClearData(QStringLiteral("40"));
        GetAutomobileDataTransactionHandler(f.device).handleRequest(data);

        // Fatal, since the loop indexes the device's requests by the expected number of menus.
        ASSERT_EQ(f.device->menuRequests.size(), c.menus.size());
        for (std::size_t i = 0; i < c.menus.size(); ++i) {
            EXPECT_EQ(f.device->menuRequests[i].title, c.menus[i].first);
            EXPECT_EQ(f.device->menuRequests[i].options, c.menus[i].second);
            EXPECT_TRUE(f.device->menuRequests[i].forceCallback);
            EXPECT_FALSE(f.device->menuRequests[i].timeout.has_value());
        }
        ASSERT_EQ(f.device->clearDataRequests.size(), 1u); // the quantity only
        EXPECT_EQ(f.device->clearDataRequests[0].code, GetClearDataMessageIndex::AUTOMOBILE_PRODUCT_QUANTITY);
        EXPECT_EQ(f.device->clearDataRequests[0].minSize, std::optional<quint8>(1));
        EXPECT_EQ(f.device->clearDataRequests[0].maxSize, std::optional<quint8>(6));
        EXPECT_EQ(f.device->clearDataRequests[0].title, QStringLiteral("QUANTIDADE"));
        EXPECT_EQ(f.device->clearDataRequests[0].description, QStringLiteral("Quantidade"));
        ASSERT_TRUE(data.automobileData);
        EXPECT_EQ(data.automobileData->productCategory, c.category);
        EXPECT_EQ(data.automobileData->productCode, c.product);
        EXPECT_EQ(data.automobileData->quantity, std::optional<quint32>(40));
        // The first byte of each DF70 here is 00, so no plate or odometer may be asked or filled
        // in.
        EXPECT_TRUE(data.automobileData->licensePlate.isEmpty());
        EXPECT_FALSE(data.automobileData->odometer.has_value());
    }
}

TEST(FleetPrompts, WhenNoFleetDataIsAsked)
{
    struct Case
    {
        const char *name;
        EntryType::CODE entry;
        CardBrandEnum::CODE brand;
        QString df70;
        // Tells whether the step finds an implementation for the card. That takes the EMV entry
        // type and the ALELO brand together; DF70 plays no part, as it is read only afterwards.
        bool implementation;
    };
    // The rows that expect no implementation carry F0, which would ask four values if it were
    // read. The absence of prompts there comes from the entry type or brand, not from an empty
    // request.
    const Case cases[] = {
        {"DF70 absent", EntryType::EMV, CardBrandEnum::ALELO, {}, true},
        {"DF70 asks nothing", EntryType::EMV, CardBrandEnum::ALELO, "000000000000000000000000", true},
        {"contactless chip", EntryType::CONTACTLESS_EMV, CardBrandEnum::ALELO, "F0", false},
        {"stripe", EntryType::MAGNETIC_STRIPE, CardBrandEnum::ALELO, "F0", false},
        {"typed", EntryType::TYPED, CardBrandEnum::ALELO, "F0", false},
        {"another brand", EntryType::EMV, CardBrandEnum::VISA, "F0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        PayOperationTransactionData &data = aleloCard(f, c.df70, c.entry);
        // Replaces the ALELO brand set by aleloCard() before the step looks at it.
        data.cardData.brand = c.brand;
        GetAutomobileDataTransactionHandler step(f.device);
        EXPECT_EQ(bool(step.getImplementation(data)), c.implementation);
        step.handleRequest(data);
        // An absent or all-zero DF70 still costs one query, because the card has to be asked
        // before the step can know that. Without an implementation the card is not asked.
        EXPECT_EQ(f.device->count("GED"), c.implementation ? 1 : 0);
        EXPECT_EQ(f.device->count("GCD") + f.device->count("MNU"), 0);
        // The data object is not created when no value is asked, so its presence means that at
        // least one prompt was due.
        EXPECT_FALSE(data.automobileData);
        // The sub-type depends on the implementation, not on the prompts: an ALELO chip card is
        // marked VOUCHER_VEHICLE even when its DF70 asks nothing.
        EXPECT_EQ(data.payRequest.paymentSubType,
                  c.implementation ? PaymentSubType::VOUCHER_VEHICLE : PaymentSubType::UNDEFINED);
    }
}

// A cancel on the pad leaves the step as an exception carrying the pad's result code. Values typed
// before it stay in the transaction, while the sub-type is still UNDEFINED because the step did
// not finish.
TEST(FleetPrompts, CancelledPromptKeepsWhatWasFilled)
{
    // Opened before both runs, so the log checks at the end cover the plate of the first run and
    // the driver code of the second.
    LogCapture log;
    PayFixture f;
    // 90 is 1001 0000: bits 0 and 3, hence two prompts with the cancel falling on the second.
    PayOperationTransactionData &data = aleloCard(f, QStringLiteral("9000")); // plate and driver code
    f.device->queueClearData(QStringLiteral("4321"));
    f.device->queueClearData(QString(), AbecsResult::ST_CANCEL);
    EXPECT_EQ(thrownCode([&] { GetAutomobileDataTransactionHandler(f.device).handleRequest(data); }),
              AbecsResult::ST_CANCEL);
    ASSERT_TRUE(data.automobileData);
    EXPECT_EQ(data.automobileData->licensePlate, QStringLiteral("4321"));
    EXPECT_TRUE(data.automobileData->licenseCode.isEmpty());
    EXPECT_EQ(data.payRequest.paymentSubType, PaymentSubType::UNDEFINED);

    // A driver code typed is never logged.
    PayOperationTransactionData &again = aleloCard(f, QStringLiteral("1000"));
    // 10 is 0001 0000, the driver code alone, so one answer is enough.
    f.device->queueClearData(QStringLiteral("804417"));
    GetAutomobileDataTransactionHandler(f.device).handleRequest(again);
    EXPECT_EQ(again.automobileData->licenseCode, QStringLiteral("804417"));
    EXPECT_FALSE(log.contains(QStringLiteral("804417")));
    EXPECT_FALSE(log.contains(QStringLiteral("4321")));
    // Shows that the capture was working and that the prompt did log its name; without it, an
    // empty log would satisfy the two checks above.
    EXPECT_TRUE(log.contains(QStringLiteral("== getLicenseCode")));
}

// ---- Boarding tax ------------------------------------------------------------------------------

TEST(BoardingTax, AskedSkippedOrEmpty)
{
    struct Case
    {
        const char *name;
        bool supported;
        quint64 requestTax;
        // Empty optional: no prompt is expected and none is answered. An empty string inside it is
        // another case: the prompt is shown and confirmed with nothing typed.
        std::optional<QString> typed;
        quint64 tax;
        PaymentSubType::CODE subType;
    };
    // The prompt needs a product that supports the tax and a request that brings none. The
    // sub-type becomes IATA only when the prompt was shown, even if it was left empty and the tax
    // stays 0. A tax of 700 in the request is kept as it is, without a prompt and without the
    // sub-type. Typed digits are taken unscaled: "1500" gives 1500.
    const Case cases[] = {
        {"asked", true, 0, QStringLiteral("1500"), 1500, PaymentSubType::IATA},
        {"left empty", true, 0, QString(), 0, PaymentSubType::IATA},
        {"brought by the request", true, 700, {}, 700, PaymentSubType::UNDEFINED},
        {"product without a boarding tax", false, 0, {}, 0, PaymentSubType::UNDEFINED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        // The support flag belongs to the product, and the transaction reaches it through the
        // candidate of the same name set below.
        f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.supportBoardingTaxFee = c.supported;
        if (c.typed)
            f.device->queueClearData(*c.typed);
        LibDataContracts::PayRequest pay;
        pay.boardingAmount = c.requestTax;
        PayOperationTransactionData &data = f.start(pay);
        data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
        GetBoardingDataTransactionHandler(f.device).handleRequest(data);
        EXPECT_EQ(data.payRequest.boardingAmount, c.tax);
        EXPECT_EQ(data.payRequest.paymentSubType, c.subType);
        // Counted in the cases without a prompt too, where a request to the pad would be a
        // mistake.
        EXPECT_EQ(f.device->count("GCD"), c.typed ? 1 : 0);
        if (c.typed) {
            const GetClearDataRequest &sent = f.device->clearDataRequests[0];
            EXPECT_EQ(sent.code, GetClearDataMessageIndex::BOARDING_AMOUNT);
            // No size limits are sent for this prompt, unlike the fleet prompts with their
            // explicit minimum and maximum.
            EXPECT_FALSE(sent.minSize.has_value());
            EXPECT_FALSE(sent.maxSize.has_value());
            EXPECT_EQ(sent.title, GetClearDataMessageIndex::title(GetClearDataMessageIndex::BOARDING_AMOUNT));
        }
    }
}

} // namespace
