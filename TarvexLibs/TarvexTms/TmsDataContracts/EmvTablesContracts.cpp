/*
 * Reads the EMV tables from JSON and writes them back, for the service's answer as well as the
 * stored copy. The response reader walks the tables, and each table reader calls the readers of
 * its parts: rules, products, key slots, AIDs and currencies. Only when a table's parts are all in
 * does it drop duplicates and AIDs that are not offered, and sort the key slots. Malformed input
 * leaves as an exception, with the target possibly half filled, so a caller should discard it
 * then.
 */
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QDebug>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace tarvex::TmsDataContracts {

namespace {

// A CAPK record is identified by its last 603 characters: the first 8 of a 611-character record
// hold its length, the table number, the acquirer index and the record index, so the same key
// delivered under two indexes counts once.
constexpr qsizetype kCapkIdentityLength = 603;

// How an AID text member travels: read with or without its key being required, and whether
// the writer writes it.
enum class AidKey { Required, Optional, OptionalNotWritten };

// One row drives both directions for one text member of Aid, so a new text member needs a row
// below or it is neither read nor written. Members that are not text, such as t1_AIDLEN, are
// handled outside the table.
struct AidTextField
{
    const char *key;
    // Pointer to member, bound to a particular record with aid.*text.field.
    QString Aid::*field;
    AidKey kind;
};

// In reading order.
const AidTextField kAidTextFields[] = {
    {"t1_AID", &Aid::t1_AID, AidKey::Required},
    {"t1_APPTYPE", &Aid::t1_APPTYPE, AidKey::Required},
    {"t1_APPVER1", &Aid::t1_APPVER1, AidKey::Required},
    {"t1_APPVER2", &Aid::t1_APPVER2, AidKey::Required},
    {"t1_APPVER3", &Aid::t1_APPVER3, AidKey::Required},
    {"t1_TRMCNTRY", &Aid::t1_TRMCNTRY, AidKey::Required},
    {"t1_TRNCURR", &Aid::t1_TRNCURR, AidKey::Required},
    {"t1_TRNCRREXP", &Aid::t1_TRNCRREXP, AidKey::Required},
    {"t1_MERCHID", &Aid::t1_MERCHID, AidKey::Required},
    {"t1_MCC", &Aid::t1_MCC, AidKey::Required},
    {"t1_TRMID", &Aid::t1_TRMID, AidKey::Required},
    {"t1_TRMCAPAB", &Aid::t1_TRMCAPAB, AidKey::Required},
    {"t1_ADDTRMCP", &Aid::t1_ADDTRMCP, AidKey::Required},
    {"t1_TRMTYP", &Aid::t1_TRMTYP, AidKey::Required},
    {"t1_TACDEF", &Aid::t1_TACDEF, AidKey::Required},
    {"t1_TACDEN", &Aid::t1_TACDEN, AidKey::Required},
    {"t1_TACONL", &Aid::t1_TACONL, AidKey::Required},
    {"t1_FLRLIMIT", &Aid::t1_FLRLIMIT, AidKey::Required},
    {"t1_TCC", &Aid::t1_TCC, AidKey::Required},
    {"t1_TDOLDEF", &Aid::t1_TDOLDEF, AidKey::Required},
    {"t1_DDOLDEF", &Aid::t1_DDOLDEF, AidKey::Required},
    {"t1_CTLSZEROAM", &Aid::t1_CTLSZEROAM, AidKey::Optional},
    {"t1_CTLSMODE", &Aid::t1_CTLSMODE, AidKey::Optional},
    {"t1_CTLSTRNLIM", &Aid::t1_CTLSTRNLIM, AidKey::Optional},
    {"t1_CTLSFLRLIM", &Aid::t1_CTLSFLRLIM, AidKey::Optional},
    {"t1_CTLSCVMLIM", &Aid::t1_CTLSCVMLIM, AidKey::Optional},
    {"t1_CTLSAPPVER", &Aid::t1_CTLSAPPVER, AidKey::Optional},
    {"t1_CTLSTACDEF", &Aid::t1_CTLSTACDEF, AidKey::Optional},
    {"t1_CTLSTACDEN", &Aid::t1_CTLSTACDEN, AidKey::Optional},
    {"t1_CTLSTACONL", &Aid::t1_CTLSTACONL, AidKey::Optional},
    {"t1_CTLSTRMCP", &Aid::t1_CTLSTRMCP, AidKey::Optional},
    {"t1_MOBCVM", &Aid::t1_MOBCVM, AidKey::Optional},
    {"t1_CTLSADDTC", &Aid::t1_CTLSADDTC, AidKey::Optional},
    {"t1_CTLSMBTLIM", &Aid::t1_CTLSMBTLIM, AidKey::Optional},
    {"t1_CTLSISSSCR", &Aid::t1_CTLSISSSCR, AidKey::Optional},
    {"thresholdForRandomBiasedSelection", &Aid::thresholdForRandomBiasedSelection, AidKey::Required},
    {"maxTargetPercentageForRandomBiasedSelection", &Aid::maxTargetPercentageForRandomBiasedSelection,
     AidKey::Required},
    {"targetPercentageForRandomBiasedSelection", &Aid::targetPercentageForRandomBiasedSelection,
     AidKey::Required},
    {"tarvexEmvTags", &Aid::tarvexEmvTags, AidKey::OptionalNotWritten},
    {"mandatoryEmvTags", &Aid::mandatoryEmvTags, AidKey::Required},
    {"approvedFncEmvTags", &Aid::approvedFncEmvTags, AidKey::Required},
    {"deniedFncEmvTags", &Aid::deniedFncEmvTags, AidKey::Required},
};

// The key slot as a log line: the working key never reaches the log.
QString maskedForLog(const nlohmann::json &j)
{
    // The replace handler puts a substitute character in place of invalid UTF-8. With the default
    // handler dump() would throw, and a mere log line would make the whole read or write fail.
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return StringUtils::getMaskedJson(QString::fromStdString(text), {QStringLiteral("workingKey")});
}

// Strict counterpart of JsonRead::forEachElement: anything but an array is a type error, and a
// null element is passed to T's reader instead of being skipped. The list is returned only when
// every element was read, so a failure leaves the caller's old list in place.
template <typename T>
std::vector<T> readObjects(const nlohmann::json &array)
{
    std::vector<T> values;
    for (const nlohmann::json &element : JsonRead::requireArray(array)) {
        // A fresh value for each element, so nothing from the previous one can linger in a member
        // the reader does not set.
        T value;
        from_json(element, value);
        values.push_back(std::move(value));
    }
    return values;
}

// Drops every CAPK record whose identity an earlier record already had.
void removeDuplicateCapks(QStringList &capks)
{
    // The first record of each identity wins and the order of the kept records does not change.
    QSet<QString> seen;
    QStringList kept;
    for (const QString &capk : std::as_const(capks)) {
        // right() returns the whole text when it is shorter than the requested length, so a short
        // record is compared in full. For a 611-character record it leaves out the first 8.
        const QString identity = capk.right(kCapkIdentityLength);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.append(capk);
    }
    capks = kept;
}

// Keeps the AIDs of payment types some product offers, each AID once.
void filterAids(std::vector<Aid> &aids, const std::vector<Product> &products)
{
    // Collected from the products before any AID is looked at; a table without products therefore
    // keeps no AIDs.
    std::set<PaymentType::CODE> offered;
    for (const Product &product : products)
        offered.insert(product.paymentType);

    std::vector<Aid> kept;
    QSet<QString> keptAids;
    for (Aid &aid : aids) {
        // Tested before the duplicate check, so a record of a type not offered does not use up its
        // AID. If the first of two records with the same t1_AID is of such a type and the second
        // is offered, the second is kept.
        if (!offered.contains(PaymentType::fromAbecs(aid.t1_APPTYPE)))
            continue;
        if (keptAids.contains(aid.t1_AID))
            continue;
        // Must come before the move below, which may leave t1_AID empty.
        keptAids.insert(aid.t1_AID);
        kept.push_back(std::move(aid));
    }
    aids = std::move(kept);
}

} // namespace

// ---- AcquirerRestrictions ----------------------------------------------------------------------

void from_json(const nlohmann::json &j, AcquirerRestrictions &r)
{
    // The default covers a missing key only; a null under it is a type error.
    r.encryptPan = j.value("encryptPan", false);
    r.allowPreAuthorization = j.at("allowPreAuthorization").get<bool>();
    r.allowIssuerInstallmentType = j.at("allowIssuerInstallmentType").get<bool>();
    r.allowContactlessMagnetic = j.at("allowContactlessMagnetic").get<bool>();
    // Both mask numbers must fit a byte: 256 or -1 is refused, not wrapped.
    r.panMaskBegin = JsonRead::requiredNumber<quint8>(j, "panMaskBegin");
    r.panMaskEnd = JsonRead::requiredNumber<quint8>(j, "panMaskEnd");
    // Unset and 0 are different answers here: EmvTablesResponse::acquirerRestrictions() lets an
    // unset period override all others, while 0 is simply the smallest.
    r.pendingResolutionDays = JsonRead::optionalNumber<quint8>(j, "pendingResolutionDays");
    r.fallbackCounter = JsonRead::numberOr<quint8>(j, "fallbackCounter", 3);
    r.report1stGenerateAcError = j.value("report1stGenerateAcError", false);
}

void to_json(nlohmann::json &j, const AcquirerRestrictions &r)
{
    j = nlohmann::json::object();
    j["encryptPan"] = r.encryptPan;
    j["allowPreAuthorization"] = r.allowPreAuthorization;
    j["allowIssuerInstallmentType"] = r.allowIssuerInstallmentType;
    j["allowContactlessMagnetic"] = r.allowContactlessMagnetic;
    j["panMaskBegin"] = static_cast<unsigned>(r.panMaskBegin);
    j["panMaskEnd"] = static_cast<unsigned>(r.panMaskEnd);
    j["fallbackCounter"] = static_cast<unsigned>(r.fallbackCounter);
    // The key is left out when there is no value, so reading the copy gives an unset period again
    // and not 0.
    if (r.pendingResolutionDays)
        j["pendingResolutionDays"] = static_cast<unsigned>(*r.pendingResolutionDays);
    j["report1stGenerateAcError"] = r.report1stGenerateAcError;
}

// ---- Aid ---------------------------------------------------------------------------------------

void from_json(const nlohmann::json &j, Aid &aid)
{
    aid.t1_AIDLEN = JsonRead::requiredNumber<int>(j, "t1_AIDLEN");
    for (const AidTextField &text : kAidTextFields) {
        // An absent optional key assigns an empty text, which also clears what a reused record
        // held. An absent required key throws.
        aid.*text.field = text.kind == AidKey::Required ? j.at(text.key).get<QString>()
                                                        : j.value(text.key, QString());
    }
    // Derived from t1_APPTYPE, so it has to follow the loop that reads it: "11" gives true, "01"
    // or an empty text gives false.
    aid.isSpecialAid = aid.t1_APPTYPE.startsWith(QLatin1Char('1'));
}

// Neither isSpecialAid nor tableRecords is written. The first is worked out again on reading; the
// second comes back empty until the records are built anew, and it takes part in Aid's equality.
void to_json(nlohmann::json &j, const Aid &aid)
{
    j = nlohmann::json::object();
    j["t1_AIDLEN"] = aid.t1_AIDLEN;
    for (const AidTextField &text : kAidTextFields) {
        // A member read but not written, tarvexEmvTags, is therefore empty after a round trip
        // through the stored copy.
        if (text.kind != AidKey::OptionalNotWritten)
            j[text.key] = aid.*text.field;
    }
}

// ---- Encryption --------------------------------------------------------------------------------

void from_json(const nlohmann::json &j, Encryption &encryption)
{
    // Logged before any member is read, so a slot that is then refused still shows up in the log.
    qDebug().noquote() << "Encryption from_json " << maskedForLog(j);
    encryption.keyIndex = JsonRead::requiredNumber<quint8>(j, "keyIndex");
    encryption.encryptionType = j.at("encryptionType").get<EncryptionKeyTypeEnum::CODE>();
    encryption.pin = j.value("pin", true);
    // Signed on the wire and written back unsigned; the byte is kept, so -1 and 255 are the same
    // priority. Anything a byte cannot hold is refused.
    const nlohmann::json *priority = JsonRead::findMember(j, "priority");
    // Absent means 1, while null is passed on to the number check. The cast wraps negatives
    // upwards: -128 becomes 128 and -1 becomes 255, so they sort after 0 to 127. -129 and 256 are
    // refused.
    encryption.priority = priority ? static_cast<quint8>(JsonNumber::wholeIn(*priority, "priority", -128, 255)) : 1;
    encryption.workingKey = j.value("workingKey", QString());
}

void to_json(nlohmann::json &j, const Encryption &encryption)
{
    j = nlohmann::json::object();
    j["keyIndex"] = static_cast<unsigned>(encryption.keyIndex);
    j["workingKey"] = encryption.workingKey;
    j["encryptionType"] = encryption.encryptionType;
    j["pin"] = encryption.pin;
    // A priority received as -1 is written as 255, which the reader's range accepts and keeps as
    // 255.
    j["priority"] = static_cast<unsigned>(encryption.priority);
    // Comes last so that the line shows the finished object. Only the logged text is masked; j
    // keeps the working key as it is.
    qDebug().noquote() << "Encryption to_json " << maskedForLog(j);
}

// ---- AcquirerEmvTable --------------------------------------------------------------------------

void from_json(const nlohmann::json &j, AcquirerEmvTable &table)
{
    table.acquirer = j.at("acquirer").get<AcquirerEnum::CODE>();
    table.tableVersion = j.at("tableVersion").get<QString>();
    table.acquirerVersion = j.at("acquirerVersion").get<QString>();
    table.acquirerIndex = JsonRead::requiredNumber<quint8>(j, "acquirerIndex");
    from_json(j.at("acquirerRestrictions"), table.acquirerRestrictions);
    table.capks = JsonRead::texts(j.at("capks"));
    table.products = readObjects<Product>(j.at("products"));
    table.encryption = readObjects<Encryption>(j.at("encryption"));
    table.aids = readObjects<Aid>(j.at("aids"));
    const nlohmann::json *currencies = JsonRead::findMember(j, "currencies");
    // Only a missing key brings in the default currency. An empty array gives a table without
    // currencies, and null fails as a non-array.
    table.currencies = currencies ? readObjects<Currency>(*currencies) : std::vector<Currency>{Currency()};
    const nlohmann::json *messages = JsonRead::findMember(j, "receiptCustomMessages");
    table.receiptCustomMessages = messages ? JsonRead::texts(*messages) : QStringList();

    removeDuplicateCapks(table.capks);
    // Needs both lists complete: run before the products are read, it would drop every AID.
    filterAids(table.aids, table.products);
    // Stable, so slots of equal priority keep the server's order and the live tables and the
    // stored copy choose the same slot.
    std::stable_sort(table.encryption.begin(), table.encryption.end());
    // Replaces whatever period was sent, even none, with 0. The 0 is also what gets written to the
    // stored copy, and it is the minimum when the rules of several tables are merged.
    if (table.acquirer == AcquirerEnum::PAGSEGURO)
        table.acquirerRestrictions.pendingResolutionDays = 0;
}

void to_json(nlohmann::json &j, const AcquirerEmvTable &table)
{
    j = nlohmann::json::object();
    j["acquirer"] = table.acquirer;
    j["tableVersion"] = table.tableVersion;
    j["acquirerVersion"] = table.acquirerVersion;
    j["acquirerIndex"] = static_cast<unsigned>(table.acquirerIndex);
    j["acquirerRestrictions"] = table.acquirerRestrictions;
    j["capks"] = Json::textArray(table.capks);
    j["products"] = table.products;
    j["encryption"] = table.encryption;
    j["aids"] = table.aids;
    j["receiptCustomMessages"] = Json::textArray(table.receiptCustomMessages);
    // Written even when empty, since a missing key would be read back as the default currency.
    j["currencies"] = table.currencies;
}

// ---- EmvTablesResponse -------------------------------------------------------------------------

EmvTablesResponse::~EmvTablesResponse() = default;

void from_json(const nlohmann::json &j, EmvTablesResponse &response)
{
    // The base part has its own reader; the cast hands it just that part.
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));

    const nlohmann::json &tables = j.at("emvTables");
    // The elements are appended below, so a reused response has to be emptied first. A missing
    // "emvTables" throws on the line above, before the old tables are lost.
    response.emvTables.clear();
    // Null elements are skipped, and a null "emvTables" gives no tables. The table is built apart
    // and added only once it has been read in full.
    JsonRead::forEachElement(tables, [&response](const nlohmann::json &element) {
        AcquirerEmvTable table;
        from_json(element, table);
        response.emvTables.push_back(std::move(table));
    });

    response.qrCodes.clear();
    // Absent and null both mean no QR codes.
    if (const nlohmann::json *qrCodes = JsonRead::findNonNull(j, "qrCodes")) {
        JsonRead::forEachElement(*qrCodes, [&response](const nlohmann::json &element) {
            QRCode qrCode;
            from_json(element, qrCode);
            response.qrCodes.push_back(std::move(qrCode));
        });
    }

    response.cardEncryptionKey = j.value("cardEncryptionKey", QString());
}

void to_json(nlohmann::json &j, const EmvTablesResponse &response)
{
    // Goes first; the members below are added to the object it leaves.
    nlohmann::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["emvTables"] = response.emvTables;
    j["qrCodes"] = response.qrCodes;
    // An empty key is left out, and the reader turns the absence back into an empty text.
    if (!response.cardEncryptionKey.isEmpty())
        j["cardEncryptionKey"] = response.cardEncryptionKey.toStdString();
}

} // namespace tarvex::TmsDataContracts
