#pragma once

// Helpers shared by the contract tests: documents are compared as parsed JSON, never as text.

#include <QString>

#include <nlohmann/json.hpp>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tms_test {

using nlohmann::json;

template <typename T>
T read(const json &document)
{
    return document.get<T>();
}

template <typename T>
json write(const T &value)
{
    return json(value);
}

// How a reader ends on a document.
enum class Outcome { Reads, OutOfRange, TypeError };

inline std::ostream &operator<<(std::ostream &out, Outcome outcome)
{
    switch (outcome) {
    case Outcome::Reads:
        return out << "reads";
    case Outcome::OutOfRange:
        return out << "out_of_range";
    case Outcome::TypeError:
        return out << "type_error";
    }
    return out;
}

template <typename T>
Outcome outcomeOf(const json &document)
{
    try {
        (void)read<T>(document);
        return Outcome::Reads;
    } catch (const json::out_of_range &) {
        return Outcome::OutOfRange;
    } catch (const json::type_error &) {
        return Outcome::TypeError;
    }
}

#ifdef TARVEX_TMS_TEST_DATA
inline json loadDocument(const std::string &fileName)
{
    std::ifstream file(std::string(TARVEX_TMS_TEST_DATA) + "/" + fileName);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}
#endif

} // namespace tms_test
