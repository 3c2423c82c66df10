/*
 * Converts card products, their BIN ranges and limits, and QR-code schemes between JSON and the
 * structs of the header, through from_json/to_json pairs that nlohmann::json finds by
 * argument-dependent lookup. The Product and QRCode readers call the readers of their parts on
 * local values and append each part once it is complete, while their writers assign whole members
 * and leave the nested conversion to the library. Members read with at() are mandatory and throw
 * when missing; the others have a fallback. Readers fill the target field by field, so an
 * exception leaves it partly overwritten. BIN bounds change form on reading only.
 */
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tarvex::TmsDataContracts {

namespace {

// Both bounds need the same digit count as the BIN they are compared with, otherwise integer order
// would not follow the order of the leading digits: 51 is less than 4000000000, but padded to
// 5100000000 it is greater.
constexpr int kBinDigits = 10;

// The bound as the 10-digit number it stands for, so that it compares with the 10-digit BIN
// taken from a card number: shorter numbers are padded on the right with '0' (123456 becomes
// 1234560000, for the end bound too) and longer ones keep their first 10 digits.
quint64 normalizeBinBound(quint64 bound)
{
    // The last argument lets leftJustified cut as well as pad, so 123456789012 becomes 1234567890.
    // A bound that already has 10 digits comes out unchanged, which makes the conversion
    // repeatable.
    return QString::number(bound).leftJustified(kBinDigits, QLatin1Char('0'), true).toULongLong();
}

} // namespace

// ---- CardRestrictions --------------------------------------------------------------------------

void from_json(const nlohmann::json &j, CardRestrictions &r)
{
    // The ten flags read with at() have no fallback: a missing key throws, and so does a value
    // that is not a JSON boolean.
    r.allowIcc = j.at("allowIcc").get<bool>();
    r.allowMagneticStripe = j.at("allowMagneticStripe").get<bool>();
    r.allowContactless = j.at("allowContactless").get<bool>();
    r.allowTypedPan = j.at("allowTypedPan").get<bool>();
    r.allowMagneticFallback = j.at("allowMagneticFallback").get<bool>();
    r.allowTypedFallback = j.at("allowTypedFallback").get<bool>();
    r.askTypedTransactionForCvv = j.at("askTypedTransactionForCvv").get<bool>();
    r.askMagneticTransactionForCvv = j.at("askMagneticTransactionForCvv").get<bool>();
    r.askMagneticTransaction4LastDigits = j.at("askMagneticTransaction4LastDigits").get<bool>();
    r.allowEmptyCvv = j.at("allowEmptyCvv").get<bool>();
    // Travels as a number and not as a word, so the numeric values of RequirePinEnum are part of
    // the JSON format and cannot be renumbered freely.
    r.requirePin = static_cast<RequirePinEnum>(JsonRead::requiredNumber<std::int32_t>(j, "requirePin"));
    // From here on the flags are optional. value() falls back only when the key is absent; a key
    // that is present with null still throws.
    r.ignoreServiceCodeForIccCheck = j.value("ignoreServiceCodeForIccCheck", false);
    r.supportBoardingTaxFee = j.value("supportBoardingTaxFee", false);
    r.useLuhnAlgorithmWithTypedPan = j.value("useLuhnAlgorithmWithTypedPan", false);
    r.supportPositiveConfirmation = j.value("supportPositiveConfirmation", false);
    r.validateExpirationDate = j.value("validateExpirationDate", false);
    // Unlike the other optional flags, the two track flags fall back to true, in step with the
    // initializers in the struct.
    r.readTrack1 = j.value("readTrack1", true);
    r.readTrack2 = j.value("readTrack2", true);
    r.maxCvvLength = JsonRead::optionalNumber<quint8>(j, "maxCvvLength");
}

void to_json(nlohmann::json &j, const CardRestrictions &r)
{
    // Drops whatever j held before, so the result has only the members written below.
    j = nlohmann::json::object();
    j["allowIcc"] = r.allowIcc;
    j["allowContactless"] = r.allowContactless;
    j["allowMagneticStripe"] = r.allowMagneticStripe;
    j["allowTypedPan"] = r.allowTypedPan;
    j["allowMagneticFallback"] = r.allowMagneticFallback;
    j["allowTypedFallback"] = r.allowTypedFallback;
    j["askTypedTransactionForCvv"] = r.askTypedTransactionForCvv;
    j["useLuhnAlgorithmWithTypedPan"] = r.useLuhnAlgorithmWithTypedPan;
    j["askMagneticTransactionForCvv"] = r.askMagneticTransactionForCvv;
    j["askMagneticTransaction4LastDigits"] = r.askMagneticTransaction4LastDigits;
    j["allowEmptyCvv"] = r.allowEmptyCvv;
    j["requirePin"] = static_cast<std::int32_t>(r.requirePin);
    j["ignoreServiceCodeForIccCheck"] = r.ignoreServiceCodeForIccCheck;
    j["supportBoardingTaxFee"] = r.supportBoardingTaxFee;
    j["supportPositiveConfirmation"] = r.supportPositiveConfirmation;
    j["validateExpirationDate"] = r.validateExpirationDate;
    j["readTrack1"] = r.readTrack1;
    j["readTrack2"] = r.readTrack2;
    // An empty limit is left out instead of being written as 0, which would read back as a limit
    // of zero.
    if (r.maxCvvLength)
        j["maxCvvLength"] = static_cast<unsigned>(*r.maxCvvLength);
}

// ---- BinRange ----------------------------------------------------------------------------------

void from_json(const nlohmann::json &j, BinRange &range)
{
    // Normalizing here means that a BinRange read from JSON is ready for comparison, and code that
    // fills one by hand has to supply 10-digit bounds itself.
    range.begin = normalizeBinBound(JsonRead::requiredNumber<quint64>(j, "begin"));
    range.end = normalizeBinBound(JsonRead::requiredNumber<quint64>(j, "end"));
    range.track1Mandatory = j.at("track1Mandatory").get<bool>();
    range.track2Mandatory = j.at("track2Mandatory").get<bool>();
    range.isSpecial = j.at("isSpecial").get<bool>();
}

void to_json(nlohmann::json &j, const BinRange &range)
{
    j = nlohmann::json::object();
    // The bounds go out in their normalized form: a range received with begin 123456 is written
    // with 1234560000. Reading that again gives the same number, so a round trip keeps ranges
    // equal.
    j["begin"] = range.begin;
    j["end"] = range.end;
    j["track1Mandatory"] = range.track1Mandatory;
    j["track2Mandatory"] = range.track2Mandatory;
    j["isSpecial"] = range.isSpecial;
}

// ---- TransactionRestriction --------------------------------------------------------------------

void from_json(const nlohmann::json &j, TransactionRestriction &r)
{
    // A default-constructed object supplies the fallbacks, so the header's initializers stay their
    // single source. With no limits in the JSON the installment count is 0 to 12 and the amounts
    // run up to the largest quint64, which amounts to no upper limit.
    const TransactionRestriction defaults;
    r.applyToAll = j.value("applyToAll", defaults.applyToAll);
    r.minInstallmentNumber = JsonRead::numberOr(j, "minInstallmentNumber", defaults.minInstallmentNumber);
    r.maxInstallmentNumber = JsonRead::numberOr(j, "maxInstallmentNumber", defaults.maxInstallmentNumber);
    r.minInstallmentAmount = JsonRead::numberOr(j, "minInstallmentAmount", defaults.minInstallmentAmount);
    r.maxInstallmentAmount = JsonRead::numberOr(j, "maxInstallmentAmount", defaults.maxInstallmentAmount);
    r.minTransactionAmount = JsonRead::numberOr(j, "minTransactionAmount", defaults.minTransactionAmount);
    r.maxTransactionAmount = JsonRead::numberOr(j, "maxTransactionAmount", defaults.maxTransactionAmount);
    r.installmentType = j.value("installmentType", defaults.installmentType);
    r.paymentType = j.value("paymentType", defaults.paymentType);
}

void to_json(nlohmann::json &j, const TransactionRestriction &r)
{
    j = nlohmann::json::object();
    j["applyToAll"] = r.applyToAll;
    j["paymentType"] = r.paymentType;
    j["installmentType"] = r.installmentType;
    j["minInstallmentNumber"] = static_cast<unsigned>(r.minInstallmentNumber);
    j["maxInstallmentNumber"] = static_cast<unsigned>(r.maxInstallmentNumber);
    j["minInstallmentAmount"] = r.minInstallmentAmount;
    // An open upper limit is written out as 18446744073709551615 and not omitted, so whatever
    // reads this must handle the full unsigned 64-bit range.
    j["maxInstallmentAmount"] = r.maxInstallmentAmount;
    j["minTransactionAmount"] = r.minTransactionAmount;
    j["maxTransactionAmount"] = r.maxTransactionAmount;
}

// ---- Product -----------------------------------------------------------------------------------

void from_json(const nlohmann::json &j, Product &product)
{
    product.label = j.value("label", QString());
    product.brandCode = j.value("brandCode", CardBrandEnum::UNDEFINED);
    // The payment type is mandatory, while a product without a label or brand code is accepted
    // with an empty label and UNDEFINED.
    product.paymentType = j.at("paymentType").get<PaymentType::CODE>();
    // Cleared before the lookup, so that a reused Product does not keep its old subtypes when the
    // key is absent.
    product.paymentSubTypes.clear();
    if (const nlohmann::json *subTypes = JsonRead::findNonNull(j, "paymentSubTypes")) {
        JsonRead::forEachElement(*subTypes, [&product](const nlohmann::json &word) {
            // The set drops repeated subtypes and orders them by enum value, so the order of the
            // incoming array is not kept when the product is written again.
            product.paymentSubTypes.insert(word.get<PaymentSubType::CODE>());
        });
    }
    product.isVoucher = j.value("isVoucher", false);
    from_json(j.at("cardRestrictions"), product.cardRestrictions);
    product.transactionRestrictions.clear();
    // The key must be present even for a product without restrictions, which sends an empty array.
    // The same holds for "ranges" below.
    for (const nlohmann::json &element : JsonRead::requireArray(j.at("transactionRestrictions"))) {
        TransactionRestriction restriction;
        from_json(element, restriction);
        product.transactionRestrictions.push_back(restriction);
    }
    // An empty optional means that the product has no such conditions, so an earlier value must go
    // before the lookup.
    product.positiveConfirmation.reset();
    if (const nlohmann::json *conditions = JsonRead::findNonNull(j, "positiveConfirmation")) {
        // Read into a local first, so the optional is set only after the conditions have been read
        // completely.
        PrePaymentConditions value;
        from_json(*conditions, value);
        product.positiveConfirmation = std::move(value);
    }
    product.ranges.clear();
    for (const nlohmann::json &element : JsonRead::requireArray(j.at("ranges"))) {
        BinRange range;
        from_json(element, range);
        product.ranges.push_back(range);
    }
    // Falls back to true, so only an explicit false switches this off.
    product.preAuthorizationSupportInstallment = j.value("preAuthorizationSupportInstallment", true);
}

void to_json(nlohmann::json &j, const Product &product)
{
    j = nlohmann::json::object();
    j["label"] = product.label;
    j["brandCode"] = product.brandCode;
    j["paymentType"] = product.paymentType;
    // Left out when empty, which the reader turns back into an empty set.
    if (!product.paymentSubTypes.empty()) {
        nlohmann::json subTypes = nlohmann::json::array();
        for (PaymentSubType::CODE subType : product.paymentSubTypes)
            subTypes.push_back(subType);
        j["paymentSubTypes"] = std::move(subTypes);
    }
    j["isVoucher"] = product.isVoucher;
    j["cardRestrictions"] = product.cardRestrictions;
    // Written even when the vector is empty, as [], because the reader requires the key. "ranges"
    // is treated alike.
    j["transactionRestrictions"] = product.transactionRestrictions;
    if (product.positiveConfirmation)
        j["positiveConfirmation"] = *product.positiveConfirmation;
    j["ranges"] = product.ranges;
    j["preAuthorizationSupportInstallment"] = product.preAuthorizationSupportInstallment;
}

// ---- PaymentTypeSchema -------------------------------------------------------------------------

void from_json(const nlohmann::json &j, PaymentTypeSchema &schema)
{
    // Supplies the fallbacks from the struct's initializers, as for TransactionRestriction. Only
    // the label, read last, is mandatory.
    const PaymentTypeSchema defaults;
    schema.paymentType = j.value("paymentType", defaults.paymentType);
    schema.installmentType = j.value("installmentType", defaults.installmentType);
    // The installment counts travel as 8-bit numbers although the fields are wider.
    schema.minInstallmentNumber =
        JsonRead::numberOr<quint8>(j, "minInstallmentNumber", static_cast<quint8>(defaults.minInstallmentNumber));
    // The default is narrowed to 8 bits here. The current 12 fits, but a default above 255 would
    // wrap, 300 turning into 44.
    schema.maxInstallmentNumber =
        JsonRead::numberOr<quint8>(j, "maxInstallmentNumber", static_cast<quint8>(defaults.maxInstallmentNumber));
    schema.minInstallmentAmount = JsonRead::numberOr(j, "minInstallmentAmount", defaults.minInstallmentAmount);
    schema.maxInstallmentAmount = JsonRead::numberOr(j, "maxInstallmentAmount", defaults.maxInstallmentAmount);
    schema.minTransactionAmount = JsonRead::numberOr(j, "minTransactionAmount", defaults.minTransactionAmount);
    schema.maxTransactionAmount = JsonRead::numberOr(j, "maxTransactionAmount", defaults.maxTransactionAmount);
    schema.label = j.at("label").get<QString>();
}

void to_json(nlohmann::json &j, const PaymentTypeSchema &schema)
{
    j = nlohmann::json::object();
    j["paymentType"] = schema.paymentType;
    j["installmentType"] = schema.installmentType;
    j["label"] = schema.label;
    j["minInstallmentNumber"] = static_cast<unsigned>(schema.minInstallmentNumber);
    j["maxInstallmentNumber"] = static_cast<unsigned>(schema.maxInstallmentNumber);
    j["minInstallmentAmount"] = schema.minInstallmentAmount;
    j["maxInstallmentAmount"] = schema.maxInstallmentAmount;
    j["minTransactionAmount"] = schema.minTransactionAmount;
    j["maxTransactionAmount"] = schema.maxTransactionAmount;
}

// ---- QRCode ------------------------------------------------------------------------------------

void from_json(const nlohmann::json &j, QRCode &qrCode)
{
    qrCode.acquirer = j.at("acquirer").get<AcquirerEnum::CODE>();
    const nlohmann::json &schemas = j.at("paymentTypesSchemas");
    qrCode.paymentTypesSchemas.clear();
    // Avoids regrowing the vector while the elements are appended one by one.
    qrCode.paymentTypesSchemas.reserve(schemas.size());
    JsonRead::forEachElement(schemas, [&qrCode](const nlohmann::json &element) {
        PaymentTypeSchema schema;
        from_json(element, schema);
        qrCode.paymentTypesSchemas.push_back(std::move(schema));
    });
    qrCode.label = j.at("label").get<QString>();
    qrCode.scheme = j.at("scheme").get<QString>();
    // Both times are mandatory; the zeros in the struct are never used as a fallback for a scheme
    // read from JSON.
    qrCode.checkIntervalSeconds = JsonRead::requiredNumber<quint16>(j, "checkIntervalSeconds");
    qrCode.expirationSeconds = JsonRead::requiredNumber<quint16>(j, "expirationSeconds");
    // value() would throw on an explicit null, so this flag is looked up through findNonNull, and
    // a null pointer counts as false.
    const nlohmann::json *capture = JsonRead::findNonNull(j, "captureCustomerDocument");
    qrCode.captureCustomerDocument = capture ? capture->get<bool>() : false;
}

void to_json(nlohmann::json &j, const QRCode &qrCode)
{
    j = nlohmann::json::object();
    j["acquirer"] = qrCode.acquirer;
    j["paymentTypesSchemas"] = qrCode.paymentTypesSchemas;
    j["label"] = qrCode.label;
    j["scheme"] = qrCode.scheme;
    j["expirationSeconds"] = static_cast<unsigned>(qrCode.expirationSeconds);
    j["checkIntervalSeconds"] = static_cast<unsigned>(qrCode.checkIntervalSeconds);
    // Written even when false, although the reader could do without it.
    j["captureCustomerDocument"] = qrCode.captureCustomerDocument;
}

} // namespace tarvex::TmsDataContracts
