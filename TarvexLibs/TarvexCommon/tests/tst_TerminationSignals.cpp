// The stop signals' watcher, over SIGTERM and SIGINT sent to this very process (each test case
// runs in a process of its own).

#include "TarvexCommon/Controller/Common/TerminationSignals.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

using tarvex::TerminationSignals;

// A thread that runs no event loop for a while (a program's start-up) asks for the signals
// received meanwhile: each is reported once, in the order received. That one came is known at
// once, before anything reads it (a watchdog asks while the watcher's thread is blocked), and a
// new watcher starts knowing of none.
TEST(TerminationSignals, SignalsReceivedWithoutAnEventLoopAreReportedWhenAskedFor)
{
    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
        QList<int> received;
        QObject::connect(&watcher, &TerminationSignals::received,
                         [&received](int signalNumber) { received << signalNumber; });
        EXPECT_FALSE(TerminationSignals::anyReceived());

        ASSERT_EQ(std::raise(SIGTERM), 0);
        EXPECT_TRUE(TerminationSignals::anyReceived());
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_TRUE(received.isEmpty());
        watcher.reportPending();
        EXPECT_EQ(received, (QList<int>{SIGTERM, SIGINT}));
        watcher.reportPending();
        EXPECT_EQ(received.size(), 2);
        EXPECT_TRUE(TerminationSignals::anyReceived());
    }
    TerminationSignals next;
    ASSERT_TRUE(next.isWatching());
    EXPECT_FALSE(TerminationSignals::anyReceived());
}

// Once the watcher is gone the two signals end the process as before; a program that asked for
// them to be ignored from then on lives on through a late one.
TEST(TerminationSignals, OnceGoneTheSignalsEndTheProcessUnlessIgnoredWasAsked)
{
    const auto disposition = [](int signalNumber) {
        struct sigaction action;
        ::sigaction(signalNumber, nullptr, &action);
        return action.sa_handler;
    };
    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
    }
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(disposition(SIGINT), SIG_DFL);

    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
        watcher.ignoreOnceGone();
    }
    EXPECT_EQ(disposition(SIGTERM), SIG_IGN);
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGINT), 0);
    // Still here. The process's other cases run in processes of their own.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}
