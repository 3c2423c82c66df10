// Which PIN-pad key encrypts a payment's PIN and card data: the first acceptable slot of the
// acquirer that the PIN pad holds.

#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexCommon/Errors/Exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tarvex;

namespace {

using KeyMap = GetTerminalInfoResponse::KeyMap;

// A simulated PIN pad whose key inventory the test sets, counting the inventory queries.
class KeyInventoryDevice : public PaymentDeviceSimulator
{
public:
    KeyInventoryDevice() : PaymentDeviceSimulator(nullptr, nullptr) {}

    // Counts the query, then delegates to the simulator, so the answer is still built from
    // whatever setKeys() stored. Each selection is expected to raise the count by exactly one.
    GetTerminalInfoResponse getTerminalInfo() override
    {
        ++queries;
        return PaymentDeviceSimulator::getTerminalInfo();
    }

    // Replaces both inventories as a whole, so keys from an earlier call do not linger. A KeyMap
    // goes from key type to key index and can hold several indexes under one type, as {MKWK_TDES,
    // 3} and {MKWK_TDES, 4} in the cases below.
    void setKeys(const KeyMap &pinKeys, const KeyMap &dataKeys)
    {
        terminalInfo().pinEncryptionKeys = pinKeys;
        terminalInfo().dataEncryptionKeys = dataKeys;
    }

