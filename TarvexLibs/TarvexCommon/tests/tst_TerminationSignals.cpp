// The stop signals' watcher, over SIGTERM and SIGINT sent to this very process (each test case
// runs in a process of its own).

#include "TarvexCommon/Controller/Common/TerminationSignals.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

using tarvex::TerminationSignals;

// A thread that runs no event loop for a while (a program's start-up) asks for the signals
// received meanwhile: each is reported once, in the order received.
TEST(TerminationSignals, SignalsReceivedWithoutAnEventLoopAreReportedWhenAskedFor)
{
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.isWatching());
    QList<int> received;
    QObject::connect(&watcher, &TerminationSignals::received, [&received](int signalNumber) { received << signalNumber; });

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_TRUE(received.isEmpty());
    watcher.reportPending();
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGINT}));
    watcher.reportPending();
    EXPECT_EQ(received.size(), 2);
}
