// The support page's switch of the detailed log, over a fresh database: what it reads, what it
// stores, and a stored value it cannot read.

#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/SupportApp/SupportApp.h"

#include <nlohmann/json.hpp>

using namespace tarvex;

namespace {

// Drives SupportApp through its public calls and checks both what the page reports and the JSON it
// leaves in the "logging" row. Each test builds its page after the row is in the state it needs,
// whether absent, written by store() or left by an earlier page. A fixed clock, set before a
// toggle that switches on, makes the start and end of the window exact. The base fixture supplies
// the database along with store() and stored().
class SupportAppTest : public zevorotest::DatabaseTest
{
};

const QDateTime kTenOClock(QDate(2026, 3, 3), QTime(10, 0, 0));

} // namespace

TEST_F(SupportAppTest, NothingStoredIsOffWithoutEndTime)
{
    SupportApp support;
    EXPECT_FALSE(support.debugInfoLogIsEnabled());
    EXPECT_FALSE(support.debugInfoLogEndTimer().isValid());
}

TEST_F(SupportAppTest, SwitchingOnStoresASixHourWindowAndOffStoresNull)
{
    {
        // The block destroys this page before the row is examined, so the page built further down
        // has to take its state from the database.
        SupportApp support;
        support.setClock([] { return kTenOClock; });
        support.toggleDebugInfoLog();
        EXPECT_TRUE(support.debugInfoLogIsEnabled());
        // The end is the clock's time plus six hours: 10:00 becomes 16:00 on the same day.
        EXPECT_EQ(support.debugInfoLogEndTimer(), QDateTime(QDate(2026, 3, 3), QTime(16, 0, 0)));
        EXPECT_EQ(support.debugInfoLogEndTimer().toString(QStringLiteral("dd/MM hh:mm:ss")),
                  QStringLiteral("03/03 16:00:00"));
    }
    const auto json = nlohmann::json::parse(stored(QStringLiteral("logging")).toStdString());
    EXPECT_EQ(json["debugInfo"]["enable"], true);
    // Parsed times are compared, not text, so the check doesn't depend on how the timestamp is
    // spelled.
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(json["debugInfo"]["enableStart"].get<std::string>()),
                                    Qt::ISODateWithMs),
              kTenOClock);
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(json["debugInfo"]["enableEnd"].get<std::string>()),
                                    Qt::ISODateWithMs),
              kTenOClock.addSecs(6 * 3600));

    // A new page reads the stored state again, and switches it off.
    SupportApp again;
    EXPECT_TRUE(again.debugInfoLogIsEnabled());
    again.toggleDebugInfoLog();
    EXPECT_FALSE(again.debugInfoLogIsEnabled());
    EXPECT_FALSE(again.debugInfoLogEndTimer().isValid());
    EXPECT_EQ(stored(QStringLiteral("logging")), QStringLiteral(R"({"debugInfo":null})"));
}

TEST_F(SupportAppTest, AnEndedWindowStillShowsOnAndTheNextToggleGoesOff)
{
    store(QStringLiteral("logging"),
          QStringLiteral(R"({"debugInfo":{"enable":true,"enableStart":"2026-03-01T10:00:00.000","enableEnd":"2026-03-01T16:00:00.000"}})"));
    SupportApp support;
    // The on state follows the stored flag, not the end time; the first toggle therefore switches
    // off instead of opening a new window.
    EXPECT_TRUE(support.debugInfoLogIsEnabled());
    EXPECT_EQ(support.debugInfoLogEndTimer(), QDateTime(QDate(2026, 3, 1), QTime(16, 0, 0)));
    support.toggleDebugInfoLog();
    EXPECT_FALSE(support.debugInfoLogIsEnabled());
    // On again: a new window from now.
    support.setClock([] { return kTenOClock; });
    support.toggleDebugInfoLog();
    EXPECT_EQ(support.debugInfoLogEndTimer(), kTenOClock.addSecs(6 * 3600));
}

TEST_F(SupportAppTest, AStoredValueThatCannotBeReadCountsAsOff)
{
    // Three ways to be off: text that doesn't parse, valid JSON whose flag is a string, and an
    // explicit false with null times.
    for (const QString &value : {QStringLiteral("{not json"), QStringLiteral(R"({"debugInfo":{"enable":"yes"}})"),
                                 QStringLiteral(R"({"debugInfo":{"enable":false,"enableStart":null,"enableEnd":null}})")}) {
        store(QStringLiteral("logging"), value);
        SupportApp support;
        EXPECT_FALSE(support.debugInfoLogIsEnabled()) << qPrintable(value);
        EXPECT_FALSE(support.debugInfoLogEndTimer().isValid()) << qPrintable(value);
        // The next toggle writes a sound value.
        support.setClock([] { return kTenOClock; });
        support.toggleDebugInfoLog();
        EXPECT_TRUE(support.debugInfoLogIsEnabled());
        EXPECT_NO_THROW((void)nlohmann::json::parse(stored(QStringLiteral("logging")).toStdString()));
    }
}
