#pragma once

// Helpers shared by the contract tests: documents are compared as parsed JSON, never as text.

#include "TestSupport/QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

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

// A document the library ships among the simulator's answers (the tables answer is kept once,
// there). Read through the resource system, as the simulator reads it; empty when missing, so
// the parse fails the test.
inline json loadDocument(const std::string &fileName)
{
    QFile file(QStringLiteral(":/TarvexTms/SimulatorAnswers/") + QString::fromStdString(fileName));
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return json::parse(text.constData(), text.constData() + text.size());
}

} // namespace tms_test
