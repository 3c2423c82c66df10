#pragma once

// A merchant's tax plans: for which payment type, card brand and installment counts each
// acquirer may take a payment, and with which priority.
//
// Header-only: a Merchant (and so the activation answer that the network library handles)
// holds these, and the network library does not link TarvexTms.

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tarvex::TmsDataContracts {

// Inclusive range of installment counts.
struct InstallmentRange
{
    quint8 minimum = 0;
    quint8 maximum = 0;

    bool operator==(const InstallmentRange &) const = default;
};

struct TaxEntity
{
    PaymentType::CODE paymentType = PaymentType::ASK_USER;
    CardBrandEnum::CODE cardBrand = CardBrandEnum::UNDEFINED;
    // For credit: the installment counts the entry applies to. Without it the entry applies to
    // credit payments without installments.
    std::optional<InstallmentRange> installmentRange;
    // Rank of the plan's acquirer among the plans whose entries match; the smallest wins.
    quint8 priority = 1;

    bool operator==(const TaxEntity &) const = default;
};

struct TaxPlan
{
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    std::vector<TaxEntity> taxes;
    QString name;
    QString id;

    bool operator==(const TaxPlan &) const = default;
};

inline void from_json(const nlohmann::json &j, InstallmentRange &range)
{
    range.minimum = JsonRead::requiredNumber<quint8>(j, "minimum");
    range.maximum = JsonRead::requiredNumber<quint8>(j, "maximum");
}

inline void to_json(nlohmann::json &j, const InstallmentRange &range)
{
    j = nlohmann::json::object();
    j["minimum"] = static_cast<unsigned>(range.minimum);
    j["maximum"] = static_cast<unsigned>(range.maximum);
}

inline void from_json(const nlohmann::json &j, TaxEntity &entity)
{
    entity.paymentType = j.value("paymentType", PaymentType::ASK_USER);
    entity.cardBrand = j.value("cardBrand", CardBrandEnum::UNDEFINED);
    if (const nlohmann::json *range = JsonRead::findNonNull(j, "installmentRange")) {
        InstallmentRange value;
        from_json(*range, value);
        entity.installmentRange = value;
    } else {
        entity.installmentRange.reset();
    }
    entity.priority = JsonRead::numberOr<quint8>(j, "priority", 1);
}

inline void to_json(nlohmann::json &j, const TaxEntity &entity)
{
    j = nlohmann::json::object();
    j["paymentType"] = entity.paymentType;
    j["cardBrand"] = entity.cardBrand;
    if (entity.installmentRange)
        j["installmentRange"] = *entity.installmentRange;
    j["priority"] = static_cast<unsigned>(entity.priority);
}

inline void from_json(const nlohmann::json &j, TaxPlan &plan)
{
    plan.acquirer = j.at("acquirer").get<AcquirerEnum::CODE>();
    plan.taxes.clear();
    if (const nlohmann::json *taxes = JsonRead::findNonNull(j, "taxes")) {
        for (const nlohmann::json &element : JsonRead::requireArray(*taxes)) {
            TaxEntity entity;
            from_json(element, entity);
            plan.taxes.push_back(entity);
        }
    }
    plan.name = j.value("name", QString());
    plan.id = j.value("id", QString());
}

inline void to_json(nlohmann::json &j, const TaxPlan &plan)
{
    j = nlohmann::json::object();
    j["acquirer"] = plan.acquirer;
    if (!plan.taxes.empty())
        j["taxes"] = plan.taxes;
    if (!plan.name.isEmpty())
        j["name"] = plan.name;
    if (!plan.id.isEmpty())
        j["id"] = plan.id;
}

} // namespace tarvex::TmsDataContracts
