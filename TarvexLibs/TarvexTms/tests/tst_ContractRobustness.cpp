// Every reader meets malformed answers: each node of a realistic document is removed or replaced
// by a value of another kind, one at a time. A reader either reads the document or fails with
// one of the JSON library's exceptions (which the request path turns into an error answer); no
// other exception may escape and nothing may read out of range. Whatever was read, the writer's
// copy of it must read back, and from then on writing and reading change nothing, as for the
// stored tables and merchant data. (The first cycle may drop something by design: an UNDEFINED
// entry of a list is written as null, and null entries are skipped when a list is read.)

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include "ContractTestSupport.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

using Pointer = json::json_pointer;

void collectPointers(const json &node, const Pointer &at, std::vector<Pointer> &pointers)
{
    if (!at.empty())
        pointers.push_back(at);
    if (node.is_object()) {
        for (const auto &[key, value] : node.items())
            collectPointers(value, at / key, pointers);
    } else if (node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i)
            collectPointers(node[i], at / i, pointers);
    }
}

json removed(json document, const Pointer &at)
{
    json &parent = document[at.parent_pointer()];
    if (parent.is_object())
        parent.erase(at.back());
    else
        parent.erase(static_cast<size_t>(std::stoul(at.back())));
    return document;
}

json replaced(json document, const Pointer &at, const json &value)
{
    document[at] = value;
    return document;
}

// Debug lines of the key-slot readers would flood the output.
class QuietDebug
{
public:
    QuietDebug()
        : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}))
    {
    }
    ~QuietDebug() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

template <typename Contract>
void expectOnlyJsonErrors(const json &original)
{
    QuietDebug quiet;
    std::vector<Pointer> pointers;
    collectPointers(original, Pointer(), pointers);
    const json replacements[] = {nullptr, "", "x", -1, 1.5, 70000, true, json::object(), json::array()};

    int read = 0;
    int refused = 0;
    for (const Pointer &at : pointers) {
        std::vector<json> variants{removed(original, at)};
        for (const json &value : replacements)
            variants.push_back(replaced(original, at, value));

        for (const json &variant : variants) {
            try {
                const auto value = variant.get<Contract>();
                ++read;
                const json stored = json(json::parse(json(value).dump()).get<Contract>());
                const json storedAgain = json(json::parse(stored.dump()).get<Contract>());
                ASSERT_EQ(storedAgain, stored) << "at " << at.to_string();
            } catch (const nlohmann::json::exception &) {
                ++refused;
            } catch (const std::exception &e) {
                FAIL() << "at " << at.to_string() << ": " << e.what();
            }
        }
    }
    // Both outcomes must really occur, or the walk proves nothing.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

} // namespace

TEST(ContractRobustness, EmvTablesAnswer)
{
    expectOnlyJsonErrors<EmvTablesResponse>(loadDocument("emvTables.json"));
}

TEST(ContractRobustness, ActivationAnswer)
{
    expectOnlyJsonErrors<ActivationResponse>(json::parse(R"({
      "success": true, "errors": [{"errorCode": 1, "message": "m"}], "traceKey": "t",
      "accessToken": "a", "refreshToken": "r", "checkoutId": "c", "newAdminPassword": "p", "resetAdminPassword": true,
      "merchant": {
        "id": "m", "cnpj": "12345678000190", "activationCode": "x", "fantasyName": "Loja", "isActive": true,
        "acquirerSettings": [{"acquirer": "Stone", "merchantIdOnAcquirer": "s", "isActive": true}],
        "taxPlans": [{"acquirer": "Stone", "name": "n", "id": "i",
                      "taxes": [{"paymentType": "Credit", "cardBrand": "Visa",
                                 "installmentRange": {"minimum": 2, "maximum": 12}, "priority": 0}]}],
        "profile": {
          "prePaymentConditions": {"endpoint": "https://e", "minAmount": 100, "cardEntryModes": ["Emv"],
            "inputs": [{"key": "k", "label": "l", "description": "d", "type": "Options", "options": ["A"],
                        "minSize": 1, "maxSize": 2, "blocker": true}]},
          "customization": {"primaryColor": "#000", "secondaryColor": "#FFF", "hostName": "h"}}}})"));
}

TEST(ContractRobustness, ActivationBody)
{
    expectOnlyJsonErrors<ActivationRequestBodyContract>(json::parse(R"({
      "encryptionKeys": [{"encryptionType": 2, "acquirers": ["Stone", "PicPay"]}],
      "kernelVersions": {"emvKernelVersion": "1", "visaContactlessEmvKernelVersion": "2"},
      "deviceId": "d", "os": "linux", "osVersion": "6", "puk": null})"));
}