    int queries = 0;
};

// The working key is derived from the index, "WK5" for index 5, so it is never empty. That sets a
// slot of the table apart from the default slot, whose working key is empty.
TmsDataContracts::Encryption slot(quint8 index, EncryptionKeyTypeEnum::CODE type, bool pin, quint8 priority)
{
    TmsDataContracts::Encryption s;
    s.keyIndex = index;
    s.encryptionType = type;
    s.pin = pin;
    s.priority = priority;
    s.workingKey = QStringLiteral("WK%1").arg(index);
    return s;
}

constexpr auto MKWK_DES = EncryptionKeyTypeEnum::MKWK_DES;
constexpr auto MKWK_TDES = EncryptionKeyTypeEnum::MKWK_TDES;
constexpr auto DUKPT_TDES = EncryptionKeyTypeEnum::DUKPT_TDES;

TEST(EncryptionSelection, FirstListedSlotThePinPadHolds)
{
    struct Case
    {
        const char *name;
        // Slots stand in ascending priority number in each case, so list order and priority order
        // agree. The lower number is the preferred one: 1 wins over 2 when both are held.
        std::vector<TmsDataContracts::Encryption> keySlots;
        KeyMap pinKeys;
        KeyMap dataKeys;
        bool pin;
        // The chosen key index, or the error code.
        std::optional<int> index;
        // Compared only when the selection throws, which is expected when index is empty; the
        // successful cases leave it at 0.
        int error = 0;
    };
    // A slot is chosen when its pin flag fits the purpose and the pad's inventory for that purpose
    // holds its index under the same key type. In "index held under another key type", slot 3 is
    // MKWK_TDES but the pad has index 3 only as DUKPT_TDES, so slot 4 is taken. With nothing
    // acceptable the error is -1988 for a PIN and -1944 for data.
    const std::vector<Case> cases = {
        {"PIN slot among a data slot", {slot(1, MKWK_TDES, false, 1), slot(5, MKWK_DES, true, 2)},
         {{MKWK_DES, 5}}, {{MKWK_TDES, 1}}, true, 5},
        {"data slot among a PIN slot", {slot(1, MKWK_TDES, false, 1), slot(5, MKWK_DES, true, 2)},
         {{MKWK_DES, 5}}, {{MKWK_TDES, 1}}, false, 1},
        {"both held: the higher priority", {slot(3, MKWK_TDES, true, 1), slot(4, MKWK_TDES, true, 2)},
         {{MKWK_TDES, 3}, {MKWK_TDES, 4}}, {}, true, 3},
        {"only the second held", {slot(3, MKWK_TDES, true, 1), slot(4, MKWK_TDES, true, 2)},
         {{MKWK_TDES, 4}}, {}, true, 4},
        {"index held under another key type", {slot(3, MKWK_TDES, true, 1), slot(4, DUKPT_TDES, true, 2)},
         {{DUKPT_TDES, 3}, {DUKPT_TDES, 4}}, {}, true, 4},
        {"held keys, none listed for PIN", {slot(1, MKWK_TDES, false, 1)},
         {{MKWK_TDES, 1}}, {{MKWK_TDES, 1}}, true, std::nullopt, -1988},
        {"held keys, none listed for data", {slot(1, MKWK_TDES, true, 1)},
         {{MKWK_TDES, 1}}, {{MKWK_TDES, 1}}, false, std::nullopt, -1944},
        {"listed but not held", {slot(7, DUKPT_TDES, true, 1)}, {{DUKPT_TDES, 8}}, {}, true, std::nullopt, -1988},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so the query count checked at the end starts from zero.
        auto device = std::make_shared<KeyInventoryDevice>();
        device->setKeys(c.pinKeys, c.dataKeys);
        TransactionEncryptionHelper helper(device);
        TmsDataContracts::AcquirerEmvTable table;
        table.acquirer = AcquirerEnum::STONE;
        table.encryption = c.keySlots;
        try {
            // Both calls yield the same type by reference, so the conditional yields a reference
            // too and no temporary copy is made. The address checks below depend on that.
            const TmsDataContracts::Encryption &chosen =
                c.pin ? helper.selectPinEncryption(table) : helper.selectDataEncryption(table);
            // Fails when a slot came back although an error was expected, and leaves the test
            // before *c.index is read from an empty optional. The cast to int prints a number
            // where a quint8 would stream as a character.
            ASSERT_TRUE(c.index) << "chose index " << int(chosen.keyIndex);
            EXPECT_EQ(chosen.keyIndex, *c.index);
            EXPECT_EQ(chosen.pin, c.pin);
            // A reference into the table, not a copy.
            EXPECT_GE(&chosen, table.encryption.data());
            // Together with the check above, this places the address in the half-open range of the
            // vector's elements. The caller must therefore keep the table alive and its slot list
            // unchanged while using the result.
            EXPECT_LT(&chosen, table.encryption.data() + table.encryption.size());
        } catch (const Exception &e) {
            EXPECT_FALSE(c.index);
            EXPECT_EQ(e.code, c.error);
            EXPECT_TRUE(e.descriptionText.isEmpty());
        }
        // Holds on the failing path as well: the pad is asked once before the choice is made or
        // refused.
        EXPECT_EQ(device->queries, 1);
    }
}

TEST(EncryptionSelection, PinPadWithoutKeysGetsTheDefaultSlot)
{
    auto device = std::make_shared<KeyInventoryDevice>();
    // Both inventories empty is a case of its own: the default slot is returned without an error,
    // even though the table lists slots for both purposes. A pad that holds some key, but no
    // listed one, gets an error instead.
    device->setKeys({}, {});
    TransactionEncryptionHelper helper(device);
    TmsDataContracts::AcquirerEmvTable table;
    table.encryption = {slot(2, MKWK_TDES, true, 1), slot(3, MKWK_TDES, false, 2)};

    const TmsDataContracts::Encryption &pin = helper.selectPinEncryption(table);
    const TmsDataContracts::Encryption &data = helper.selectDataEncryption(table);
    // The same object serves both purposes, so its pin flag is true even when it was returned for
    // data.
    EXPECT_EQ(&pin, &data);
    EXPECT_EQ(pin.encryptionType, DUKPT_TDES);
    EXPECT_EQ(pin.keyIndex, 0);
    EXPECT_TRUE(pin.pin);
    EXPECT_TRUE(pin.workingKey.isEmpty());
    // One query for each selection: the inventory is not remembered between calls on the same
    // helper.
    EXPECT_EQ(device->queries, 2);

    // The default slot is handed out again as type 4, index 0, whatever a caller did to it.
    const_cast<TmsDataContracts::Encryption &>(pin).keyIndex = 9;
    EXPECT_EQ(helper.selectEncryption(AcquirerEnum::UNDEFINED, {}, {}, true).keyIndex, 0);
}

} // namespace
