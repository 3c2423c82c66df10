// The shift's closing report of the built TefStation (simulated terminal, no screens, a home of its
// own) when the terminal's time zone changes between two runs of the program: sales confirmed and
// pre-authorisations captured and confirmed through the local API, closings before and after the
// change. Every confirmed charge is in exactly one closing, the one of the shift it was made in.

#include "SimulatedStation.h"

#include <QTest>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace stationtest;
using nlohmann::json;

namespace {

QProcessEnvironment inZone(const char *zone)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    return env;
}

// The terminal's shifts as a point of sale drives them, and what each closing reported.
class Shifts
{
public:
    explicit Shifts(SimulatedStation &station) : m_station(station) {}

    // Starts the program in `zone` and initialises it.
    void start(const char *zone)
    {
        ASSERT_NO_FATAL_FAILURE(m_station.start({QStringLiteral("--no-gui")}, inZone(zone)));
        ASSERT_TRUE(m_station.serving()) << m_station.errors.constData();
        const json init = m_station.post(QStringLiteral("/v1/pinpad/init"),
                                         R"({"applicationName":"PDV","applicationVersion":"1.0",)"
                                         R"("activationCode":"777777777"})");
        ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << m_station.logTail().toStdString();
    }

    // A sale, confirmed: its NSU.
    std::string sale()
    {
        const std::string nsu = approved(QStringLiteral("/v1/charge/authorization"), 1000 + int(m_made.size()), {});
        confirm(nsu);
        return nsu;
    }

    // A pre-authorisation, captured and the capture confirmed: its NSU.
    std::string capturedPreAuthorisation()
    {
        const int amount = 5000 + int(m_made.size());
        const std::string nsu = approved(QStringLiteral("/v1/charge/preauthorization"), amount, {});
        if (nsu.empty())
            return nsu;
        EXPECT_EQ(approved(QStringLiteral("/v1/charge/capture"), amount - 100, nsu), nsu);
        confirm(nsu);
        return nsu;
    }

    // A closing: the NSUs it reported.
    std::set<std::string> close()
    {
        const json closing = m_station.post(QStringLiteral("/v1/reports/closing"));
        EXPECT_EQ(closing.value("success", json()), true) << closing.dump() << m_station.logTail().toStdString();
        std::set<std::string> reported;
        for (const json &charge : closing.value("charges", json::array())) {
            const std::string nsu = charge.value("nsu", std::string());
            EXPECT_TRUE(reported.insert(nsu).second) << nsu << " twice in one closing: " << closing.dump();
            ++m_closingsOf[nsu];
        }
        return reported;
    }

    // Each charge made is in exactly one closing.
    void expectEachInOneClosing() const
    {
        for (const std::string &nsu : m_made) {
            const auto found = m_closingsOf.find(nsu);
            EXPECT_EQ(found == m_closingsOf.end() ? 0 : found->second, 1) << "charge " << nsu << " in so many closings";
        }
    }

private:
    std::string approved(const QString &route, int amount, const std::string &originalNsu)
    {
        const QString id = QStringLiteral("z-%1").arg(++m_orders);
        QString body = QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"%2")")
                           .arg(amount)
                           .arg(id);
        if (!originalNsu.empty())
            body += QStringLiteral(R"(,"originalNsu":"%1")").arg(QString::fromStdString(originalNsu));
        body += QLatin1Char('}');
        const json end = m_station.poll(route, body.toUtf8());
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump() << m_station.logTail().toStdString();
        const std::string nsu = end.value("charge", json::object()).value("nsu", std::string());
        if (originalNsu.empty() && !nsu.empty())
            m_made.push_back(nsu);
        return nsu;
    }

    void confirm(const std::string &nsu)
    {
        const json confirmed = m_station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + QString::fromStdString(nsu));
        EXPECT_EQ(confirmed.value("confirmed", json()), true) << confirmed.dump();
    }

    SimulatedStation &m_station;
    int m_orders = 0;
    std::vector<std::string> m_made;
    std::map<std::string, int> m_closingsOf;
};

// A shift closed in the first zone, another shift's sale and captured pre-authorisation made
// there, then the program started again in the second zone: its first closing reports that
// shift, and the shifts after it their own charges. From UTC to three hours behind it, from
// there to five and a half hours ahead of it, and in a zone ahead of UTC that does not change.
TEST(ClosingAcrossZonesProcess, EachConfirmedChargeIsInExactlyOneClosing)
{
    const struct
    {
        const char *name;
        const char *before;
        const char *after;
    } cases[] = {
        {"UTC, then UTC-3", "UTC0", "<-03>3"},
        {"UTC-3, then UTC+5:30", "<-03>3", "<+0530>-5:30"},
        {"UTC+5:30 throughout", "<+0530>-5:30", "<+0530>-5:30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        SimulatedStation station(home);
        Shifts shifts(station);

        ASSERT_NO_FATAL_FAILURE(shifts.start(c.before));
        const std::string firstSale = shifts.sale();
        const std::string firstHeld = shifts.capturedPreAuthorisation();
        EXPECT_EQ(shifts.close(), (std::set<std::string>{firstSale, firstHeld}));
        const std::string secondSale = shifts.sale();
        const std::string secondHeld = shifts.capturedPreAuthorisation();
        station.stop();

        ASSERT_NO_FATAL_FAILURE(shifts.start(c.after));
        EXPECT_EQ(shifts.close(), (std::set<std::string>{secondSale, secondHeld})) << "the shift of before the change";
        const std::string thirdSale = shifts.sale();
        const std::string thirdHeld = shifts.capturedPreAuthorisation();
        EXPECT_EQ(shifts.close(), (std::set<std::string>{thirdSale, thirdHeld}));
        const std::string fourthSale = shifts.sale();
        EXPECT_EQ(shifts.close(), std::set<std::string>{fourthSale});
        EXPECT_EQ(shifts.close(), std::set<std::string>{});
        shifts.expectEachInOneClosing();
        station.stop();
    }
}

} // namespace
