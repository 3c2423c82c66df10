#pragma once

#include <QString>

// Declares one field of a fixed-field ABECS layout: a class-info pair (field name = format)
// that fixes the field's place in the wire order, the QString member holding its value and
// the three invokable accessors through which the codec reaches it by name.
//
// moc expands this macro (it runs the preprocessor over the header), so the class-info
// table and the method table it generates are the same as if every line were written out.
// The macro leaves the class in a private section; write "public:" after the fields.
#define ABECS_FIELD(NAME, FORMAT)                                                               \
    Q_CLASSINFO(#NAME, FORMAT)                                                                  \
public:                                                                                         \
    Q_INVOKABLE QString NAME() const { return m_##NAME; }                                       \
    Q_INVOKABLE void set##NAME(const QString &value) { m_##NAME = value; }                      \
    Q_INVOKABLE void set##NAME(qlonglong value) { m_##NAME = QString::number(value); }          \
                                                                                                \
private:                                                                                        \
    QString m_##NAME;
