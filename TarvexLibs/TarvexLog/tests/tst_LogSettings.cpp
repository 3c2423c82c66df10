/*
 * Pins down how log settings with an optional debug window are read from and written to JSON. An
 * absent or null window, null dates and unreadable date texts are accepted, while missing keys and
 * wrong types inside a window throw.
 */
#include "TarvexLog/Controller/LogSettings.h"

#include <gtest/gtest.h>

using tarvex::DebugInfo;
using tarvex::LogSettings;
using nlohmann::json;

TEST(LogSettings, AbsentOrNullDebugInfoIsNoWindow)
{
    for (const char *text : {"{}", R"({"debugInfo": null})", "[]", "42", R"({"other": 1})"}) {
        // Starts with a window already set, so the null check proves that reading clears an old
        // one and does not merely leave the default.
        LogSettings settings{std::make_shared<DebugInfo>()};
        json::parse(text).get_to(settings);
        EXPECT_EQ(settings.debugInfo, nullptr) << text;
    }
}

TEST(LogSettings, WindowOffWithNullDates)
{
    const auto settings =
        json::parse(R"({"debugInfo": {"enable": false, "enableStart": null, "enableEnd": null}})").get<LogSettings>();
    ASSERT_NE(settings.debugInfo, nullptr);
    EXPECT_FALSE(settings.debugInfo->enable);
    EXPECT_FALSE(settings.debugInfo->enableStart.isValid());
    EXPECT_FALSE(settings.debugInfo->enableEnd.isValid());
}

TEST(LogSettings, WritesAndReadsBack)
{
    // Local times carry no zone suffix and read back as local; UTC keeps its "Z".
    const QDateTime start(QDate(2024, 3, 1), QTime(10, 20, 30, 456), Qt::LocalTime);
    const QDateTime end(QDate(2024, 3, 1), QTime(16, 20, 30, 456), Qt::UTC);
    LogSettings settings{std::make_shared<DebugInfo>(DebugInfo{true, start, end})};
    const json j = settings;
    // nlohmann::json keeps object keys in alphabetical order, so enableEnd comes before
    // enableStart whatever order they were set in.
    EXPECT_EQ(j.dump(),
              R"({"debugInfo":{"enable":true,"enableEnd":"2024-03-01T16:20:30.456Z","enableStart":"2024-03-01T10:20:30.456"}})");

    const auto back = j.get<LogSettings>();
    ASSERT_NE(back.debugInfo, nullptr);
    EXPECT_TRUE(back.debugInfo->enable);
    EXPECT_EQ(back.debugInfo->enableStart, start);
    // Checked separately because QDateTime equality compares the instant and would accept the same
    // moment in another time zone.
    EXPECT_EQ(back.debugInfo->enableStart.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back.debugInfo->enableEnd, end);

    EXPECT_EQ(json(LogSettings{}).dump(), R"({"debugInfo":null})");
}

// An invalid date is written as null and not as an empty text, and null reads back as an invalid
// date.
TEST(LogSettings, InvalidDatesAreNullAndBack)
{
    const json j = DebugInfo{true, QDateTime(), QDateTime()};
    EXPECT_TRUE(j.at("enableStart").is_null());
    EXPECT_TRUE(j.at("enableEnd").is_null());
    const auto back = j.get<DebugInfo>();
    EXPECT_FALSE(back.enableStart.isValid());
    EXPECT_FALSE(back.enableEnd.isValid());
    // A text that does not parse is an invalid date, not an error.
    EXPECT_FALSE(json::parse(R"({"enable": true, "enableStart": "soon", "enableEnd": null})")
                     .get<DebugInfo>()
                     .enableStart.isValid());
}

// Inside a window each of the three keys must be present, even if null. The first case lacks
// enableEnd, the second enable. Types are not converted: "true" and 1 are refused for the flag,
// and the number 5 for a date, unlike a text that does not parse.
TEST(LogSettings, MissingKeysAndWrongTypesThrow)
{
    EXPECT_THROW(json::parse(R"({"debugInfo": {"enable": true, "enableStart": null}})").get<LogSettings>(),
                 json::out_of_range);
    EXPECT_THROW(json::parse(R"({"enableStart": null, "enableEnd": null})").get<DebugInfo>(), json::out_of_range);
    EXPECT_THROW(json::parse(R"({"enable": "true", "enableStart": null, "enableEnd": null})").get<DebugInfo>(),
                 json::type_error);
    EXPECT_THROW(json::parse(R"({"enable": 1, "enableStart": null, "enableEnd": null})").get<DebugInfo>(),
                 json::type_error);
    EXPECT_THROW(json::parse(R"({"enable": true, "enableStart": 5, "enableEnd": null})").get<DebugInfo>(),
                 json::type_error);
}
