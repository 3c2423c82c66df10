/*
 * Gives each enumeration its JSON conversion by stamping out small function templates from two
 * macros. A writer passes the value as an int to Json::writeWord, and a reader casts the int from
 * Json::readWord back to the enumeration. The word tables hold the whole mapping, so a changed
 * word or fallback belongs there and not here. The macros are undefined at the end and do not
 * reach including files.
 */
#pragma once

// JSON converters of the enumerations that travel in the system's contracts. They are found by
// argument-dependent lookup when a contract writes or reads a member of one of these types,
// including the JSON library's keyed read with a default (value(key, default)).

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

namespace tarvex {

// The second argument is the name of a table function in the Json namespace, called on every
// conversion. A value without a row is written as the table's first row, with no error.
#define TARVEX_JSON_WRITER(Enum, table)                                                          \
    template<typename BasicJsonType>                                                             \
    void to_json(BasicJsonType &json, Enum::CODE value)                                          \
    {                                                                                            \
        Json::writeWord(json, Json::table(), static_cast<int>(value));                           \
    }

// An unknown word does not throw; it reads as the first row's value. The default of value(key,
// default) therefore applies only when the key is absent, not when its word is unknown.
#define TARVEX_JSON_READER(Enum, table)                                                          \
    template<typename BasicJsonType>                                                             \
    void from_json(const BasicJsonType &json, Enum::CODE &value)                                 \
    {                                                                                            \
        value = static_cast<Enum::CODE>(Json::readWord(json, Json::table()));                    \
    }

// Writer and reader of one enumeration must name the same table. Rows hold plain ints, so the
// compiler accepts a mismatched table.
TARVEX_JSON_WRITER(PaymentType, paymentTypeWords)
TARVEX_JSON_READER(PaymentType, paymentTypeWords)
TARVEX_JSON_WRITER(AcquirerEnum, acquirerWords)
TARVEX_JSON_READER(AcquirerEnum, acquirerWords)
TARVEX_JSON_WRITER(ChargeStatus, chargeStatusWords)
TARVEX_JSON_READER(ChargeStatus, chargeStatusWords)
TARVEX_JSON_WRITER(InstallmentType, installmentTypeWords)
TARVEX_JSON_READER(InstallmentType, installmentTypeWords)
TARVEX_JSON_WRITER(PaymentSubType, paymentSubTypeWords)
TARVEX_JSON_READER(PaymentSubType, paymentSubTypeWords)
TARVEX_JSON_WRITER(EntryType, entryTypeWords)
TARVEX_JSON_READER(EntryType, entryTypeWords)
TARVEX_JSON_WRITER(CvvMissingReason, cvvMissingReasonWords)
TARVEX_JSON_READER(CvvMissingReason, cvvMissingReasonWords)
TARVEX_JSON_WRITER(EncryptionKeyTypeEnum, encryptionKeyTypeWords)
TARVEX_JSON_READER(EncryptionKeyTypeEnum, encryptionKeyTypeWords)
TARVEX_JSON_WRITER(CardBrandEnum, cardBrandWords)
TARVEX_JSON_READER(CardBrandEnum, cardBrandWords)
// Written only: nothing reads these back.
TARVEX_JSON_WRITER(DeviceType, deviceTypeWords)
TARVEX_JSON_WRITER(AutomobileProductEnum, automobileProductWords)
TARVEX_JSON_WRITER(AutomobileProductCategoryEnum, automobileProductCategoryWords)

#undef TARVEX_JSON_WRITER
#undef TARVEX_JSON_READER

} // namespace tarvex
