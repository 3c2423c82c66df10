#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsField.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace tarvex {

// Base of every fixed-field layout of the ABECS command set.
//
// A layout class lists its fields in wire order with ABECS_FIELD(name, format); the
// class-info table of its meta-object is the layout, and one codec walks it for every
// command and reply: serialize() renders the current values, parse() cuts a reply into
// them. Formats are a letter (A alphanumeric, N numeric, S display text, H hexadecimal
// digits), an optional width and an optional marker: "_" takes the width from the field
// declared just before it, a trailing "*" repeats the item as often as that field says.
class TARVEXPAYMENT_EXPORT AbstractAbecsCommand : public QObject
{
    Q_OBJECT

public:
    struct Field
    {
        QByteArray name;
        QByteArray format;
    };

    AbstractAbecsCommand();
    ~AbstractAbecsCommand() override;

    // The command bytes of the current field values.
    virtual QByteArray serialize();

    // Stores the fields of a reply text; false when its id field names another command
    // (the fields before it keep what they got, the rest stay as they were). Virtual so
    // that a record can check the text it is filled from.
    virtual bool parse(const QString &reply);

    // The rendering of one field value (UTF-8 bytes) for a format whose width is resolved.
    // Every character of the result is one byte on the wire.
    QString convert(const QByteArray &value, const QString &format) const;

    // The layout: (field name, format) pairs in wire order, inherited fields first.
    QList<Field> fields() const;
    QString fieldValue(const QByteArray &name) const;
    bool setFieldValue(const QByteArray &name, const QString &value);

    // The first of the first `count` fields (all when negative) whose value is longer
    // than its fixed width, as "NAME: n characters, field holds w"; empty when every
    // value fits. Fields whose width comes from another field are not checked.
    QString oversizedField(int count = -1) const;

    // What may be logged of a rendered command: its id, size and field names, never values.
    QString describe(const QByteArray &rendered) const;
};

} // namespace tarvex
