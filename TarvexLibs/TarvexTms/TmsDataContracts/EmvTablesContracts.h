#pragma once

// The EMV tables of the terminal-management service: per acquirer, the PIN pad's AID records,
// CAPKs and key slots, the acquirer's rules, its card products and currencies; besides them the
// QR-code schemes and the card-data encryption key. The same reader and writer serve the
// service's answer and the copy stored under "emvTables".

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/TmsDataContracts/Currency.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"
#include "TarvexTms/tarvextms_export.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarvex::TmsDataContracts {

// Query of the tables route; sent as query parameters, it has no JSON form.
struct EmvTablesRequest
{
    QString terminalModel;
    QString terminalSerialNumber;
    QString terminalManufacturer;
    QString tefVersion;
    DeviceType::CODE source = DeviceType::Pinpad;
    // The table version the terminal holds now.
    QString terminalTableVersion;
    bool forceDownload = false;
};

// Acquirer-level rules.
struct AcquirerRestrictions
{
    bool encryptPan = false;
    bool allowPreAuthorization = false;
    bool allowIssuerInstallmentType = false;
    bool allowContactlessMagnetic = false;
    quint8 panMaskBegin = 0;
    quint8 panMaskEnd = 0;
    // Card-read retries before fallback.
    quint8 fallbackCounter = 3;
    // Days after which a pending confirmation is resolved.
    std::optional<quint8> pendingResolutionDays;
    bool report1stGenerateAcError = false;

    bool operator==(const AcquirerRestrictions &) const = default;
};

// One EMV application record. The t1_ fields hold the like-named fields of the PIN pad's AID
// table as text in that table's own formats; they are stored as received.
struct Aid
{
    int t1_AIDLEN = 0;
    QString t1_AID;
    QString t1_APPTYPE;
    QString t1_APPVER1;
    QString t1_APPVER2;
    QString t1_APPVER3;
    QString t1_TRMCNTRY;
    QString t1_TRNCURR;
    QString t1_TRNCRREXP;
    QString t1_MERCHID;
    QString t1_MCC;
    QString t1_TRMID;
    QString t1_TRMCAPAB;
    QString t1_ADDTRMCP;
    QString t1_TRMTYP;
    QString t1_TACDEF;
    QString t1_TACDEN;
    QString t1_TACONL;
    QString t1_FLRLIMIT;
    QString t1_TCC;
    QString t1_CTLSZEROAM;
    QString t1_CTLSMODE;
    QString t1_CTLSTRNLIM;
    QString t1_CTLSFLRLIM;
    QString t1_CTLSCVMLIM;
    QString t1_CTLSAPPVER;
    QString t1_TDOLDEF;
    QString t1_DDOLDEF;
    QString t1_CTLSTACDEF;
    QString t1_CTLSTACDEN;
    QString t1_CTLSTACONL;
    QString t1_CTLSTRMCP;
    QString t1_MOBCVM;
    QString t1_CTLSADDTC;
    QString t1_CTLSMBTLIM;
    QString t1_CTLSISSSCR;
    // EMV tag lists (tag numbers in hexadecimal, concatenated).
    QString approvedFncEmvTags;
    QString deniedFncEmvTags;
    QString mandatoryEmvTags;
    QString tarvexEmvTags;
    // Parameters of the EMV random transaction selection, as digits.
    QString targetPercentageForRandomBiasedSelection;
    QString thresholdForRandomBiasedSelection;
    QString maxTargetPercentageForRandomBiasedSelection;
    // Not in JSON: set by every read, true when the application type begins with '1'.
    bool isSpecialAid = false;
    // Not in JSON: (acquirer index, record index) of every PIN-pad AID record built from this
    // AID, filled by the table load.
    std::set<std::pair<quint8, quint16>> tableRecords;

    bool operator==(const Aid &) const = default;
};

// One PIN-pad key slot of an acquirer.
struct Encryption
{
    quint8 keyIndex = 0;
    QString workingKey;
    EncryptionKeyTypeEnum::CODE encryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    // The slot is for PIN encryption.
    bool pin = true;
    // Order of preference; lower values come first.
    quint8 priority = 1;

    // Slots order by priority alone.
    friend bool operator<(const Encryption &a, const Encryption &b) { return a.priority < b.priority; }
    bool operator==(const Encryption &) const = default;
};

// Everything one acquirer delivers. Reading cleans the table up: duplicate CAPKs, duplicate
// AIDs and AIDs of payment types no product offers are dropped, and the key slots are sorted
// by priority.
struct TARVEXTMS_EXPORT AcquirerEmvTable
{
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    QString tableVersion;
    QString acquirerVersion;
    quint8 acquirerIndex = 0;
    AcquirerRestrictions acquirerRestrictions;
    // PIN-pad CAPK records as fixed-field text.
    QStringList capks;
    std::vector<Product> products;
    std::vector<Encryption> encryption;
    std::vector<Aid> aids;
    QStringList receiptCustomMessages;
    std::vector<Currency> currencies{Currency()};

    bool someProductAllowsTypedPan() const;
    bool someProductAllowsContactless() const;
    bool someProductAllowsIssuerInstallment() const;

    bool operator==(const AcquirerEmvTable &) const = default;
};

struct TARVEXTMS_EXPORT EmvTablesResponse : public Models::AbstractResponseModel
{
    std::vector<AcquirerEmvTable> emvTables;
    std::vector<QRCode> qrCodes;
    // PEM public key for card-data encryption; empty when none is wanted.
    QString cardEncryptionKey;

    EmvTablesResponse() = default;
    EmvTablesResponse(const EmvTablesResponse &) = default;
    EmvTablesResponse(EmvTablesResponse &&) = default;
    EmvTablesResponse &operator=(const EmvTablesResponse &) = default;
    EmvTablesResponse &operator=(EmvTablesResponse &&) = default;
    ~EmvTablesResponse() override;

    // The version the PIN pad should hold for the whole set of tables: the only table's own
    // version, else a 10-hex-digit digest of all of them.
    QString getTableVersion() const;
    // The acquirer rules of all tables merged into one.
    AcquirerRestrictions acquirerRestrictions() const;
    // The card rules of every product of every table merged into one.
    CardRestrictions cardRestrictions() const;
    bool haveSpecialAids() const;
};

TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, AcquirerRestrictions &restrictions);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const AcquirerRestrictions &restrictions);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, Aid &aid);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const Aid &aid);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, Encryption &encryption);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const Encryption &encryption);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, AcquirerEmvTable &table);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const AcquirerEmvTable &table);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, EmvTablesResponse &response);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const EmvTablesResponse &response);

} // namespace tarvex::TmsDataContracts
