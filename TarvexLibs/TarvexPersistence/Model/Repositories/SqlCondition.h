#pragma once

#include <QString>
#include <QVariantList>

namespace tarvex {

// The WHERE part of a statement and the values bound to its "?" placeholders, in order. The
// clause is written by the repositories themselves; values from outside only ever travel in
// `values`, never in `clause`.
struct SqlCondition
{
    QString clause;
    QVariantList values;
};

// The outcome of storing a new row: its id, or why it could not be stored.
struct InsertResult
{
    bool ok = false;
    quint64 id = 0;
    QString error;

    explicit operator bool() const { return ok; }
};

} // namespace tarvex
