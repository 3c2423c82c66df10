#pragma once

// What every fuzz target shares: a check that stops the run with a message (the fuzzer keeps
// the input that made it fail), silence for the libraries' debug lines, the comparison of the
// numbers a reader took with the ones it was given, and the write-and-read-back cycle of the
// JSON contracts.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace fuzz {

// Ends the run as a crash, so that the fuzzer saves the input and the replay test fails.
[[noreturn]] inline void fail(const char *file, int line, const char *condition, const std::string &detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                                          \
    do {                                                                                                       \
        if (!(condition))                                                                                      \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                            \
    } while (false)

inline std::string text(const QString &value)
{
    return value.toStdString();
}

inline std::string hex(const QByteArray &value)
{
    return value.toHex().toStdString();
}

// The libraries log every command and answer, and every refused document as a warning; under the
// fuzzer that is only noise and time. A fatal message still ends the run.
inline void quietLogs()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            std::abort();
        }
    });
}

// Whether two JSON numbers have the same value (1 and 1.0 alike).
inline bool sameNumber(const nlohmann::json &a, const nlohmann::json &b)
{
    if (a.is_number_float() || b.is_number_float())
        return a.get<double>() == b.get<double>() && std::isfinite(a.get<double>());
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_integer() && b.is_number_integer()) {
        // One of them (or both) is signed: equal only when both are negative or both fit int64.
        const bool aNegative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
        const bool bNegative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
        if (aNegative != bNegative)
            return false;
        return aNegative ? a.get<std::int64_t>() == b.get<std::int64_t>()
                         : a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    return false;
}

// Every number of `given` that the writer wrote back at the same place must be the same value:
// a reader may refuse a number, never take it changed. `ignore` names keys whose values the
// reader deliberately normalises.
inline void expectNumbersKept(const nlohmann::json &given, const nlohmann::json &written,
                              const std::function<bool(const std::string &key)> &ignore, const std::string &at = "")
{
    if (given.is_object() && written.is_object()) {
        for (auto it = given.begin(); it != given.end(); ++it) {
            const auto other = written.find(it.key());
            if (other == written.end() || ignore(it.key()))
                continue;
            expectNumbersKept(it.value(), *other, ignore, at + "/" + it.key());
        }
    } else if (given.is_array() && written.is_array() && given.size() == written.size()) {
        for (std::size_t i = 0; i < given.size(); ++i)
            expectNumbersKept(given[i], written[i], ignore, at + "/" + std::to_string(i));
    } else if (given.is_number() && written.is_number()) {
        FUZZ_CHECK(sameNumber(given, written), "number at " + at + " read as " + written.dump() + " from " + given.dump());
    }
}

// Reads `given` into `value`; false when the reader refused it with one of the JSON library's
// exceptions (any other exception is left to the caller).
template <typename T>
bool tryRead(const nlohmann::json &given, T &value)
{
    try {
        from_json(given, value);
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

// What the writer wrote, read back and written again; a written value that does not read back
// fails the run.
template <typename T>
nlohmann::json rewritten(const nlohmann::json &written)
{
    T back;
    try {
        from_json(nlohmann::json::parse(written.dump()), back);
    } catch (const nlohmann::json::exception &e) {
        fail(__FILE__, __LINE__, "written value does not read back", written.dump() + "\n" + e.what());
    }
    nlohmann::json again;
    to_json(again, back);
    return again;
}

// `value` as read from `given`: written, read back and written again. The first cycle may drop
// what a list held as an unknown word (written as null, and null entries are skipped when a list
// is read); from then on writing and reading change nothing. Every number keeps its value on
// the way, except under the keys `ignore` names.
template <typename T>
void expectStable(const nlohmann::json &given, const T &value, const std::function<bool(const std::string &key)> &ignore)
{
    nlohmann::json written;
    to_json(written, value);
    expectNumbersKept(given, written, ignore);
    const nlohmann::json stored = rewritten<T>(written);
    expectNumbersKept(written, stored, ignore);
    const nlohmann::json storedAgain = rewritten<T>(stored);
    FUZZ_CHECK(storedAgain == stored, "stored " + stored.dump() + "\nread back as " + storedAgain.dump());
}

} // namespace fuzz
