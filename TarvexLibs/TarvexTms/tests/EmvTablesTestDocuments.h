/*
 * Builds JSON documents by value, so a test can change or erase one key of its own copy without
 * affecting another test. The pieces nest: a table document takes its restrictions from
 * acquirerRestrictionsDocument and starts with empty lists, a test can push AID and product
 * documents into "aids" and "products", and tablesDocument wraps finished tables into a successful
 * answer.
 */
#pragma once

// Small EMV-table documents built field by field, for tests that need one rule at a time.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tms_test {

inline nlohmann::json aidDocument(const std::string &aid, const std::string &appType)
{
    // The length is in bytes while the AID is hex text, two digits to a byte: "A0000000031010" has
    // 14 digits and gives 7. Integer division drops an odd last digit.
    nlohmann::json document = {
        {"t1_AIDLEN", static_cast<int>(aid.size() / 2)},
        {"t1_AID", aid},
        {"t1_APPTYPE", appType},
        {"t1_TDOLDEF", "9F02065F2A029A039C0195059F3704"},
        {"t1_DDOLDEF", "9F3704"},
        {"thresholdForRandomBiasedSelection", "000000000"},
        {"targetPercentageForRandomBiasedSelection", "00"},
        {"maxTargetPercentageForRandomBiasedSelection", "00"},
        {"mandatoryEmvTags", "5F2A829F02"},
        {"approvedFncEmvTags", "9F27"},
        {"deniedFncEmvTags", "9F27"},
    };
    // These keys only need to be present, so they share the text "0"; a test about one of them
    // overwrites it afterwards.
    for (const char *key : {"t1_APPVER1", "t1_APPVER2", "t1_APPVER3", "t1_TRMCNTRY", "t1_TRNCURR", "t1_TRNCRREXP",
                            "t1_MERCHID", "t1_MCC", "t1_TRMID", "t1_TRMCAPAB", "t1_ADDTRMCP", "t1_TRMTYP",
                            "t1_TACDEF", "t1_TACDEN", "t1_TACONL", "t1_FLRLIMIT", "t1_TCC"})
        document[key] = "0";
    return document;
}

inline nlohmann::json productDocument(const nlohmann::json &paymentType, bool typedPan = false,
                                      bool contactless = false, int requirePin = -1)
{
    // Braced pairs that start with a text become object members. The empty lists need
    // json::array(), since empty braces would not make an array.
    return {
        {"paymentType", paymentType},
        {"cardRestrictions",
         {{"allowIcc", true}, {"allowContactless", contactless}, {"allowMagneticStripe", true},
          {"allowTypedPan", typedPan}, {"allowMagneticFallback", false}, {"allowTypedFallback", false},
          {"askTypedTransactionForCvv", false}, {"askMagneticTransactionForCvv", false},
          {"askMagneticTransaction4LastDigits", false}, {"allowEmptyCvv", false}, {"requirePin", requirePin}}},
        {"transactionRestrictions", nlohmann::json::array()},
        {"ranges", nlohmann::json::array()},
    };
}

inline nlohmann::json acquirerRestrictionsDocument()
{
    return {{"allowPreAuthorization", false}, {"allowIssuerInstallmentType", false},
            {"allowContactlessMagnetic", false}, {"panMaskBegin", 6}, {"panMaskEnd", 4}};
}

inline nlohmann::json tableDocument(const std::string &acquirer = "Stone", const std::string &version = "0001")
{
    return {
        {"acquirer", acquirer},
        {"tableVersion", version},
        {"acquirerVersion", "1"},
        {"acquirerIndex", 3},
        {"acquirerRestrictions", acquirerRestrictionsDocument()},
        {"capks", nlohmann::json::array()},
        {"products", nlohmann::json::array()},
        {"encryption", nlohmann::json::array()},
        {"aids", nlohmann::json::array()},
    };
}

inline nlohmann::json tablesDocument(const std::vector<nlohmann::json> &tables)
{
    return {{"success", true}, {"emvTables", tables}};
}

} // namespace tms_test
