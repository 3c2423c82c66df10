// Plays the point-of-sale program against the file manager: writes an "ATV" request aside, renames
// it into "req", and times until "zevoro.sts" is in "resp"; then collects the answer and goes on.
// Prints p50, p99 and the worst case in milliseconds.

#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using tarvex::zevoro::ZevoroFileManager;
using tarvex::zevoro::ZevoroMap;

namespace {

// Runs the event loop until the condition holds or 5 s have passed.
bool spinUntil(const std::function<bool()> &condition)
{
    // The condition is tested before any event is processed, so one that already holds returns at
    // once. The limit is looked at between rounds, so a slow event handler can stretch the wait
    // beyond 5 s.
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 5000)
            return false;
        // Returns as soon as nothing is pending rather than sleeping, so the condition is polled
        // continuously and the measured times are not rounded up to a timer step.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Takes the values by copy, so sorting leaves the caller's order alone. The nearest rank is
// picked: with 500 values, p 0.99 gives 0.99 * 499 + 0.5 = 494.51, index 494. The list must not be
// empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one request is made, which keeps the list given to percentile from being empty.
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QTemporaryDir home;
    ZevoroFileManager manager(home.path());
    // Connected before listen(), so the first request already finds its handler.
    QObject::connect(&manager, &ZevoroFileManager::newRequest, &manager, [&](const ZevoroMap &request) {
        ZevoroMap answer;
        answer.insert(0, request.value(0));
        answer.insert(9, {QStringLiteral("0")});
        manager.saveResponse(answer, false);
    });
    manager.listen();

    // Lies in the same folder tree as "req", so the rename is a single step and the request
    // appears there complete, never half written.
    const QString aside = home.filePath(QStringLiteral("request.tmp"));
    const QString request = home.filePath(QStringLiteral("req/zevoro.001"));
    const QString acknowledgement = home.filePath(QStringLiteral("resp/zevoro.sts"));
    const QString answer = home.filePath(QStringLiteral("resp/zevoro.001"));

    std::vector<double> latencies;
    latencies.reserve(size_t(requests));
    for (int i = 0; i < requests; ++i) {
        {
            // The block closes the file, and so flushes it, before the rename.
            QFile file(aside);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(QStringLiteral("000-000 = ATV\n001-000 = %1\n999-999 = 0\n").arg(i + 1).toLatin1());
        }
        // Started after the writing, so the latency covers the rename and the wait for the
        // acknowledgement.
        QElapsedTimer clock;
        clock.start();
        QFile::rename(aside, request);
        if (!spinUntil([&] { return QFile::exists(acknowledgement); })) {
            std::fprintf(stderr, "request %d: no acknowledgement\n", i + 1);
            return 1;
        }
        latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
        // This wait comes after the latency is recorded and does not count towards it.
        if (!spinUntil([&] { return QFile::exists(answer); })) {
            std::fprintf(stderr, "request %d: no answer\n", i + 1);
            return 1;
        }
        // Both files must go before the next round, or its existence checks would succeed at once
        // on these leftovers.
        QFile::remove(answer);
        QFile::remove(acknowledgement);
        spinUntil([&] { return !manager.commandInProgress(); });
    }
    std::printf("requests %d: acknowledgement p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", requests,
                percentile(latencies, 0.50), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
