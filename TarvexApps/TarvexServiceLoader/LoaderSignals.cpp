#include "TarvexServiceLoader/LoaderSignals.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

namespace tarvex {

namespace {

// Runs in signal context: only write and _exit, on a line put together by hand (Qt's logging
// and the C library's formatting are not safe here).
extern "C" void loaderSignalHandler(int signalNumber)
{
    char line[64];
    std::size_t length = 0;
    const auto append = [&](const char *text) {
        for (; *text != '\0' && length < sizeof line; ++text)
            line[length++] = *text;
    };

    append("Interrupt signal (");
    char digits[12];
    int count = 0;
    unsigned value = static_cast<unsigned>(signalNumber);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < static_cast<int>(sizeof digits));
    while (count > 0 && length < sizeof line)
        line[length++] = digits[--count];
    append(") received.\n");

    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
    ::_exit(signalNumber);
}

} // namespace

void installLoaderSignalHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = loaderSignalHandler;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGILL, SIGABRT, SIGSEGV})
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace tarvex
