/*
 * Defines how enum values are spelled in JSON and converts between those spellings and plain text.
 * Each function whose name ends in Words returns a fixed table whose rows pair an enum value with
 * a string, null or a number. wordText() and valueOfText() pass through a JSON value and the
 * general writeWord() and readWord(), so plain text follows the same rows as JSON. Values travel
 * as plain int, so the compiler cannot notice a table that belongs to another enum; the caller has
 * to pair them correctly.
 */
#include "TarvexCommon/Json/JsonWordTable.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/CvvMissingReason.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <nlohmann/json.hpp>

namespace tarvex::Json {

namespace {
using R = WordRow;
} // namespace

// A value written as null or as a number has no text and gives a null QString: with the payment
// types, CREDIT gives "Credit" and ASK_USER gives an empty result.
QString wordText(WordTable table, int value)
{
    nlohmann::json json;
    writeWord(json, table, value);
    // get_ref() throws when the JSON value has another type, so is_string() must be tested first.
    // The reference saves a copy of the string before its conversion.
    return json.is_string() ? QString::fromStdString(json.get_ref<const std::string &>())
                            : QString();
}

// Inverse of wordText() for values spelled as strings or null. What a text without a row yields is
// decided by readWord().
int valueOfText(WordTable table, const QString &text)
{
    // wordText() turns null into an empty text, so an empty text is turned back into null: with
    // the payment types it meets the null row and gives ASK_USER. Other text goes in as a JSON
    // string, so "1" stays a string and is not the number 1 of the key types.
    const nlohmann::json json = text.isEmpty() ? nlohmann::json(nullptr)
                                               : nlohmann::json(text.toStdString());
    return readWord(json, table);
}

// ASK_USER has two rows, so JSON with either form can be read. valueOfText() passes null for an
// empty text, so the "" row serves JSON that is read directly.
WordTable paymentTypeWords()
{
    // Null and "" both mean "let the cardholder choose"; only null is ever written.
    static constexpr WordRow rows[] = {
        R::string(PaymentType::UNDEFINED, "Undefined"),
        R::null(PaymentType::ASK_USER),
        R::string(PaymentType::ASK_USER, ""),
        R::string(PaymentType::CREDIT, "Credit"),
        R::string(PaymentType::DEBIT, "Debit"),
        R::string(PaymentType::VOUCHER, "Voucher"),
        R::string(PaymentType::PIX, "Pix"),
        R::string(PaymentType::WALLET, "Wallet"),
    };
    // The rows are static, so they outlive the call and the returned table may refer to them; an
    // ordinary local array would be gone by then. The other tables rely on this too.
    return rows;
}

// Words are set by hand and need not resemble the enumerator: one row here has a wholly different
// word, so the names known to Qt cannot replace this table.
WordTable acquirerWords()
{
    static constexpr WordRow rows[] = {
        R::null(AcquirerEnum::UNDEFINED),
        R::string(AcquirerEnum::STONE, "Stone"),
        R::string(AcquirerEnum::VEVUVOZI, "Vevuvozi"),
        R::string(AcquirerEnum::PAGSEGURO, "PagSeguro"),
        R::string(AcquirerEnum::VEVUVOZI_TEF, "DaderaruRiz"),
        R::string(AcquirerEnum::PICPAY, "PicPay"),
        R::string(AcquirerEnum::MERCADOPAGO, "MercadoPago"),
        R::string(AcquirerEnum::SIMULATOR, "Simulator"),
    };
    return rows;
}

// UNDEFINED has a word of its own here and not null, so wordText() gives "Undefined" for it, where
// the acquirer table gives an empty text.
WordTable chargeStatusWords()
{
    static constexpr WordRow rows[] = {
        R::string(ChargeStatus::UNDEFINED, "Undefined"),
        R::string(ChargeStatus::AUTHORIZED, "Authorized"),
        R::string(ChargeStatus::PRE_AUTHORIZED, "PreAuthorized"),
        R::string(ChargeStatus::CANCELED, "Canceled"),
        R::string(ChargeStatus::PARTIAL, "Partial"),
        R::string(ChargeStatus::NOT_AUTHORIZED, "NotAuthorized"),
        R::string(ChargeStatus::PENDING, "Pending"),
    };
    return rows;
}

// Null and "None" are different answers: null is UNDEFINED (-1), no statement about the plan,
// while "None" is NONE (0).
WordTable installmentTypeWords()
{
    static constexpr WordRow rows[] = {
        R::null(InstallmentType::UNDEFINED),
        R::string(InstallmentType::NONE, "None"),
        R::string(InstallmentType::MERCHANT, "Merchant"),
        R::string(InstallmentType::ISSUER, "Issuer"),
    };
    return rows;
}

// Rows carry their value explicitly, so the gap in the enum does no harm: VOUCHER_VEHICLE is 4
// although its row has index 3.
WordTable paymentSubTypeWords()
{
    static constexpr WordRow rows[] = {
        R::null(PaymentSubType::UNDEFINED),
        R::string(PaymentSubType::IATA, "Iata"),
        R::string(PaymentSubType::PRIVATE_LABEL, "PrivateLabel"),
        R::string(PaymentSubType::VOUCHER_VEHICLE, "VoucherVehicle"),
    };
    return rows;
}

// NONE is spelled as null, not as a word, so an empty text passed to valueOfText() looks up the
// NONE row. Note the capitals in "QRCode", unlike "Emv".
WordTable entryTypeWords()
{
    static constexpr WordRow rows[] = {
        R::null(EntryType::NONE),
        R::string(EntryType::MAGNETIC_STRIPE, "MagneticStripe"),
        R::string(EntryType::EMV, "Emv"),
        R::string(EntryType::CONTACTLESS_MAGNETIC_STRIPE, "ContactlessMagneticStripe"),
        R::string(EntryType::CONTACTLESS_EMV, "ContactlessEmv"),
        R::string(EntryType::TYPED, "Typed"),
        R::string(EntryType::QR_CODE, "QRCode"),
    };
    return rows;
}

// Null stands for NONE, which keeps it apart from "NotRequested", a reason in its own right.
WordTable cvvMissingReasonWords()
{
    static constexpr WordRow rows[] = {
        R::null(CvvMissingReason::NONE),
        R::string(CvvMissingReason::UNREADABLE, "Unreadable"),
        R::string(CvvMissingReason::NONEXISTENT, "Nonexistent"),
        R::string(CvvMissingReason::NOT_REQUESTED, "NotRequested"),
    };
    return rows;
}

// This table has neither a null row nor a word for an undefined device, so for an empty text the
// result rests on how readWord() treats a null without a row.
WordTable deviceTypeWords()
{
    static constexpr WordRow rows[] = {
        R::string(DeviceType::Pinpad, "Pinpad"),
        R::string(DeviceType::Pos, "Pos"),
        R::string(DeviceType::MobilePos, "MobilePos"),
        R::string(DeviceType::SmartPos, "SmartPos"),
        R::string(DeviceType::Simulated, "Simulated"),
    };
    return rows;
}

// UNDEFINED is the exception and travels as a string. wordText() keeps only strings, so it gives
// "Undefined" for that value and an empty text for a family written as a number.
WordTable encryptionKeyTypeWords()
{
    // Key families travel as their own numbers, one to one, so that the PIN pad's key maps, the
    // TMS encryption entries and the gateway card block name the same family alike.
    static constexpr WordRow rows[] = {
        R::string(EncryptionKeyTypeEnum::UNDEFINED, "Undefined"),
        R::numeric(EncryptionKeyTypeEnum::MKWK_DES, 1),
        R::numeric(EncryptionKeyTypeEnum::MKWK_TDES, 2),
        R::numeric(EncryptionKeyTypeEnum::DUKPT_DES, 3),
        R::numeric(EncryptionKeyTypeEnum::DUKPT_TDES, 4),
    };
    return rows;
}

WordTable cardBrandWords()
{
    // UNION_PAY has no word: it is written as "Undefined" and nothing reads back as it.
    static constexpr WordRow rows[] = {
        R::string(CardBrandEnum::UNDEFINED, "Undefined"),
        R::string(CardBrandEnum::VISA, "Visa"),
        R::string(CardBrandEnum::MASTERCARD, "MasterCard"),
        R::string(CardBrandEnum::AMEX, "Amex"),
        R::string(CardBrandEnum::ELO, "Elo"),
        R::string(CardBrandEnum::AURA, "Aura"),
        R::string(CardBrandEnum::JCB, "Jcb"),
        R::string(CardBrandEnum::DINERS, "Diners"),
        R::string(CardBrandEnum::DISCOVER, "Discover"),
        R::string(CardBrandEnum::HIPERCARD, "Hipercard"),
        R::string(CardBrandEnum::MAESTRO, "Maestro"),
        R::string(CardBrandEnum::ENROUTE, "Enroute"),
        R::string(CardBrandEnum::TICKET, "Ticket"),
        R::string(CardBrandEnum::SODEXO, "Sodexo"),
        R::string(CardBrandEnum::VR, "Vr"),
        R::string(CardBrandEnum::ALELO, "Alelo"),
        R::string(CardBrandEnum::SETRA, "Setra"),
        R::string(CardBrandEnum::HIPER, "Hiper"),
        R::string(CardBrandEnum::VERO, "Vero"),
        R::string(CardBrandEnum::SOROCRED, "Sorocred"),
        R::string(CardBrandEnum::GREENCARD, "GreenCard"),
        R::string(CardBrandEnum::CABAL, "Cabal"),
        R::string(CardBrandEnum::BANESCARD, "Banescard"),
        R::string(CardBrandEnum::VERDECARD, "VerdeCard"),
        R::string(CardBrandEnum::VALECARD, "ValeCard"),
        R::string(CardBrandEnum::UP, "Up"),
        R::string(CardBrandEnum::TRICARD, "Tricard"),
        R::string(CardBrandEnum::BIGCARD, "Bigcard"),
        R::string(CardBrandEnum::BEN, "Ben"),
        R::string(CardBrandEnum::REDE_COMPRAS, "RedeCompras"),
        R::string(CardBrandEnum::VEVUVOZI_DIGITAL, "VevuvoziDigital"),
        R::string(CardBrandEnum::BAMEX_BENEFITS, "BamexBenefits"),
        R::string(CardBrandEnum::CDC, "Cdc"),
        R::string(CardBrandEnum::SIND_CREDIT, "SindCredit"),
        R::string(CardBrandEnum::IDEAL_CARD, "IdealCard"),
        R::string(CardBrandEnum::NUTRI_CASH, "NutriCash"),
        R::string(CardBrandEnum::BIQ_CARD, "BiqCard"),
        R::string(CardBrandEnum::PERSONAL_CARD, "PersonalCard"),
        R::string(CardBrandEnum::EU_CARD, "EuCard"),
        R::string(CardBrandEnum::PLANVALE, "Planvale"),
        R::string(CardBrandEnum::LIBER_CARD, "LiberCard"),
        R::string(CardBrandEnum::MAXX_CARD, "MaxxCard"),
        R::string(CardBrandEnum::VS_CARD, "VsCard"),
        R::string(CardBrandEnum::COOPER_CARD, "CooperCard"),
        R::string(CardBrandEnum::MEGAVALECARD, "Megavalecard"),
        R::string(CardBrandEnum::ABRAPETITE, "Abrapetite"),
    };
    // Adding or dropping a row stops the build until this count is changed as well. It checks the
    // number of rows only, not that each brand of the enum has one.
    static_assert(std::size(rows) == 46);
    return rows;
}

// Several words differ from their enumerators: GASOLINE is "CommonGasoline", DIESEL_S10 is
// "S10Diesel", GNV is "GnvM3" and ELECTRONICS is "ElectricalEquipment". Renaming an enumerator
// leaves the JSON unchanged, while editing a word changes what is exchanged.
WordTable automobileProductWords()
{
    static constexpr WordRow rows[] = {
        R::null(AutomobileProductEnum::UNDEFINED),
        R::string(AutomobileProductEnum::GASOLINE, "CommonGasoline"),
        R::string(AutomobileProductEnum::ETHANOL, "Ethanol"),
        R::string(AutomobileProductEnum::DIESEL, "Diesel"),
        R::string(AutomobileProductEnum::ADDITIVATED_GASOLINE, "AdditivatedGasoline"),
        R::string(AutomobileProductEnum::PREMIUM_GASOLINE, "PremiumGasoline"),
        R::string(AutomobileProductEnum::ADDITIVATED_ETHANOL, "AdditivatedEthanol"),
        R::string(AutomobileProductEnum::DIESEL_S50, "S50Diesel"),
        R::string(AutomobileProductEnum::ADDITIVATED_DIESEL, "AdditivatedDiesel"),
        R::string(AutomobileProductEnum::GNV, "GnvM3"),
        R::string(AutomobileProductEnum::BIODIESEL, "Biodiesel"),
        R::string(AutomobileProductEnum::DIESEL_S10, "S10Diesel"),
        R::string(AutomobileProductEnum::CAR_WASH, "FastWash"),
        R::string(AutomobileProductEnum::ADDITIVES_AND_LUBRICANTS, "AdditivesAndLubricants"),
        R::string(AutomobileProductEnum::FILTERS, "Filters"),
        R::string(AutomobileProductEnum::TIRE_SHOP, "TireShop"),
        R::string(AutomobileProductEnum::MAINTENANCE, "GeneralMaintenance"),
        R::string(AutomobileProductEnum::ELECTRONICS, "ElectricalEquipment"),
        R::string(AutomobileProductEnum::ARLA_32, "Arla32"),
        R::string(AutomobileProductEnum::PARKING, "Parking"),
    };
    return rows;
}

// "FastWash" and "Parking" are words in the product table too, but there they give values of
// AutomobileProductEnum. A word has a meaning only together with its table, so the two must not be
// swapped.
WordTable automobileProductCategoryWords()
{
    static constexpr WordRow rows[] = {
        R::null(AutomobileProductCategoryEnum::UNDEFINED),
        R::string(AutomobileProductCategoryEnum::OIL_CHANGE, "OilChange"),
        R::string(AutomobileProductCategoryEnum::CAR_WASH, "FastWash"),
        R::string(AutomobileProductCategoryEnum::PARKING, "Parking"),
        R::string(AutomobileProductCategoryEnum::FUEL, "Fuel"),
        R::string(AutomobileProductCategoryEnum::TOLL, "Toll"),
        R::string(AutomobileProductCategoryEnum::OTHER, "OtherLubricantsAndServices"),
    };
    return rows;
}

} // namespace tarvex::Json
