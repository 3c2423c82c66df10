#include "TarvexCommon/Controller/Common/TerminationSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace tarvex {

namespace {

int g_pair[2] = {-1, -1};
// Set by the handler: a lock-free atomic may be written in signal context.
std::atomic<bool> g_received{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Runs in signal context: only write(2), on a socket that never blocks (a burst of signals that
// fills it loses the surplus, not the process), and errno left as the interrupted code had it.
extern "C" void terminationSignalHandler(int signalNumber)
{
    const int savedErrno = errno;
    g_received.store(true);
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &number, 1);
    errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_pair[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        qWarning().noquote() << QStringLiteral("Stop signals cannot be watched.");
        return;
    }
    g_received.store(false);
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    setHandler(SIGTERM, terminationSignalHandler);
    setHandler(SIGINT, terminationSignalHandler);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    setHandler(SIGTERM, m_ignoredOnceGone ? SIG_IGN : SIG_DFL);
    setHandler(SIGINT, m_ignoredOnceGone ? SIG_IGN : SIG_DFL);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

bool TerminationSignals::anyReceived()
{
    return g_received.load();
}

void TerminationSignals::reportPending()
{
    if (m_notifier)
        readSignals();
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(g_pair[1], numbers, sizeof numbers);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}

} // namespace tarvex
